// Long work through the official SDK clients, over stdio and Streamable HTTP
// (also in the 2026-07-28 era):
// a heavy smoothing reports rising progress, an AbortSignal stops the work
// and takes its change back, and progress keeps a call alive past the
// client's timeout. Where an outcome hangs on when work ends, the work is a
// test plug-in's, which ends when the test opens its latch, never when some
// time has passed.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { eventually, within } from './support/bounded.js';
import { kModes, connectModernHttp } from './support/modern_client.js';
import { connectHttp, connectStdio, latchedMeshPlugin, startHttpServer } from './support/server.js';
import { callToolOk } from './support/tools.js';

const kServerArgs = ['--plugin', latchedMeshPlugin];
// The bound on what must happen at once; reached only when something is broken.
const kPromptlyMs = 15000;

// A dense field gives a mesh of hundreds of thousands of vertices; each
// smoothing pass over it takes tens of milliseconds, so the pass count sets
// how long the work lasts.
const kResolution = '256';
const kPasses = 300;

// Builds blobs -> isosurface -> smoothing, with few passes for now; returns the smoother.
async function buildSmoothing(client) {
  const blobs = await callToolOk(client, 'create_object', { creator: 'Sources/GaussianBlobs' });
  await callToolOk(client, 'set_parameter', { object: blobs.object, parameter: 'Resolution', value: kResolution });
  const surface = await callToolOk(client, 'transform_object', { object: blobs.object, operation: 'Isosurface' });
  const smooth = await callToolOk(client, 'transform_object', { object: surface.object, operation: 'SmoothMesh' });
  return smooth.object;
}

function setPasses(client, smoother, passes, options) {
  return client.callTool(
    { name: 'set_parameter', arguments: { object: smoother, parameter: 'Iterations', value: String(passes) } },
    undefined, options);
}

// The latch of a held mesh: a file that opens the rounds up to the number it holds.
class Latch {
  constructor(folder, name) { this.path = path.join(folder, name); }
  open(round) { writeFileSync(this.path, String(round)); }
}

// blobs -> isosurface -> a mesh held by latch (round 0, open); returns the held object.
async function buildHeldMesh(client, latch) {
  const blobs = await callToolOk(client, 'create_object', { creator: 'Sources/GaussianBlobs' });
  const surface = await callToolOk(client, 'transform_object', { object: blobs.object, operation: 'Isosurface' });
  const held = await callToolOk(client, 'transform_object', { object: surface.object, operation: 'LatchedMesh' });
  await callToolOk(client, 'set_parameter', { object: held.object, parameter: 'Latch', value: latch.path });
  return held.object;
}

// Starts round `round` of the held mesh: its computation works until the latch opens it.
function startRound(client, held, round, options) {
  return client.callTool(
    { name: 'set_parameter', arguments: { object: held, parameter: 'Round', value: String(round) } },
    undefined, options);
}

async function roundOf(client, held) {
  const described = await callToolOk(client, 'describe_object', { object: held });
  return described.parameters.find((parameter) => parameter.name === 'Round').value;
}

function checkRising(updates, message = 'smoothing the mesh') {
  assert.ok(updates.length >= 2, `only ${updates.length} progress notifications`);
  for (let i = 1; i < updates.length; ++i) {
    assert.ok(updates[i].progress > updates[i - 1].progress, JSON.stringify(updates.slice(i - 1, i + 1)));
  }
  assert.ok(updates.some((update) => update.message === message), JSON.stringify(updates.at(-1)));
  const last = updates.at(-1);
  if (last.total !== undefined) assert.ok(last.progress <= last.total, JSON.stringify(last));
}

async function checkProgress(client) {
  const smoother = await buildSmoothing(client);
  const updates = [];
  const result = await setPasses(client, smoother, kPasses, { onprogress: (update) => updates.push(update) });
  assert.equal(result.isError ?? false, false, JSON.stringify(result));
  checkRising(updates);
}

// The cancel takes the change back once its work stopped, and the server
// serves on: the next change computes.
async function checkAbort(client, latch) {
  const held = await buildHeldMesh(client, latch);
  const controller = new AbortController();
  const heard = [];
  const call = startRound(client, held, 1, {
    signal: controller.signal,
    onprogress: (update) => {
      heard.push(update);
      if (heard.length === 2) controller.abort('enough');
    },
  });
  await assert.rejects(call, (error) => String(error).includes('enough') || error.name === 'AbortError');
  await eventually(async () => await within(roundOf(client, held), 'no answer to a read after the abort', kPromptlyMs) === '0',
                   'the aborted change taken back', kPromptlyMs);
  latch.open(1);
  const changed = await startRound(client, held, 1, { timeout: kPromptlyMs });
  assert.equal(changed.isError ?? false, false, JSON.stringify(changed));
  assert.equal(await roundOf(client, held), '1');
}

