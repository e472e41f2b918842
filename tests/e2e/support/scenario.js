// What every transport must carry the same way: the handshake, the catalogue,
// a whole pipeline from a data file to a captured image, resources and statistics.
// Each check takes a connected session (see server.js) and asserts on it.
import assert from 'node:assert/strict';

import { decodePng, pixelAt } from './png.js';
import { callTool, callToolOk } from './tools.js';
import { dataFile } from './server.js';

export const kToolNames = [
  'capture_screenshot', 'connect_objects', 'create_object', 'delete_object', 'describe_object',
  'describe_scene', 'disconnect_objects', 'display_object', 'list_contexts', 'list_creators',
  'list_display_options', 'list_objects', 'list_transforms', 'load_file', 'mcp_stats', 'run_script',
  'save_state', 'send_interaction', 'set_parameter', 'transform_object', 'trigger_action',
];

export const kResourceUris = [
  'tesk://scene', 'tesk://objects', 'tesk://creators', 'tesk://contexts', 'tesk://mcp-stats',
];

// The SDK asks for its newest revision, which the server does not speak; the
// server answers with its own default, which the SDK accepts.
export function checkHandshake(session) {
  const { client } = session;
  assert.equal(session.protocolVersion, '2025-06-18');
  assert.deepEqual(client.getServerVersion(), { name: 'tesk', version: '1.0' });
  const capabilities = client.getServerCapabilities();
  assert.deepEqual(capabilities.tools, { listChanged: true });
  assert.deepEqual(capabilities.resources, { subscribe: false, listChanged: false });
  assert.match(client.getInstructions(), /^This server drives a live Tesk/);
  assert.match(client.getInstructions(), /capture_screenshot lets you SEE the result/);
}

export async function checkToolList(client) {
  const { tools } = await client.listTools();
  assert.deepEqual(tools.map((tool) => tool.name).sort(), kToolNames);
  for (const tool of tools) {
    assert.equal(tool.inputSchema.type, 'object', `${tool.name}: input schema root`);
    assert.ok(tool.description.length > 20, `${tool.name}: description "${tool.description}"`);
    assert.ok(tool.title, `${tool.name}: title`);
    assert.equal(typeof tool.annotations?.readOnlyHint, 'boolean', `${tool.name}: annotations`);
  }
  const hints = (name) => tools.find((tool) => tool.name === name).annotations;
  assert.equal(hints('describe_scene').readOnlyHint, true);
  assert.equal(hints('delete_object').destructiveHint, true);
  assert.equal(hints('load_file').openWorldHint, true);
  return tools;
}

// The number of pixels whose colour is clearly red: strong red, weak green and blue.
function countReddish(image) {
  let count = 0;
  for (let y = 0; y < image.height; ++y) {
    for (let x = 0; x < image.width; ++x) {
      const [red, green, blue] = pixelAt(image, x, y);
      if (red > 120 && green < red / 3 && blue < red / 3) ++count;
    }
  }
  return count;
}

async function capture(client, args) {
  const { reply, images, isError } = await callTool(client, 'capture_screenshot', args);
  assert.equal(isError, false, JSON.stringify(reply));
  assert.equal(images.length, 1, 'one image item for a colour-only capture');
  assert.equal(images[0].type, 'image');
  assert.equal(images[0].mimeType, 'image/png');
  // The text item keeps the image's description but not its data.
  assert.deepEqual(reply.image, { mimeType: 'image/png' });
  return { reply, image: decodePng(Buffer.from(images[0].data, 'base64')) };
}

