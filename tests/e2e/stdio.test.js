// The official SDK client spawns tesk-mcp and talks to it over stdin/stdout.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { checkHandshake, checkPipeline, checkResources, checkStats, checkToolFailure, checkToolList }
  from './support/scenario.js';
import { connectStdio } from './support/server.js';

describe('tesk-mcp over stdio', () => {
  let session;
  before(async () => { session = await connectStdio(); });
  after(async () => { await session?.client.close(); });

  test('initialize negotiates a version both sides speak', () => checkHandshake(session));
  test('tools/list declares the 21 tools', () => checkToolList(session.client));
  test('a data file becomes a surface that shows, in colour, in a capture',
       () => checkPipeline(session.client, { width: 160, height: 120 }));
  test('resources list and read', () => checkResources(session.client));
  test('mcp_stats counts the session', () => checkStats(session.client));
  test('tool failures come back as error results', () => checkToolFailure(session.client));

  // Logs go to stderr only; anything else on stdout would have broken the
  // SDK's line reader long before this point.
  test('the server logs on stderr', () => {
    assert.match(session.stderr, /serving MCP on stdio/);
  });
});

// Closing stdin is how clients stop a server; it must exit promptly on its own.
test('tesk-mcp exits cleanly when the client closes', async () => {
  const session = await connectStdio();
  await session.client.close();
  await session.stderrEnded;
  assert.match(session.stderr, /end of input; stopping/);
});
