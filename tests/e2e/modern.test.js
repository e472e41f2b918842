// The new-generation SDK client (@modelcontextprotocol/client 2.x), pinned to
// protocol 2026-07-28 and in 'auto' mode, over stdio and Streamable HTTP; a
// legacy client beside it on the same server; and the modern era's refusals
// on the wire.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { kModernVersion, kModes, connectModernHttp, connectModernStdio } from './support/modern_client.js';
import { modernHeaders, modernRequest, post, startStdioServer } from './support/raw.js';
import { checkPipeline, checkResources, checkToolFailure, checkToolList, kToolNames } from './support/scenario.js';
import { connectHttp, dataFile, startHttpServer } from './support/server.js';
import { callToolOk } from './support/tools.js';

const kSupported = [kModernVersion, '2025-06-18', '2025-03-26', '2024-11-05'];

function checkModernEra(client) {
  assert.equal(client.getProtocolEra(), 'modern');
  assert.equal(client.getNegotiatedProtocolVersion(), kModernVersion);
  const discovered = client.getDiscoverResult();
  assert.deepEqual(discovered.supportedVersions, kSupported);
  assert.deepEqual(client.getServerVersion(), { name: 'tesk', version: '1.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {}, resources: {} });
  assert.match(client.getInstructions(), /^This server drives a live Tesk/);
}

// The client refuses ping itself on this era; nothing reaches the server.
async function checkNoPing(client) {
  await assert.rejects(client.ping(), { code: 'METHOD_NOT_SUPPORTED_BY_PROTOCOL_VERSION' });
}

function modernSuite(transport, modeName, connect, cleanUp = () => {}) {
  describe(`tesk-mcp in the ${kModernVersion} era over ${transport}, client ${modeName}`, () => {
    let session;
    before(async () => { session = await connect(kModes[modeName]); });
    after(async () => {
      await session?.client.close();
      await cleanUp();
    });

    test('server/discover negotiated the modern era', () => checkModernEra(session.client));
    test('tools/list declares the 21 tools', () => checkToolList(session.client));
    test('a data file becomes a surface that shows, in colour, in a capture',
         () => checkPipeline(session.client, { width: 160, height: 120 }));
    test('resources list and read; an unknown one is -32602', () => checkResources(session.client));
    test('tool failures come back as error results', () => checkToolFailure(session.client));
    test('there is no ping', () => checkNoPing(session.client));
  });
}

for (const modeName of Object.keys(kModes)) {
  modernSuite('stdio', modeName, connectModernStdio);
}

// Each mode gets a server of its own, since the pipeline expects a fresh scene.
for (const modeName of Object.keys(kModes)) {
  let server;
  modernSuite('Streamable HTTP', modeName, async (mode) => {
    server = await startHttpServer();
    return connectModernHttp(server.url, mode);
  }, () => server?.stop());
}

describe('tesk-mcp over Streamable HTTP, both eras on one server', () => {
  let server;
  before(async () => { server = await startHttpServer(); });
  after(async () => { await server?.stop(); });

  test('a pinned client and a legacy client drive the same scene at once', async () => {
    const [modern, legacy] = await Promise.all([
      connectModernHttp(server.url, kModes.pinned),
      connectHttp(server.url),
    ]);
    try {
      assert.equal(legacy.protocolVersion, '2025-06-18');
      const loaded = await callToolOk(modern.client, 'load_file', { path: dataFile('torus.ply') });
      const seen = await callToolOk(legacy.client, 'list_objects');
      assert.ok(JSON.stringify(seen).includes(JSON.stringify(loaded.object)), JSON.stringify(seen));
      await callToolOk(legacy.client, 'delete_object', { object: loaded.object });
      const after = await callToolOk(modern.client, 'list_objects');
      assert.ok(!JSON.stringify(after).includes(JSON.stringify(loaded.object)), JSON.stringify(after));
      await legacy.client.ping();
      const [modernTools, legacyTools] = await Promise.all([modern.client.listTools(), legacy.client.listTools()]);
      assert.deepEqual(modernTools.tools, legacyTools.tools);
    } finally {
      await Promise.all([modern.client.close(), legacy.client.close()]);
    }
  });

  // Each refusal as a modern client meets it: status, code, and for an
  // unsupported version the list to retry with.
  test('malformed modern requests are refused with the modern codes', async () => {
    const list = modernRequest(1, 'tools/list');
    const call = modernRequest(2, 'tools/call', { name: 'list_contexts', arguments: {} });
    const future = modernRequest(3, 'tools/list', {}, '2030-01-01');
    const cases = [
      { name: 'unsupported version', message: future, headers: modernHeaders(future, '2030-01-01'),
        status: 400, code: -32022 },
      { name: 'Mcp-Method of another method', message: list,
        headers: { ...modernHeaders(list), 'Mcp-Method': 'resources/list' }, status: 400, code: -32020 },
      { name: 'Mcp-Name of another tool', message: call,
        headers: { ...modernHeaders(call), 'Mcp-Name': 'describe_scene' }, status: 400, code: -32020 },
      { name: 'version header and _meta differ', message: list,
        headers: modernHeaders(list, '2030-01-01'), status: 400, code: -32020 },
      { name: 'no _meta', message: { jsonrpc: '2.0', id: 4, method: 'tools/list' },
        headers: modernHeaders(list), status: 400, code: -32602 },
      { name: 'ping', message: modernRequest(5, 'ping'), headers: modernHeaders({ method: 'ping' }),
        status: 404, code: -32601 },
      { name: 'initialize', message: modernRequest(6, 'initialize'),
        headers: modernHeaders({ method: 'initialize' }), status: 404, code: -32601 },
      // A version of neither era gets the legacy refusal, which sends a
      // dual-era client back to initialize.
      { name: 'a version of neither era', message: list,
        headers: { ...modernHeaders(list), 'MCP-Protocol-Version': 'draft' }, status: 400, code: -32600 },
      { name: 'a legacy request under a version of neither era', message: { jsonrpc: '2.0', id: 8, method: 'ping' },
        headers: { 'MCP-Protocol-Version': '1999-01-01' }, status: 400, code: -32600 },
    ];
    for (const { name, message, headers, status, code } of cases) {
      const reply = await post(server.url, message, headers);
      assert.equal(reply.status, status, name);
      assert.equal(reply.body.error.code, code, `${name}: ${JSON.stringify(reply.body)}`);
      assert.equal(reply.headers.get('mcp-session-id'), null, name);
    }
    const unsupported = await post(server.url, future, modernHeaders(future, '2030-01-01'));
    assert.deepEqual(unsupported.body.error.data, { supported: kSupported, requested: '2030-01-01' });
  });

  test('a name that is no header text travels in the =?base64?...?= form', async () => {
    const read = modernRequest(7, 'resources/read', { uri: 'tesk://contexts' });
    const encoded = `=?base64?${Buffer.from('tesk://contexts').toString('base64')}?=`;
    const reply = await post(server.url, read, { ...modernHeaders(read), 'Mcp-Name': encoded });
    assert.equal(reply.status, 200, JSON.stringify(reply.body));
    assert.equal(reply.body.result.resultType, 'complete');
    assert.deepEqual([reply.body.result.ttlMs, reply.body.result.cacheScope], [0, 'private']);
  });

  test('there is no event stream and no session in the modern era', async () => {
    const response = await fetch(server.url, {
      headers: { Accept: 'text/event-stream', 'MCP-Protocol-Version': kModernVersion },
      signal: AbortSignal.timeout(10000),
    });
    await response.text();
    assert.equal(response.status, 405);
  });
});

// One stdio process answers each message in the era it asks for.
test('over stdio, one server answers both eras message by message', async () => {
  const server = startStdioServer();
  try {
    const discovered = await server.send(modernRequest(1, 'server/discover'));
    assert.deepEqual(discovered.result.supportedVersions, kSupported);
    assert.equal(discovered.result.resultType, 'complete');

    const initialized = await server.send({
      jsonrpc: '2.0', id: 2, method: 'initialize',
      params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'raw', version: '0' } },
    });
    assert.equal(initialized.result.protocolVersion, '2025-06-18');

    const legacyList = await server.sendAfter([{ jsonrpc: '2.0', method: 'notifications/initialized' }],
                                              { jsonrpc: '2.0', id: 3, method: 'tools/list' });
    assert.equal(legacyList.result.resultType, undefined);
    const modernList = await server.send(modernRequest(4, 'tools/list'));
    assert.equal(modernList.result.resultType, 'complete');
    assert.deepEqual(modernList.result.tools, legacyList.result.tools);
    assert.deepEqual(modernList.result.tools.map((tool) => tool.name).sort(), kToolNames);

    assert.deepEqual((await server.send({ jsonrpc: '2.0', id: 5, method: 'ping' })).result, {});
    assert.equal((await server.send(modernRequest(6, 'ping'))).error.code, -32601);
    const future = await server.send(modernRequest(7, 'tools/list', {}, '2030-01-01'));
    assert.equal(future.error.code, -32022);
    assert.deepEqual(future.error.data.supported, kSupported);
    const missing = await server.send({ jsonrpc: '2.0', id: 8, method: 'tools/list',
                                        params: { _meta: { 'io.modelcontextprotocol/protocolVersion': kModernVersion } } });
    assert.equal(missing.error.code, -32602);
    const unknown = await server.send(modernRequest(9, 'resources/read', { uri: 'tesk://nowhere' }));
    assert.equal(unknown.error.code, -32602);
  } finally {
    assert.equal(await server.close(), 0);
  }
});
