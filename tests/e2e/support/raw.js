// Raw JSON-RPC exchanges, for what an SDK client never sends: malformed
// requests, and both eras interleaved on one connection.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

import { kModernVersion } from './modern_client.js';
import { serverExecutable } from './server.js';

const kReplyTimeoutMs = 15000;

// The _meta every modern request carries.
export function modernMeta(version = kModernVersion) {
  return {
    'io.modelcontextprotocol/protocolVersion': version,
    'io.modelcontextprotocol/clientCapabilities': {},
    'io.modelcontextprotocol/clientInfo': { name: 'raw', version: '0' },
  };
}

export function modernRequest(id, method, params = {}, version = kModernVersion) {
  return { jsonrpc: '2.0', id, method, params: { ...params, _meta: modernMeta(version) } };
}

// The headers a modern HTTP client sends with message.
export function modernHeaders(message, version = kModernVersion) {
  const headers = { 'MCP-Protocol-Version': version, 'Mcp-Method': message.method };
  const named = { 'tools/call': 'name', 'prompts/get': 'name', 'resources/read': 'uri' }[message.method];
  if (named) headers['Mcp-Name'] = message.params[named];
  return headers;
}

// One POST; the body parsed when it is JSON.
export async function post(url, message, headers = {}) {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', ...headers },
    body: typeof message === 'string' ? message : JSON.stringify(message),
    signal: AbortSignal.timeout(kReplyTimeoutMs),
  });
  const text = await response.text();
  const json = response.headers.get('content-type')?.startsWith('application/json');
  return { status: response.status, body: json && text ? JSON.parse(text) : text, headers: response.headers };
}

// A tesk-mcp over stdio driven line by line: send() writes one message and
// resolves to the next line the server writes.
export function startStdioServer(args = []) {
  const child = spawn(serverExecutable, ['--no-journal', ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  child.stderr.resume();
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  const unread = [];
  lines.on('line', (line) => (waiting.length ? waiting.shift()(line) : unread.push(line)));
  const nextLine = () => new Promise((resolve, reject) => {
    if (unread.length) return resolve(unread.shift());
    const timer = setTimeout(() => reject(new Error('no reply within the timeout')), kReplyTimeoutMs);
    waiting.push((line) => { clearTimeout(timer); resolve(line); });
  });
  return {
    async send(message) {
      child.stdin.write(JSON.stringify(message) + '\n');
      return JSON.parse(await nextLine());
    },
    // Writes messages that get no reply, then one that does; the next line
    // must be that one's reply.
    async sendAfter(silent, message) {
      for (const each of silent) child.stdin.write(JSON.stringify(each) + '\n');
      return this.send(message);
    },
    close() {
      child.stdin.end();
      return new Promise((resolve) => {
        if (child.exitCode !== null) return resolve(child.exitCode);
        child.once('exit', (code) => resolve(code));
      });
    },
  };
}
