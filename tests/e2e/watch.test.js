// The watch page in a real browser while the official SDK client builds a
// pipeline: the graph, the viewer's pictures, the activity and the
// statistics follow live; names from the agent stay text; the page needs the
// bearer token when one is set, and watching changes nothing the agent sees.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { eventually } from './support/bounded.js';
import { launchBrowser, openPage, watchPageUrl } from './support/browser.js';
import { connectHttp, dataFile, serverExecutable, startHttpServer } from './support/server.js';
import { callTool, callToolOk } from './support/tools.js';

// Set to a file path to keep the screenshot taken mid-pipeline (the README's).
const kScreenshot = process.env.TESK_WATCH_SCREENSHOT ?? path.join(os.tmpdir(), 'tesk-watch-page.png');
// The volume the agent loads; its path shows in the activity list, so the
// README's picture is taken with a copy at a path that says nothing of the
// machine that made it: TESK_WATCH_VOLUME=/data/volume.nrrd.
const kVolume = process.env.TESK_WATCH_VOLUME ?? dataFile('volume.nrrd');

function nodeNames(page) {
  return page.$$eval('#nodes .node', (nodes) => nodes.map((node) => node.getAttribute('data-name')));
}

function wires(page) {
  return page.$$eval('#edges .edge', (edges) => edges.map((edge) => `${edge.getAttribute('data-from')} -> ${edge.getAttribute('data-to')}`));
}

function calls(page) {
  return page.$$eval('#calls li', (items) => items.map((item) => ({
    state: item.dataset.state,
    what: item.querySelector('.what').textContent,
    args: item.querySelector('.args').textContent,
    error: item.querySelector('.error')?.textContent,
  })));
}

// A digest of the pixels of the viewer's live picture, once it has loaded.
function livePicture(page, viewer) {
  return page.evaluate(async (name) => {
    const image = [...document.querySelectorAll('.viewer')].find((card) => card.dataset.viewer === name)
      ?.querySelector('figure.live img');
    if (!image?.src) return null;
    try {
      await image.decode();
    } catch {
      return null;
    }
    if (!image.naturalWidth || !image.naturalHeight) return null;
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const drawing = canvas.getContext('2d');
    drawing.drawImage(image, 0, 0);
    let digest = 0;
    for (const byte of drawing.getImageData(0, 0, canvas.width, canvas.height).data) digest = (digest * 31 + byte) >>> 0;
    return { src: image.src, digest };
  }, viewer);
}

async function waitUntilLive(page) {
  await page.waitForSelector('#connection[data-state="live"]', { timeout: 10000 });
}

