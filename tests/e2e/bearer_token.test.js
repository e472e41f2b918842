// With a bearer token set: requests without the token are refused with the
// Bearer challenge, both generations of SDK client work once they send it,
// and OAuth clients that meet the 401 and go looking for an authorization
// server are told plainly to send the static token instead.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { checkHandshake } from './support/scenario.js';
import { kModes, connectModernHttp } from './support/modern_client.js';
import { post } from './support/raw.js';
import { connectHttp, startHttpServer } from './support/server.js';

const kDiscoveryRequests = [
  ['GET', '/.well-known/oauth-protected-resource'],
  ['GET', '/.well-known/oauth-protected-resource/mcp'],
  ['GET', '/.well-known/oauth-authorization-server'],
  ['POST', '/register'],
];

describe('tesk-mcp over HTTP with a bearer token', () => {
  const token = 'e2e-' + Math.random().toString(36).slice(2);
  let server;
  before(async () => { server = await startHttpServer([], { TESK_MCP_TOKEN: token }); });
  after(async () => { await server?.stop(); });

  test('a request without the right token gets a 401 that names the Bearer scheme', async () => {
    const cases = [
      { name: 'no Authorization', headers: {} },
      { name: 'a longer token', headers: { Authorization: `Bearer ${token}x` } },
      { name: 'the token without its scheme', headers: { Authorization: token } },
    ];
    for (const { name, headers } of cases) {
      const reply = await post(server.url, { jsonrpc: '2.0', id: 1, method: 'ping' }, headers);
      assert.equal(reply.status, 401, name);
      assert.equal(reply.headers.get('www-authenticate'), 'Bearer', name);
    }
  });

  test('a legacy client with the token works, and one without cannot connect', async () => {
    await assert.rejects(connectHttp(server.url), { code: 401 });
    const session = await connectHttp(server.url, { headers: { Authorization: `Bearer ${token}` } });
    try {
      checkHandshake(session);
      await session.client.ping();
    } finally {
      await session.client.close();
    }
  });

  test('a pinned client passes the token as a header and works', async () => {
    const session = await connectModernHttp(server.url, kModes.pinned,
                                            { headers: { Authorization: `Bearer ${token}` } });
    try {
      assert.equal(session.client.getProtocolEra(), 'modern');
      assert.equal((await session.client.listTools()).tools.length, 21);
    } finally {
      await session.client.close();
    }
  });

  test('a pinned client without the token is refused', async () => {
    await assert.rejects(connectModernHttp(server.url, kModes.pinned), { code: 'CLIENT_HTTP_AUTHENTICATION' });
  });

  test('OAuth discovery and registration get a plain 404 that explains the static token', async () => {
    const origin = new URL(server.url).origin;
    for (const [method, path] of kDiscoveryRequests) {
      const response = await fetch(origin + path, {
        method,
        body: method === 'POST' ? JSON.stringify({ redirect_uris: ['http://localhost/cb'] }) : undefined,
        signal: AbortSignal.timeout(10000),
      });
      const text = await response.text();
      assert.equal(response.status, 404, path);
      assert.match(response.headers.get('content-type'), /^text\/plain/, path);
      assert.match(text, /static bearer token/, path);
      assert.match(text, /Authorization: Bearer <token>/, path);
      assert.ok(!text.includes(token), path);
    }
  });

  test('the token never shows in the server log', () => {
    assert.ok(!server.stderr().includes(token));
  });
});
