// The official SDK client talks to a running tesk-mcp over Streamable HTTP.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { checkHandshake, checkPipeline, checkResources, checkStats, checkToolFailure, checkToolList }
  from './support/scenario.js';
import { post } from './support/raw.js';
import { connectHttp, dataFile, startHttpServer } from './support/server.js';
import { callToolOk } from './support/tools.js';

describe('tesk-mcp over Streamable HTTP', () => {
  let server;
  let session;
  before(async () => {
    server = await startHttpServer();
    session = await connectHttp(server.url);
  });
  after(async () => {
    await session?.client.close();
    await server?.stop();
  });

  test('the endpoint is on loopback', () => assert.match(server.url, /^http:\/\/127\.0\.0\.1:\d+\/mcp$/));
  test('initialize negotiates a version both sides speak', () => checkHandshake(session));
  test('tools/list declares the 21 tools', () => checkToolList(session.client));
  test('a data file becomes a surface that shows, in colour, in a capture',
       () => checkPipeline(session.client, { width: 200, height: 150 }));
  test('resources list and read', () => checkResources(session.client));
  test('mcp_stats counts the session', () => checkStats(session.client));
  test('tool failures come back as error results', () => checkToolFailure(session.client));

  test('initialize answers each version the server speaks, and its default otherwise', async () => {
    const cases = [
      { asked: '2025-06-18', answered: '2025-06-18' },
      { asked: '2025-03-26', answered: '2025-03-26' },
      { asked: '2024-11-05', answered: '2024-11-05' },
      { asked: '2025-11-25', answered: '2025-06-18' },
      { asked: '1999-01-01', answered: '2025-06-18' },
    ];
    for (const { asked, answered } of cases) {
      const { status, body } = await post(server.url, {
        jsonrpc: '2.0', id: 1, method: 'initialize',
        params: { protocolVersion: asked, capabilities: {}, clientInfo: { name: 'raw', version: '0' } },
      });
      assert.equal(status, 200, asked);
      assert.equal(body.result.protocolVersion, answered, asked);
    }
  });

  // Refusals of versions the server does not speak are in the modern suite's table.
  test('a request under a version the server speaks is answered', async () => {
    for (const version of ['2025-06-18', '2025-03-26', '2024-11-05']) {
      const accepted = await post(server.url, { jsonrpc: '2.0', id: 3, method: 'ping' },
                                  { 'MCP-Protocol-Version': version });
      assert.deepEqual([accepted.status, accepted.body.result], [200, {}], version);
    }
  });

  // The endpoint keeps no per-client state: every client drives the same scene.
  test('several clients share one scene and may call at once', async () => {
    const others = await Promise.all([connectHttp(server.url), connectHttp(server.url), connectHttp(server.url)]);
    try {
      const loaded = await callToolOk(others[0].client, 'load_file', { path: dataFile('torus.ply') });
      const listings = await Promise.all(others.flatMap(({ client }) =>
        Array.from({ length: 5 }, () => callToolOk(client, 'list_objects'))));
      for (const listing of listings) {
        assert.ok(JSON.stringify(listing).includes(JSON.stringify(loaded.object)),
                  `${loaded.object} missing from a listing`);
      }
    } finally {
      await Promise.all(others.map(({ client }) => client.close()));
    }
  });
});

test('tesk-mcp over HTTP stops cleanly on SIGTERM', async () => {
  const server = await startHttpServer();
  const session = await connectHttp(server.url);
  await session.client.ping();
  await session.client.close();
  assert.equal(await server.stop(), 0);
});
