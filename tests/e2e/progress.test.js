// A client that asks for progress on a quick tool gets the reply as before
// and nothing else: no notification the client has to match to a request.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { kModes, connectModernHttp, connectModernStdio } from './support/modern_client.js';
import { modernRequest, post, startStdioServer } from './support/raw.js';
import { connectHttp, connectStdio, startHttpServer } from './support/server.js';

const kQuickTools = ['list_contexts', 'list_creators', 'mcp_stats'];

// The SDK generations take the request options at different places.
const kTrackedCall = {
  legacy: (client, params, options) => client.callTool(params, undefined, options),
  modern: (client, params, options) => client.callTool(params, options),
};

// Calls each quick tool with and without a progress callback (with one, the
// client sends _meta.progressToken) and compares the replies.
async function checkQuickToolsIgnoreProgressTokens(session, generation) {
  const { client, transport } = session;
  const sentTokens = [];
  const send = transport.send.bind(transport);
  transport.send = (message, ...rest) => {
    const token = message.params?._meta?.progressToken;
    if (message.method === 'tools/call' && token !== undefined) sentTokens.push(token);
    return send(message, ...rest);
  };
  const progress = [];
  const errors = [];
  client.onerror = (error) => errors.push(error);
  for (const name of kQuickTools) {
    const plain = await client.callTool({ name, arguments: {} });
    const tracked = await kTrackedCall[generation](client, { name, arguments: {} },
                                                   { onprogress: (update) => progress.push(update) });
    assert.equal(tracked.isError ?? false, false, name);
    if (name !== 'mcp_stats') assert.deepEqual(tracked.content, plain.content, name);
  }
  assert.equal(sentTokens.length, kQuickTools.length, 'each tracked call carried a progress token');
  assert.deepEqual(progress, []);
  assert.deepEqual(errors, []);
}

const kClients = {
  'legacy client over stdio': ['legacy', () => connectStdio()],
  'pinned client over stdio': ['modern', () => connectModernStdio(kModes.pinned)],
};

for (const [name, [generation, connect]] of Object.entries(kClients)) {
  test(`${name}: quick tools answer a progress token with the reply alone`, async () => {
    const session = await connect();
    try {
      await checkQuickToolsIgnoreProgressTokens(session, generation);
    } finally {
      await session.client.close();
    }
  });
}

describe('over Streamable HTTP', () => {
  let server;
  before(async () => { server = await startHttpServer(); });
  after(async () => { await server?.stop(); });

  for (const [name, [generation, connect]] of Object.entries({
    'legacy client': ['legacy', (url) => connectHttp(url)],
    'pinned client': ['modern', (url) => connectModernHttp(url, kModes.pinned)],
  })) {
    test(`${name}: quick tools answer a progress token with the reply alone`, async () => {
      const session = await connect(server.url);
      try {
        await checkQuickToolsIgnoreProgressTokens(session, generation);
      } finally {
        await session.client.close();
      }
    });
  }

  // One JSON reply, not an event stream that could carry notifications.
  test('the reply is plain JSON', async () => {
    const message = { jsonrpc: '2.0', id: 1, method: 'tools/call',
                      params: { name: 'list_contexts', arguments: {}, _meta: { progressToken: 'p1' } } };
    const reply = await post(server.url, message);
    assert.equal(reply.status, 200);
    assert.equal(reply.headers.get('content-type'), 'application/json');
    assert.equal(reply.body.id, 1);
    assert.equal(reply.body.result.isError, undefined);
  });
});

// On stdio the very next line after the request is its reply.
test('over stdio the line after a tracked request is its reply', async () => {
  const server = startStdioServer();
  try {
    const legacy = await server.send({ jsonrpc: '2.0', id: 'a', method: 'tools/call',
                                       params: { name: 'list_contexts', _meta: { progressToken: 1 } } });
    assert.equal(legacy.id, 'a');
    assert.ok(legacy.result.content);
    const modern = modernRequest('b', 'tools/call', { name: 'list_contexts' });
    modern.params._meta.progressToken = 2;
    const reply = await server.send(modern);
    assert.equal(reply.id, 'b');
    assert.equal(reply.result.resultType, 'complete');
  } finally {
    assert.equal(await server.close(), 0);
  }
});
