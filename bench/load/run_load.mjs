// The HTTP load test: CLIENTS concurrent MCP clients (keep-alive, one
// connection each) call ping, tools/list and describe_scene, one method after
// the other for SECONDS each, first against one tesk-mcp, then against a
// minimal server on the official SDK that declares the same tools. Loopback
// only; every phase is bounded in time. Prints a table of throughput,
// latency and the CPU time each server spent per request, the servers' memory
// before and after, and fails when a request failed or tesk-mcp's memory grew.
//
//   node run_load.mjs TESK_MCP LOAD_CLIENT [SECONDS] [CLIENTS]
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [teskMcp, loadClient, secondsText = '10', clientsText = '8'] = process.argv.slice(2);
if (!teskMcp || !loadClient) {
  console.error('usage: node run_load.mjs TESK_MCP LOAD_CLIENT [SECONDS] [CLIENTS]');
  process.exit(2);
}
const seconds = Number(secondsText);
const clients = Number(clientsText);
const kMethods = ['ping', 'tools/list', 'describe_scene'];
const kWarmUpSeconds = 1;
const kStartTimeoutMs = 30000;
// More than this between the first and the last sample counts as growth: the
// allocator settles during the warm-up, and a leak of one small block per
// request would pass it within seconds at these rates.
const kRssGrowthLimitKiB = 16 * 1024;
const kClockTicksPerSecond = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout) || 100;
const here = path.dirname(fileURLToPath(import.meta.url));

// Starts a server and resolves with its endpoint URL, found in its output.
function startServer(command, args, stream, pattern) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const url = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${command}: no URL within ${kStartTimeoutMs} ms\n${output}`)),
                             kStartTimeoutMs);
    child[stream].on('data', (chunk) => {
      output += chunk;
      const found = pattern.exec(output);
      if (found) {
        clearTimeout(timer);
        resolve(found[1]);
      }
    });
    child.once('exit', (code) => reject(new Error(`${command} ended (${code}):\n${output}`)));
  });
  child.stdout.resume();
  child.stderr.resume();
  return url.then((endpoint) => ({ child, endpoint, port: new URL(endpoint).port }));
}

function stop(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null) return resolve();
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => { clearTimeout(timer); resolve(); });
    child.kill('SIGTERM');
  });
}

// The process's user and system CPU time so far, in microseconds. On a shared
// machine this is the fairer measure: throughput depends on what else runs.
function cpuMicros(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  const ticks = Number(fields[11]) + Number(fields[12]);  // utime and stime
  return (ticks * 1e6) / kClockTicksPerSecond;
}

function rssKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]);
}

async function rpc(endpoint, id, method, params) {
  const response = await fetch(endpoint, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
    body: JSON.stringify({ jsonrpc: '2.0', id, method, params }),
    signal: AbortSignal.timeout(10000),
  });
  const reply = await response.json();
  if (!reply.result) throw new Error(`${method}: ${JSON.stringify(reply)}`);
  return reply.result;
}

// tesk-mcp's catalogue and describe_scene reply, for the peer to serve.
async function catalogueOf(endpoint) {
  const { tools } = await rpc(endpoint, 1, 'tools/list');
  const describeScene = await rpc(endpoint, 2, 'tools/call', { name: 'describe_scene', arguments: {} });
  return { tools, replies: { describe_scene: describeScene } };
}

function runPhase(server, method, phaseSeconds) {
  const cpuBefore = cpuMicros(server.child.pid);
  const run = spawnSync(loadClient, [server.port, method, String(phaseSeconds), String(clients)],
                        { encoding: 'utf8', timeout: (phaseSeconds + 60) * 1000 });
  if (!run.stdout) throw new Error(`${loadClient} ${method}: ${run.stderr || run.error}`);
  const phase = JSON.parse(run.stdout);
  phase.cpu_us_per_request = (cpuMicros(server.child.pid) - cpuBefore) / Math.max(1, phase.requests);
  return phase;
}

function measure(server) {
  for (const method of kMethods) runPhase(server, method, kWarmUpSeconds);
  const rssBefore = rssKiB(server.child.pid);
  const phases = Object.fromEntries(kMethods.map((method) => [method, runPhase(server, method, seconds)]));
  return { phases, rssBefore, rssAfter: rssKiB(server.child.pid) };
}

const tesk = await startServer(teskMcp, ['--http', '127.0.0.1:0', '--log-level', 'warning', '--no-journal'], 'stderr',
                               /MCP endpoint: (http:\/\/\S+)/);
const catalogueFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'tesk-load-')), 'catalogue.json');
let results;
let peer;
try {
  const catalogue = await catalogueOf(tesk.endpoint);
  fs.writeFileSync(catalogueFile, JSON.stringify(catalogue));
  console.log(`tesk-mcp at ${tesk.endpoint}: ${catalogue.tools.length} tools; ${clients} clients, ` +
              `${seconds} s per method`);
  peer = await startServer(process.execPath, [path.join(here, 'sdk-server', 'server.mjs'), catalogueFile],
                           'stdout', /listening on (http:\/\/\S+)/);
  results = { tesk: measure(tesk), sdk: measure(peer) };
} finally {
  await stop(tesk.child);
  if (peer) await stop(peer.child);
  fs.rmSync(path.dirname(catalogueFile), { recursive: true, force: true });
}

const rows = [
  '| method | tesk-mcp req/s | p50 us | p99 us | CPU us/req | SDK server req/s | p50 us | p99 us | CPU us/req ' +
    '| throughput ratio | CPU ratio |',
  '|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|',
];
let failed = false;
for (const method of kMethods) {
  const ours = results.tesk.phases[method];
  const theirs = results.sdk.phases[method];
  for (const [server, phase] of [['tesk-mcp', ours], ['SDK server', theirs]]) {
    if (phase.failures > 0 || phase.requests === 0) {
      failed ||= server === 'tesk-mcp';
      console.log(`${server} ${method}: ${phase.failures} failed requests (${phase.first_failure})`);
    }
  }
  const ratio = ours.requests_per_second / theirs.requests_per_second;
  const cpuRatio = theirs.cpu_us_per_request / ours.cpu_us_per_request;
  const figures = (phase) => `${phase.requests_per_second.toFixed(0)} | ${phase.p50_us.toFixed(0)} | ` +
                             `${phase.p99_us.toFixed(0)} | ${phase.cpu_us_per_request.toFixed(0)}`;
  rows.push(`| ${method} | ${figures(ours)} | ${figures(theirs)} | ${ratio.toFixed(1)}x | ${cpuRatio.toFixed(1)}x |`);
}
console.log(rows.join('\n'));
const requests = kMethods.reduce((sum, method) => sum + results.tesk.phases[method].requests, 0);
const failures = kMethods.reduce((sum, method) => sum + results.tesk.phases[method].failures, 0);
const growth = results.tesk.rssAfter - results.tesk.rssBefore;
console.log(`tesk-mcp: ${requests} requests, ${failures} failed; RSS ${results.tesk.rssBefore} KiB before, ` +
            `${results.tesk.rssAfter} KiB after (${growth >= 0 ? '+' : ''}${growth} KiB)`);
console.log(`SDK server: RSS ${results.sdk.rssBefore} KiB before, ${results.sdk.rssAfter} KiB after`);
if (growth > kRssGrowthLimitKiB) {
  console.log(`tesk-mcp's memory grew by more than ${kRssGrowthLimitKiB} KiB under load`);
  failed = true;
}
process.exit(failed ? 1 : 0);
