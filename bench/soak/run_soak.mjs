// Hours of agent work in minutes: CLIENTS agents drive one tesk-mcp over HTTP
// for SECONDS, each loading data, building a pipeline, changing values in the
// viewer's context and globally, capturing, deleting what it built and now
// and then reconnecting. The server journals every change. Fails on any
// failed request, on memory or file descriptors that keep growing, and on a
// journal that does not replay into the scene the server had when it stopped.
//
// node run_soak.mjs SERVER [SECONDS] [CLIENTS]

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const [server, secondsText = '120', clientsText = '8'] = process.argv.slice(2);
if (!server) {
  console.error('usage: node run_soak.mjs SERVER [SECONDS] [CLIENTS]');
  process.exit(2);
}
const seconds = Number(secondsText);
const clients = Number(clientsText);
const dataDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../data');
const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tesk-soak-'));
const scene = 'soak';
const kStartTimeoutMs = 30000;
// Memory may settle during the first fifth of the run; after that it must
// stay within this much of where it was.
const kRssGrowthLimitKiB = 32 * 1024;
const kFdGrowthLimit = 8;
// Growth over the second half of the run below this is noise, whatever its trend.
const kLateRssGrowthFloorKiB = 8 * 1024;

const failures = [];
let requests = 0;

function startHttpServer() {
  const child = spawn(server, ['--http', '127.0.0.1:0', '--state', stateDir, '--scene', scene, '--log-level', 'warning'],
                      { stdio: ['ignore', 'ignore', 'pipe'] });
  let output = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no endpoint within ${kStartTimeoutMs} ms\n${output}`)), kStartTimeoutMs);
    child.stderr.on('data', (chunk) => {
      output += chunk;
      const found = /MCP endpoint: (http:\/\/\S+)/.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve({ child, url: found[1], log: () => output });
      }
    });
    child.once('exit', (code) => reject(new Error(`tesk-mcp ended (${code}):\n${output}`)));
  });
}

async function post(url, message, headers = {}) {
  const response = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream',
               'MCP-Protocol-Version': '2025-06-18', ...headers },
    body: JSON.stringify(message),
  });
  const text = await response.text();
  return { status: response.status, text };
}

function fail(what, detail) {
  failures.push(`${what}: ${detail}`.slice(0, 400));
}

// One tools/call; the tool's own reply, or null after recording the failure.
async function call(url, tool, args, headers) {
  requests += 1;
  let reply;
  try {
    reply = await post(url, { jsonrpc: '2.0', id: requests, method: 'tools/call', params: { name: tool, arguments: args } },
                       headers);
  } catch (error) {
    fail(tool, error.message);
    return null;
  }
  if (reply.status !== 200) return fail(tool, `HTTP ${reply.status} ${reply.text}`), null;
  const envelope = JSON.parse(reply.text);
  const item = envelope.result?.content?.find((content) => content.type === 'text');
  const result = item ? JSON.parse(item.text) : null;
  if (!result?.success) return fail(tool, reply.text), null;
  return result;
}

async function initialize(url, headers) {
  requests += 1;
  const reply = await post(url, { jsonrpc: '2.0', id: 0, method: 'initialize',
                                  params: { protocolVersion: '2025-06-18', capabilities: {},
                                            clientInfo: { name: 'soak', version: '1' } } }, headers);
  if (reply.status !== 200 || !JSON.parse(reply.text).result) fail('initialize', reply.text);
}

const kData = [
  { file: 'torus.ply', build: [], module: 'ShadedSurface' },
  { file: 'points.csv', build: [], module: 'Points' },
  { file: 'volume.nrrd', build: ['Isosurface'], module: 'ShadedSurface' },
];

// One agent's episode: a pipeline built, tuned, looked at and taken down.
async function episode(url, client, round) {
  const data = kData[(client + round) % kData.length];
  const made = [];
  try {
    const loaded = await call(url, 'load_file', { path: path.join(dataDir, data.file) });
    if (!loaded) return;
    made.push(loaded.object);
    let shown = loaded.object;
    for (const operation of data.build) {
      const built = await call(url, 'transform_object', { object: shown, operation });
      if (!built) return;
      made.push(built.object);
      shown = built.object;
    }
    const display = await call(url, 'display_object', { object: shown, module: data.module });
    if (!display) return;
    made.push(display.object);
    const colour = `${(round % 10) / 10} ${(client % 8) / 8} 0.5`;
    await call(url, 'set_parameter', { object: display.object, parameter: 'Color', value: colour, context: 'MonoViewer' });
    await call(url, 'set_parameter', { object: display.object, parameter: 'Opacity', value: String(0.5 + (round % 5) / 10) });
    await call(url, 'describe_scene', { filter: String(display.object).slice(0, 6), parameters: false });
    if (round % 4 === client % 4) {
      await call(url, 'capture_screenshot', { width: 64, height: 48 });
    }
  } finally {
    for (const object of made.reverse()) await call(url, 'delete_object', { object });
  }
}

async function agent(url, client, deadline) {
  let headers = {};
  await initialize(url, headers);
  for (let round = 0; Date.now() < deadline; ++round) {
    await episode(url, client, round);
    // Now and then the client goes away and comes back on a new connection.
    headers = round % 5 === 4 ? { Connection: 'close' } : {};
    if (round % 5 === 0) await initialize(url, headers);
  }
}

function sample(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return { rssKiB: Number(/VmRSS:\s+(\d+)/.exec(status)[1]), fds: fs.readdirSync(`/proc/${pid}/fd`).length };
}

function stop(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    child.once('exit', (code) => resolve(code));
    child.kill('SIGTERM');
  });
}

// The scene a server started with --resume on the journal comes back with.
async function resumedScene(file) {
  const child = spawn(server, ['--state', stateDir, '--scene', scene, '--resume'], { stdio: ['pipe', 'pipe', 'pipe'] });
  let log = '';
  child.stderr.on('data', (chunk) => { log += chunk; });
  const lines = readline.createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const ask = async (message) => {
    child.stdin.write(JSON.stringify(message) + '\n');
    return JSON.parse((await lines.next()).value);
  };
  await ask({ jsonrpc: '2.0', id: 0, method: 'initialize', params: { protocolVersion: '2025-06-18' } });
  await ask({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'save_state', arguments: { path: file } } });
  child.stdin.end();
  await new Promise((resolve) => child.once('exit', resolve));
  return { text: fs.readFileSync(file, 'utf8'), log };
}

function journalBytes() {
  const dir = path.join(stateDir, scene);
  return fs.readdirSync(dir).reduce((sum, name) => sum + fs.statSync(path.join(dir, name)).size, 0);
}

const started = Date.now();
const { child, url, log } = await startHttpServer();
const deadline = started + seconds * 1000;
const samples = [];
const sampler = setInterval(() => samples.push({ at: Date.now() - started, ...sample(child.pid) }), 1000);
samples.push({ at: 0, ...sample(child.pid) });
await Promise.all(Array.from({ length: clients }, (_, client) => agent(url, client, deadline)));
clearInterval(sampler);
samples.push({ at: Date.now() - started, ...sample(child.pid) });

const liveFile = path.join(stateDir, 'live.tsk');
await call(url, 'save_state', { path: liveFile });
const live = fs.readFileSync(liveFile, 'utf8');
const journalSize = journalBytes();
const exitCode = await stop(child);
if (exitCode !== 0) fail('tesk-mcp', `exit code ${exitCode}\n${log()}`);
const resumed = await resumedScene(path.join(stateDir, 'resumed.tsk'));
if (resumed.text !== live) fail('journal', `does not replay into the live scene\n${resumed.log}`);

const settled = samples.find((s) => s.at >= seconds * 200) ?? samples[0];
const middle = samples.find((s) => s.at >= (settled.at + samples[samples.length - 1].at) / 2) ?? settled;
const last = samples[samples.length - 1];
if (last.rssKiB > settled.rssKiB + kRssGrowthLimitKiB) {
  fail('memory', `RSS grew from ${settled.rssKiB} KiB (after warm-up) to ${last.rssKiB} KiB`);
}
// A leak grows as fast late as early; an allocator that settles slows down.
const lateGrowth = last.rssKiB - middle.rssKiB;
if (lateGrowth > kLateRssGrowthFloorKiB && lateGrowth > (middle.rssKiB - settled.rssKiB) / 2) {
  fail('memory', `RSS keeps growing: ${settled.rssKiB} KiB after warm-up, ${middle.rssKiB} KiB half way, ` +
                 `${last.rssKiB} KiB at the end`);
}
if (last.fds > settled.fds + kFdGrowthLimit) fail('file descriptors', `grew from ${settled.fds} to ${last.fds}`);

console.log(`soak: ${clients} clients for ${seconds} s: ${requests} requests, ${failures.length} failed; ` +
            `RSS ${samples[0].rssKiB} KiB at start, ${settled.rssKiB} KiB after warm-up, ${middle.rssKiB} KiB half way, ` +
            `${last.rssKiB} KiB at the end; ` +
            `fds ${settled.fds} -> ${last.fds}; journal ${journalSize} bytes at the end; ` +
            `resumed scene ${resumed.text === live ? 'equals' : 'DIFFERS FROM'} the live one (${live.length} bytes)`);
for (const failure of failures.slice(0, 20)) console.log(`  ${failure}`);
fs.rmSync(stateDir, { recursive: true, force: true });
process.exit(failures.length === 0 ? 0 : 1);