// The call outlives its timeout twice over, since its latch opens
// only then; progress, which the server sends at least every second or so,
// is all that keeps the timeout from firing.
async function checkTimeoutResetByProgress(client, latch) {
  const held = await buildHeldMesh(client, latch);
  const kTimeoutMs = 2500;
  const updates = [];
  const started = Date.now();
  const result = await startRound(client, held, 1, {
    timeout: kTimeoutMs,
    resetTimeoutOnProgress: true,
    maxTotalTimeout: 120000,
    onprogress: (update) => {
      updates.push(update);
      if (Date.now() - started > 2 * kTimeoutMs) latch.open(1);
    },
  });
  assert.equal(result.isError ?? false, false, JSON.stringify(result));
  checkRising(updates, 'held by the test');
}

// The 2.x client takes a call's options second; the checks pass them third,
// as the 1.x client takes them.
function withOptionsThird(session) {
  const callTool = session.client.callTool.bind(session.client);
  session.client.callTool = (params, _resultSchema, options) => callTool(params, options);
  return session;
}

// Each check on one session of the given kind, with a latch of its own.
function longWorkTests(connect) {
  for (const [name, check] of Object.entries({
    'rising progress for a heavy computation': checkProgress,
    'an AbortSignal stops it and takes its change back': checkAbort,
    'progress keeps a call alive past the timeout': checkTimeoutResetByProgress,
  })) {
    test(name, async () => {
      const folder = await mkdtemp(path.join(os.tmpdir(), 'tesk-e2e-latch-'));
      const session = await connect();
      try {
        await check(session.client, new Latch(folder, 'latch'));
      } finally {
        await session.client.close();
        await rm(folder, { recursive: true, force: true });
      }
    });
  }
}

describe('over stdio', () => longWorkTests(() => connectStdio(kServerArgs)));

describe('over Streamable HTTP', () => {
  let server;
  before(async () => { server = await startHttpServer(kServerArgs); });
  after(async () => { await server?.stop(); });
  longWorkTests(() => connectHttp(server.url));

  // Protocol 2026-07-28 (the 2.x client, pinned): the reply's event stream
  // carries the progress, and closing it is the cancel.
  describe('in the 2026-07-28 era', () => longWorkTests(
    async () => withOptionsThird(await connectModernHttp(server.url, kModes.pinned))));

  // While one client's change computes, another is answered from the
  // committed scene, and its capture of the viewer that shows the object
  // being computed waits for it, hearing its progress, until the work ends.
  test('another client is answered meanwhile; its capture waits for the result', async () => {
    const folder = await mkdtemp(path.join(os.tmpdir(), 'tesk-e2e-latch-'));
    const latch = new Latch(folder, 'latch');
    const changer = await connectHttp(server.url);
    const watcher = await connectHttp(server.url);
    try {
      const held = await buildHeldMesh(changer.client, latch);
      const { contexts } = await callToolOk(watcher.client, 'list_contexts');
      const context = contexts[0].context;
      const viewer = contexts[0].viewers[0];
      await callToolOk(changer.client, 'display_object', { object: held, module: 'ShadedSurface', context });

      const events = [];
      let started;
      const computing = new Promise((resolve) => { started = resolve; });
      const change = startRound(changer.client, held, 1, { onprogress: started, timeout: 120000 })
        .then((result) => { events.push('change answered'); return result; });
      change.catch(() => {});  // a failed check closes the clients: its own message is the one to report
      await within(computing, 'no progress from the held change', kPromptlyMs);

      await within((async () => {
        for (const tool of ['describe_scene', 'list_objects', 'list_contexts', 'mcp_stats']) {
          await callToolOk(watcher.client, tool);
        }
        assert.equal(await roundOf(watcher.client, held), '1');
      })(), 'the reads were not answered while the change was held', kPromptlyMs);

      let waiting;
      const captureWaits = new Promise((resolve) => { waiting = resolve; });
      const heard = [];
      const capture = watcher.client.callTool(
        { name: 'capture_screenshot', arguments: { viewer, width: 64, height: 48 } }, undefined,
        {
          onprogress: (update) => {
            heard.push(update);
            if (update.message === 'waiting: held by the test') waiting();
          },
          timeout: 120000,
        }).then((result) => { events.push('capture answered'); return result; });
      capture.catch(() => {});
      await within(captureWaits, 'the capture did not wait for the held work', kPromptlyMs);

      events.push('latch opened');
      latch.open(1);
      const captured = await capture;
      assert.equal(captured.isError ?? false, false, JSON.stringify(captured).slice(0, 400));
      assert.equal((await change).isError ?? false, false);
      assert.equal(events[0], 'latch opened', JSON.stringify(events));
      assert.deepEqual(events.slice(1).sort(), ['capture answered', 'change answered'], JSON.stringify(heard));
    } finally {
      await changer.client.close();
      await watcher.client.close();
      await rm(folder, { recursive: true, force: true });
    }
  });
});
