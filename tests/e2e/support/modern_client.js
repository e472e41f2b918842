// Connecting the new-generation SDK client (@modelcontextprotocol/client 2.x)
// to tesk-mcp with protocol-version negotiation on: pinned to 2026-07-28, or
// 'auto', which probes with server/discover and falls back to initialize.
import { Client, StreamableHTTPClientTransport } from '@modelcontextprotocol/client';
import { StdioClientTransport } from '@modelcontextprotocol/client/stdio';

import { serverExecutable } from './server.js';

export const kModernVersion = '2026-07-28';

export const kModes = {
  pinned: { pin: kModernVersion },
  auto: 'auto',
};

const kConnectTimeoutMs = 30000;

function newClient(mode) {
  return new Client({ name: 'tesk-e2e-modern', version: '1.0.0' },
                    { versionNegotiation: { mode } });
}

// The client spawns its own server (in 'auto' and pinned mode a second,
// short-lived one answers the probe first).
export async function connectModernStdio(mode, args = []) {
  const transport = new StdioClientTransport({ command: serverExecutable, args: ['--no-journal', ...args],
                                                 stderr: 'pipe' });
  const session = { client: newClient(mode), transport, stderr: '' };
  transport.stderr.on('data', (chunk) => { session.stderr += chunk; });
  await session.client.connect(transport, { timeout: kConnectTimeoutMs });
  return session;
}

export async function connectModernHttp(url, mode, requestInit = {}) {
  const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit });
  const session = { client: newClient(mode), transport };
  await session.client.connect(transport, { timeout: kConnectTimeoutMs });
  return session;
}
