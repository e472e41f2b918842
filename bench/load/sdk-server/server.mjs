// The load test's peer: a minimal MCP server built the way the official
// TypeScript SDK teaches (McpServer, Streamable HTTP, JSON responses, one
// session per client). It declares the tools of a catalogue file - tesk-mcp's
// own tools/list result - and answers every call with that tool's canned
// reply from the same file, so both servers send the same bytes.
//
//   node server.mjs CATALOGUE.json     prints "listening on <url>" when ready
import { randomUUID } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';

import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { isInitializeRequest } from '@modelcontextprotocol/sdk/types.js';
import * as z from 'zod';

const catalogue = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

// The few JSON Schema shapes tesk-mcp's tool declarations use, as zod types.
function zodType(property) {
  switch (property.type) {
    case 'string': return z.string();
    case 'boolean': return z.boolean();
    case 'integer': return z.number().int();
    case 'number': return z.number();
    case 'array': return z.array(z.string());
    default: throw new Error(`no zod type for ${JSON.stringify(property)}`);
  }
}

function zodShape(schema) {
  const required = new Set(schema.required ?? []);
  return Object.fromEntries(Object.entries(schema.properties ?? {}).map(([name, property]) => {
    const type = zodType(property).describe(property.description);
    return [name, required.has(name) ? type : type.optional()];
  }));
}

const kUnansweredReply = { content: [{ type: 'text', text: '{"success":true}' }] };

function newServer() {
  const server = new McpServer({ name: 'sdk-peer', version: '1.0.0' });
  for (const tool of catalogue.tools) {
    const reply = catalogue.replies[tool.name] ?? kUnansweredReply;
    server.registerTool(tool.name, { description: tool.description, inputSchema: zodShape(tool.inputSchema) },
                        async () => reply);
  }
  return server;
}

const sessions = new Map();

async function readJson(request) {
  const chunks = [];
  for await (const chunk of request) chunks.push(chunk);
  return JSON.parse(Buffer.concat(chunks).toString('utf8'));
}

async function handle(request, response) {
  if (new URL(request.url, 'http://localhost').pathname !== '/mcp' || request.method !== 'POST') {
    response.writeHead(405).end();
    return;
  }
  const body = await readJson(request);
  const sessionId = request.headers['mcp-session-id'];
  let transport = sessionId ? sessions.get(sessionId) : undefined;
  if (!transport && !sessionId && isInitializeRequest(body)) {
    transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      enableJsonResponse: true,
      onsessioninitialized: (id) => sessions.set(id, transport),
    });
    transport.onclose = () => sessions.delete(transport.sessionId);
    await newServer().connect(transport);
  }
  if (!transport) {
    response.writeHead(sessionId ? 404 : 400, { 'Content-Type': 'application/json' })
      .end('{"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"no such session"}}');
    return;
  }
  await transport.handleRequest(request, response, body);
}

const httpServer = http.createServer((request, response) => {
  handle(request, response).catch((error) => {
    if (!response.headersSent) response.writeHead(400, { 'Content-Type': 'text/plain' });
    response.end(String(error));
  });
});
httpServer.keepAliveTimeout = 5000;
httpServer.listen(0, '127.0.0.1', () => {
  console.log(`listening on http://127.0.0.1:${httpServer.address().port}/mcp`);
});
process.on('SIGTERM', () => httpServer.close(() => process.exit(0)) && httpServer.closeAllConnections());