// load_file -> list_transforms -> transform_object -> display_object (with a
// chosen module) -> set_parameter in the viewer's context -> capture_screenshot.
// The surface is painted red through the viewer's context, and the capture must
// show red where the first capture showed none.
export async function checkPipeline(client, { width = 160, height = 120 } = {}) {
  const loaded = await callToolOk(client, 'load_file', { path: dataFile('volume.nrrd') });
  assert.equal(typeof loaded.object, 'string');
  assert.ok(loaded.loader, 'the reply names the loader');

  const transforms = await callToolOk(client, 'list_transforms', { object: loaded.object });
  assert.equal(transforms.count, transforms.transforms.length);
  assert.ok(transforms.transforms.some((t) => t.operation === 'Isosurface'),
            JSON.stringify(transforms.transforms.map((t) => t.operation)));

  const surface = await callToolOk(client, 'transform_object',
                                   { object: loaded.object, operation: 'Isosurface' });
  assert.equal(surface.operation, 'Isosurface');
  assert.equal(surface.from, loaded.object);

  const { contexts } = await callToolOk(client, 'list_contexts');
  assert.equal(contexts.length, 1, JSON.stringify(contexts));
  const viewer = contexts[0].viewers[0];
  const context = contexts[0].context;

  const candidates = await callToolOk(client, 'display_object', { object: surface.object, context });
  assert.equal(candidates.displayed, false, 'no module named: candidates only, nothing created');
  assert.ok(candidates.options.some((option) => option.module === 'ShadedSurface'));

  const shown = await callToolOk(client, 'display_object',
                                 { object: surface.object, module: 'ShadedSurface', context });
  assert.equal(shown.module, 'ShadedSurface');
  assert.equal(shown.connected_to, surface.object);

  const before = await capture(client, { viewer, width, height });
  assert.equal(before.image.width, width);
  assert.equal(before.image.height, height);
  assert.equal(countReddish(before.image), 0, 'nothing red before the colour is set');

  const set = await callToolOk(client, 'set_parameter',
                               { object: shown.object, parameter: 'Color', value: '1 0 0', context });
  assert.equal(set.context_scoped, true);
  assert.match(set.note, new RegExp(`reached the '${context}' context only`));

  const after = await capture(client, { viewer, width, height });
  assert.deepEqual([after.reply.width, after.reply.height], [width, height]);
  assert.deepEqual([after.image.width, after.image.height], [width, height]);
  assert.equal(after.reply.viewer, viewer);
  const red = countReddish(after.image);
  assert.ok(red > (width * height) / 50, `the red surface covers only ${red} pixels`);
  return { loaded, surface, shown, context, viewer };
}

export async function checkResources(client) {
  const { resources } = await client.listResources();
  assert.deepEqual(resources.map((resource) => resource.uri), kResourceUris);
  for (const resource of resources) assert.equal(resource.mimeType, 'application/json');

  const { contents } = await client.readResource({ uri: 'tesk://contexts' });
  assert.equal(contents.length, 1);
  assert.equal(contents[0].uri, 'tesk://contexts');
  const fromResource = JSON.parse(contents[0].text);
  assert.deepEqual(fromResource, await callToolOk(client, 'list_contexts'));

  const { contents: [objects] } = await client.readResource({ uri: 'tesk://objects' });
  assert.equal(JSON.parse(objects.text).success, true);

  await assert.rejects(client.readResource({ uri: 'tesk://nowhere' }),
                       { code: -32602, message: /unknown resource 'tesk:\/\/nowhere' - see resources\/list/ });
}

// The statistics must count what this session did: its initialize, its tool
// calls by name; reading them does not count itself. The session's own first
// tool call comes here, so the check holds whatever ran before it.
export async function checkStats(client) {
  await callToolOk(client, 'list_contexts');
  const first = await callToolOk(client, 'mcp_stats');
  assert.ok(first.by_method.initialize >= 1, JSON.stringify(first.by_method));
  assert.ok(first.by_method['tools/call'] >= 1, JSON.stringify(first.by_method));
  assert.ok(first.by_tool.list_contexts >= 1, JSON.stringify(first.by_tool));
  await client.ping();
  await callToolOk(client, 'list_contexts');
  const second = await callToolOk(client, 'mcp_stats');
  assert.equal(second.total_requests, first.total_requests + 2);
  assert.equal(second.by_method.ping, (first.by_method.ping ?? 0) + 1);
  assert.equal(second.by_tool.list_contexts, (first.by_tool.list_contexts ?? 0) + 1);
  assert.equal(second.by_tool.mcp_stats, undefined, 'reads of the statistics are not counted');
  assert.equal(second.recent.at(-1).tool, 'list_contexts');
}

// A failing tool is a result flagged isError with advice, not a protocol error;
// an unknown tool name is answered the same way by this server.
export async function checkToolFailure(client) {
  const missing = await callTool(client, 'load_file', { path: dataFile('no-such-file.nrrd') });
  assert.equal(missing.isError, true);
  assert.equal(missing.reply.success, false);
  assert.match(missing.reply.error, /^could not load '.*no-such-file\.nrrd': /);

  const badContext = await callTool(client, 'set_parameter',
                                    { object: 'Camera', parameter: 'FieldOfView', value: '40', context: 'NoSuchViewer' });
  assert.equal(badContext.isError, true);
  assert.match(badContext.reply.error, /list_contexts/);
}
