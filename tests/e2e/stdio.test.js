// The official SDK client spawns tesk-mcp and talks to it over stdin/stdout.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { checkHandshake, checkPipeline, checkResources, checkStats, checkToolFailure, checkToolList }
  from './support/scenario.js';
import { within } from './support/bounded.js';
import { connectHttp, connectStdio, startHttpServer } from './support/server.js';
import { callToolOk } from './support/tools.js';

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
  await within(session.stderrEnded, 'the server did not exit after its input closed', 15000);
  assert.match(session.stderr, /end of input; stopping/);
});

// A desktop client starts its own server while the user's HTTP server runs,
// both journaling into one state folder: each serves a scene of its own.
test('a journaling stdio client connects while an HTTP server of the same user runs', async () => {
  const stateDir = await mkdtemp(path.join(os.tmpdir(), 'tesk-e2e-state-'));
  const server = await startHttpServer([], {}, { stateDir });
  let stdio;
  let http;
  try {
    stdio = await connectStdio([], { stateDir });
    await callToolOk(stdio.client, 'create_object', { creator: 'Sources/TorusMesh', name: 'FromTheDesktop' });
    assert.match(stdio.stderr, /serving MCP on stdio, the scene 'default-2'/);
    const journal = await readFile(path.join(stateDir, 'default-2', 'journal.log'), 'utf8');
    assert.match(journal, /FromTheDesktop/);

    http = await connectHttp(server.url);
    const scene = await callToolOk(http.client, 'describe_scene', { parameters: false });
    assert.ok(!JSON.stringify(scene).includes('FromTheDesktop'), 'the HTTP server has a scene of its own');
    // The HTTP server journals its own scene before it answers.
    await callToolOk(http.client, 'create_object', { creator: 'Sources/SphereMesh', name: 'OverHttp' });
    assert.match(await readFile(path.join(stateDir, 'default', 'journal.log'), 'utf8'), /OverHttp/);
  } finally {
    await stdio?.client.close();
    await http?.client.close();
    await server.stop();
    await rm(stateDir, { recursive: true, force: true });
  }
});