describe('the watch page', () => {
  let browser;
  before(async () => { browser = await launchBrowser(); });
  after(async () => { await browser?.close(); });

  describe('while an agent builds a pipeline', () => {
    let server;
    let session;
    let opened;
    before(async () => {
      server = await startHttpServer();
      opened = await openPage(browser);
      await opened.page.goto(watchPageUrl(server.stderr()));
      await waitUntilLive(opened.page);
      session = await connectHttp(server.url);
    });
    after(async () => {
      await opened?.context.close();
      await session?.client.close();
      await server?.stop();
    });

    test('shows each new object and wire, the pictures, and every call', async () => {
      const { page, problems } = opened;
      const { client } = session;
      await eventually(async () => (await nodeNames(page)).includes('MonoViewer'), 'the default scene');
      const viewer = 'MonoViewer';
      const first = await eventually(() => livePicture(page, viewer), 'the first live picture');

      const loaded = await callToolOk(client, 'load_file', { path: kVolume });
      await eventually(async () => (await nodeNames(page)).includes(loaded.object), 'the loaded volume');
      const surface = await callToolOk(client, 'transform_object', { object: loaded.object, operation: 'Isosurface' });
      await eventually(async () => (await wires(page)).includes(`${loaded.object} -> ${surface.object}`),
                       'the wire from the volume to its isosurface');
      const shown = await callToolOk(client, 'display_object',
                                     { object: surface.object, module: 'ShadedSurface', context: viewer });
      await eventually(async () => (await wires(page)).includes(`${surface.object} -> ${shown.object}`),
                       'the wire from the isosurface to its display');
      const drawn = await eventually(async () => {
        const now = await livePicture(page, viewer);
        return now && now.src !== first.src && now.digest !== first.digest && now;
      }, 'the live picture to show the surface');

      // Selecting a node shows its parameters, in the context chosen.
      await page.click(`#nodes .node[data-name="${shown.object}"]`);
      await page.waitForSelector('#parameters tbody tr');
      await page.selectOption('#context', viewer);
      await eventually(async () => (await page.$$eval('#parameters tbody td:first-child',
        (cells) => cells.map((cell) => cell.textContent))).some((name) => name.startsWith('Color')),
                       'the display\'s colour among its parameters');
      await callToolOk(client, 'set_parameter', { object: shown.object, parameter: 'Color', value: '1 0 0', context: viewer });
      // A picture that did not decode is no picture: it must not pass for a changed one.
      await eventually(async () => {
        const now = await livePicture(page, viewer);
        return now !== null && now.digest !== drawn.digest;
      }, 'the live picture to follow a value set in the viewer\'s context');
      const captionOf = () => page.$eval('.viewer[data-viewer="MonoViewer"] figure.captured figcaption',
                                         (caption) => caption.textContent);
      await callToolOk(client, 'capture_screenshot', { viewer, width: 200, height: 150 });
      await eventually(async () => /captured by the agent at .*200×150$/.test(await captionOf()), 'the agent\'s capture');
      assert.ok(await page.$eval('.viewer[data-viewer="MonoViewer"] figure.captured img',
        (image) => image.src.startsWith('data:image/png;base64,')));

      const failed = await callTool(client, 'set_parameter', { object: 'NoSuchObject', parameter: 'Color', value: '1' });
      assert.equal(failed.isError, true);
      const listed = await eventually(async () => {
        const now = await calls(page);
        return now.some((call) => call.state === 'failed') && now;
      }, 'the failing call in the activity list');
      assert.equal(listed[0].what, 'set_parameter', 'newest first');
      assert.equal(listed[0].state, 'failed');
      assert.match(listed[0].error, /NoSuchObject/);
      await page.screenshot({ path: kScreenshot });

      await callToolOk(client, 'capture_screenshot', { viewer, width: 200, height: 150 });
      await eventually(async () => /200×150 · identical to the capture before$/.test(await captionOf()),
                       'the identical mark on the second capture');
      const done = listed.filter((call) => call.state === 'ok').map((call) => call.what);
      for (const tool of ['load_file', 'transform_object', 'display_object', 'set_parameter', 'capture_screenshot']) {
        assert.ok(done.includes(tool), `${tool} in ${JSON.stringify(done)}`);
      }
      assert.ok(listed.some((call) => call.what === 'load_file' && call.args.includes('volume.nrrd')));
      await eventually(() => page.$eval('#stats-summary', (summary) => /\d+ requests/.test(summary.textContent)),
                       'the request statistics');
      assert.deepEqual(problems, { consoleErrors: [], pageErrors: [], dialogs: [] });
    });

    test('counts in no statistics and leaves no capture record of its own', async () => {
      const stats = await callToolOk(session.client, 'mcp_stats');
      // The page read the graph (list_objects, list_contexts), the parameters
      // (describe_object) and rendered pictures; the agent called none of these.
      for (const tool of ['list_objects', 'list_contexts', 'describe_object']) assert.equal(stats.by_tool[tool], undefined, tool);
      assert.equal(stats.by_tool.capture_screenshot, 2);
      const third = await callToolOk(session.client, 'capture_screenshot', { viewer: 'MonoViewer', width: 200, height: 150 });
      assert.equal(third.identical_repeats, 2, 'the page\'s pictures did not count as captures');
    });
  });

  test('shows a name that holds markup as text, and runs no script from it', async () => {
    const server = await startHttpServer();
    const { context, page, problems } = await openPage(browser);
    const session = await connectHttp(server.url);
    try {
      await page.goto(watchPageUrl(server.stderr()));
      await waitUntilLive(page);
      const name = '<img src=x onerror=alert(1)>';
      const created = await callToolOk(session.client, 'create_object', { creator: 'Sources/SphereMesh', name });
      assert.equal(created.name, name);
      await eventually(async () => (await nodeNames(page)).includes(name), 'the oddly named object');
      assert.ok(await page.$$eval('#nodes .node .name', (texts, wanted) => texts.some((text) => text.textContent === wanted), name));
      await page.click('#nodes .node:last-child');
      await eventually(() => page.$eval('#details-title', (title, wanted) => title.textContent === wanted, name),
                       'the name as the details title');
      await eventually(async () => (await calls(page)).some((call) => call.args.includes(name)), 'the call with the name');
      // An error text that quotes markup, and a value context named with it.
      const missing = '<img src=x onerror=alert(2)>';
      const failed = await callTool(session.client, 'describe_object', { object: missing });
      assert.equal(failed.isError, true);
      await eventually(async () => (await calls(page)).some((call) => call.error?.includes(missing)), 'the error text');
      const viewer = '<img src=x onerror=alert(3)>';
      await callToolOk(session.client, 'create_object', { creator: 'Scene/Viewer', name: viewer });
      await page.click('#nodes .node:last-child');
      await eventually(() => page.$$eval('#context option', (options, wanted) =>
        options.some((option) => option.textContent.includes(wanted)), viewer), 'the viewer\'s context by name');
      // A parameter value that holds markup (a file name, and the load error that quotes it).
      const file = '<img src=x onerror=alert(4)>.obj';
      await callToolOk(session.client, 'create_object', { creator: 'Files/MeshFile', name: 'Reader' });
      await callTool(session.client, 'set_parameter', { object: 'Reader', parameter: 'FileName', value: file });
      await page.click('#nodes .node[data-name="Reader"]');
      await eventually(() => page.$$eval('#parameters tbody td', (cells, wanted) =>
        cells.some((cell) => cell.textContent.includes(wanted)), file), 'the file name among the parameters');
      assert.equal(await page.$$eval('img[src="x"], #nodes img, #calls img, #details img', (images) => images.length), 0);
      assert.deepEqual(problems, { consoleErrors: [], pageErrors: [], dialogs: [] });
    } finally {
      await context.close();
      await session.client.close();
      await server.stop();
    }
  });

  test('needs the bearer token: the printed link lets one browser in, once', async () => {
    const token = 'watch-test-token-0123456789';
    const server = await startHttpServer([], { TESK_MCP_TOKEN: token });
    const link = watchPageUrl(server.stderr());
    const base = new URL(link).origin;
    const first = await openPage(browser);
    const second = await openPage(browser);
    try {
      assert.match(link, /\/\?key=[0-9a-f]{32}$/);
      assert.ok(!server.stderr().includes(token), 'the token is never printed');
      assert.equal((await fetch(`${base}/watch/api/graph`)).status, 401);
      assert.equal((await fetch(`${base}/watch/api/graph`, { headers: { Authorization: `Bearer ${token}` } })).status, 200);
      assert.equal((await second.page.goto(`${base}/`)).status(), 401);

      const entered = await first.page.goto(link);
      assert.equal(entered.status(), 200);
      assert.equal(first.page.url(), `${base}/`, 'the key leaves the address bar');
      await waitUntilLive(first.page);
      await eventually(async () => (await nodeNames(first.page)).includes('MonoViewer'), 'the scene behind the token');

      assert.equal((await second.page.goto(link)).status(), 401, 'the link works once');
      assert.deepEqual(first.problems, { consoleErrors: [], pageErrors: [], dialogs: [] });
      // The session cookie opens the page, never the protocol: a page script posting to /mcp is refused
      // (last: the browser logs the refusal as a console error).
      const posted = await first.page.evaluate(() => fetch('/mcp', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
        body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'ping' }),
      }).then((response) => response.status));
      assert.equal(posted, 401);
    } finally {
      await first.context.close();
      await second.context.close();
      await server.stop();
    }
  });

  test('beside stdio with --watch: the page on its own port, and no MCP there', async () => {
    const child = spawn(serverExecutable, ['--no-journal', '--watch', '127.0.0.1:0'], { stdio: ['pipe', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    try {
      const link = await eventually(() => /watch page: (http:\/\/127\.0\.0\.1:\d+\/)/.exec(stderr)?.[1], 'the watch page link');
      const graph = await (await fetch(`${link}watch/api/graph`)).json();
      assert.ok(graph.objects.some((object) => object.name === 'MonoViewer'));
      assert.equal((await fetch(`${link}mcp`, { method: 'POST', body: '{}' })).status, 404);
      assert.equal((await fetch(link, { headers: { Origin: 'http://evil.example' } })).status, 403);
    } finally {
      child.stdin.end();
      await new Promise((resolve) => child.once('exit', resolve));
    }
  });
});
