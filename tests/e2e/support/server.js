// Starting tesk-mcp for the tests and connecting the official SDK client to it.
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';

const repository = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '..');

// CTest names the executable it built; by hand, the default preset's one is used.
export const serverExecutable =
  process.env.TESK_MCP_SERVER ?? path.join(repository, 'build', 'default', 'server', 'tesk-mcp');

// The test plug-in whose long work ends when the test says (plugins/latched_mesh_plugin.cpp).
export const latchedMeshPlugin = process.env.TESK_LATCHED_MESH_PLUGIN ??
  path.join(repository, 'build', 'default', 'tests', 'e2e', 'libtest_latched_mesh_plugin.so');

export function dataFile(name) {
  return path.join(repository, 'data', name);
}

// Every wait on the server is bounded, so a hung server fails the test instead of the run.
const kStartTimeoutMs = 30000;
// A stopping server first lets open keep-alive connections wind down, which
// takes seconds; the bound leaves room for that on a busy machine.
const kStopTimeoutMs = 15000;

function newClient() {
  return new Client({ name: 'tesk-e2e', version: '1.0.0' });
}

// The SDK tells a transport the negotiated protocol version through this hook;
// recording it lets the tests see what initialize agreed on.
function recordNegotiatedVersion(transport, session) {
  const forward = transport.setProtocolVersion?.bind(transport);
  transport.setProtocolVersion = (version) => {
    session.protocolVersion = version;
    forward?.(version);
  };
}

// Tests never journal into the user's state directory: a server keeps its
// scene in memory, or journals into the test's own folder when given one.
function journalArgs(stateDir) {
  return stateDir ? ['--state', stateDir] : ['--no-journal'];
}

// A client that spawned its own server over stdio, as desktop clients do.
export async function connectStdio(args = [], { stateDir } = {}) {
  const transport = new StdioClientTransport({ command: serverExecutable, args: [...journalArgs(stateDir), ...args],
                                               stderr: 'pipe' });
  const session = { client: newClient(), transport, protocolVersion: undefined, stderr: '' };
  transport.stderr.on('data', (chunk) => { session.stderr += chunk; });
  session.stderrEnded = new Promise((resolve) => transport.stderr.once('end', resolve));
  recordNegotiatedVersion(transport, session);
  await session.client.connect(transport, { timeout: kStartTimeoutMs });
  return session;
}

export async function connectHttp(url, requestInit = {}) {
  const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit });
  const session = { client: newClient(), transport, protocolVersion: undefined };
  recordNegotiatedVersion(transport, session);
  await session.client.connect(transport, { timeout: kStartTimeoutMs });
  return session;
}

// tesk-mcp over HTTP on a port the system picks; the URL comes from the
// server's own start-up lines on stderr.
export async function startHttpServer(args = [], env = {}, { stateDir } = {}) {
  const child = spawn(serverExecutable, ['--http', '127.0.0.1:0', ...journalArgs(stateDir), ...args], {
    stdio: ['ignore', 'ignore', 'pipe'],
    env: { ...process.env, ...env },
  });
  let stderr = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no endpoint URL within ${kStartTimeoutMs} ms:\n${stderr}`)),
                             kStartTimeoutMs);
    child.stderr.on('data', (chunk) => {
      stderr += chunk;
      const found = /MCP endpoint: (http:\/\/\S+)/.exec(stderr);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`tesk-mcp ended before serving (code ${code}, signal ${signal}):\n${stderr}`));
    });
  });
  return {
    url,
    process: child,
    stderr: () => stderr,
    // Resolves to the exit code; a server that ignores SIGTERM is killed and reported as null.
    stop: () => stopProcess(child),
  };
}

function stopProcess(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      resolve(null);
    }, kStopTimeoutMs);
    child.once('exit', (code) => {
      clearTimeout(timer);
      resolve(code);
    });
    child.kill('SIGTERM');
  });
}
