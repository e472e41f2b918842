// Long work through the official SDK clients, over stdio and Streamable HTTP
// (also in the 2026-07-28 era):
// a heavy smoothing reports rising progress, an AbortSignal stops it and
// the next call is answered at once, and progress keeps a call alive past
// the client's timeout.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { kModes, connectModernHttp } from './support/modern_client.js';
import { connectHttp, connectStdio, startHttpServer } from './support/server.js';
import { callToolOk } from './support/tools.js';

// A dense field gives a mesh of hundreds of thousands of vertices; each
// smoothing pass over it takes tens of milliseconds, so the pass count sets
// how long the work lasts.
const kResolution = '256';
const kLongPasses = 500;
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

function checkRising(updates) {
  assert.ok(updates.length >= 2, `only ${updates.length} progress notifications`);
  for (let i = 1; i < updates.length; ++i) {
    assert.ok(updates[i].progress > updates[i - 1].progress, JSON.stringify(updates.slice(i - 1, i + 1)));
  }
  assert.ok(updates.some((update) => update.message === 'smoothing the mesh'), JSON.stringify(updates.at(-1)));
  const last = updates.at(-1);
  if (last.total !== undefined) assert.ok(last.progress <= last.total, JSON.stringify(last));
}

async function checkProgress(client, smoother) {
  const updates = [];
  const result = await setPasses(client, smoother, kPasses, { onprogress: (update) => updates.push(update) });
  assert.equal(result.isError ?? false, false, JSON.stringify(result));
  checkRising(updates);
}

async function checkAbort(client, smoother) {
  const controller = new AbortController();
  const heard = [];
  const call = setPasses(client, smoother, kLongPasses, {
    signal: controller.signal,
    onprogress: (update) => {
      heard.push(update);
      if (heard.length === 2) controller.abort('enough');
    },
  });
  await assert.rejects(call, (error) => String(error).includes('enough') || error.name === 'AbortError');
  // Answered at once: the stopped work no longer holds the server. The bound
  // is far shorter than the rest of the work (seconds of passes), yet leaves
  // a busy machine room.
  const described = await client.callTool({ name: 'describe_object', arguments: { object: smoother } },
                                          undefined, { timeout: 2000 });
  assert.equal(described.isError ?? false, false);
  const changed = await setPasses(client, smoother, 3, { timeout: 10000 });
  assert.equal(changed.isError ?? false, false, JSON.stringify(changed));
}

async function checkTimeoutResetByProgress(client, smoother) {
  const updates = [];
  // Far longer than the timeout, which only progress keeps from firing.
  const result = await setPasses(client, smoother, kPasses, {
    timeout: 400,
    resetTimeoutOnProgress: true,
    maxTotalTimeout: 120000,
    onprogress: (update) => updates.push(update),
  });
  assert.equal(result.isError ?? false, false, JSON.stringify(result));
  checkRising(updates);
}

// The 2.x client takes a call's options second; the checks pass them third,
// as the 1.x client takes them.
function withOptionsThird(session) {
  const callTool = session.client.callTool.bind(session.client);
  session.client.callTool = (params, _resultSchema, options) => callTool(params, options);
  return session;
}

// Each check on one session of the given kind.
function longWorkTests(connect) {
  for (const [name, check] of Object.entries({
    'rising progress for a heavy computation': checkProgress,
    'an AbortSignal stops it and the next call is answered at once': checkAbort,
    'progress keeps a call alive past the timeout': checkTimeoutResetByProgress,
  })) {
    test(name, async () => {
      const session = await connect();
      try {
        const smoother = await buildSmoothing(session.client);
        await check(session.client, smoother);
      } finally {
        await session.client.close();
      }
    });
  }
}

describe('over stdio', () => longWorkTests(() => connectStdio()));

describe('over Streamable HTTP', () => {
  let server;
  before(async () => { server = await startHttpServer(); });
  after(async () => { await server?.stop(); });
  longWorkTests(() => connectHttp(server.url));

  // Protocol 2026-07-28 (the 2.x client, pinned): the reply's event stream
  // carries the progress, and closing it is the cancel.
  describe('in the 2026-07-28 era', () => longWorkTests(
    async () => withOptionsThird(await connectModernHttp(server.url, kModes.pinned))));

  // While one client's change computes, another is answered from the
  // committed scene, and its capture of the viewer that shows the object
  // being computed waits for it, hearing its progress.
  test('another client is answered meanwhile; its capture waits for the result', async () => {
    const changer = await connectHttp(server.url);
    const watcher = await connectHttp(server.url);
    try {
      const smoother = await buildSmoothing(changer.client);
      const { contexts } = await callToolOk(watcher.client, 'list_contexts');
      const context = contexts[0].context;
      const viewer = contexts[0].viewers[0];
      await callToolOk(changer.client, 'display_object', { object: smoother, module: 'ShadedSurface', context });

      let started;
      const computing = new Promise((resolve) => { started = resolve; });
      let finished = false;
      const change = setPasses(changer.client, smoother, kLongPasses, { onprogress: started, timeout: 120000 })
        .then((result) => { finished = true; return result; });
      await computing;

      for (const tool of ['describe_scene', 'list_objects', 'list_contexts', 'mcp_stats']) {
        await callToolOk(watcher.client, tool);
      }
      await callToolOk(watcher.client, 'describe_object', { object: smoother });
      assert.equal(finished, false, 'the reads were answered while the change computed');

      const heard = [];
      const captured = await watcher.client.callTool(
        { name: 'capture_screenshot', arguments: { viewer, width: 64, height: 48 } }, undefined,
        { onprogress: (update) => heard.push(update), timeout: 120000 });
      assert.equal(captured.isError ?? false, false, JSON.stringify(captured).slice(0, 400));
      assert.ok(heard.some((update) => update.message === 'waiting: smoothing the mesh'), JSON.stringify(heard));
      assert.equal((await change).isError ?? false, false);
    } finally {
      await changer.client.close();
      await watcher.client.close();
    }
  });
});
