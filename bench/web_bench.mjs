// web_bench.mjs: the page's frame in headless chromium (WebGL 2 on
// SwiftShader, as the browser tests run it): frames of 640x480 drawn and
// read back by the test hook (window.corvelleTest.framesOf, the frames not
// kept), the scope on by key 6 at frame 0. Prints one line: frames per
// second, CPU milliseconds a frame of the browser's processes, and of its
// GPU process alone, each the steady state of two runs (S and 5 S seconds)
// and the median of RUNS.
//   node web_bench.mjs URL WAV SECONDS RUNS   (puppeteer-core from web/node_modules)
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const puppeteer = createRequire(path.join(here, '../web/package.json'))('puppeteer-core');
const [url, wav, seconds, runs] = [process.argv[2], process.argv[3], Number(process.argv[4]), Number(process.argv[5])];
const kFps = 30;
const kTicks = 100; // the kernel's clock ticks a second in /proc/PID/stat (USER_HZ)

// CPU seconds of the process `root` and every process under it (their own
// and their waited-for children's): { all, gpu } (gpu: the GPU process's,
// where SwiftShader draws).
function treeCpu(root) {
  const parents = new Map();
  const cpu = new Map();
  const gpuProcesses = new Set();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue; // ended meanwhile
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parents.set(Number(name), Number(fields[1]));
    try {
      if (fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').includes('--type=gpu-process')) gpuProcesses.add(Number(name));
    } catch {
      // ended meanwhile: its time is its parent's now
    }
    cpu.set(Number(name), (Number(fields[11]) + Number(fields[12]) + Number(fields[13]) + Number(fields[14])) / kTicks);
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p)) if (p === root) return true;
    return false;
  };
  const total = { all: 0, gpu: 0 };
  for (const [pid, seconds] of cpu) {
    if (!inTree(pid)) continue;
    total.all += seconds;
    if (gpuProcesses.has(pid)) total.gpu += seconds;
  }
  return total;
}

// Wall and CPU seconds of `frames` frames drawn by the page.
async function timedRun(page, pid, frames) {
  const cpu = treeCpu(pid);
  const started = performance.now();
  await page.evaluate((options) => window.corvelleTest.framesOf(options),
    { wav, width: 640, height: 480, fps: kFps, frames, keys: { 0: [0x36] }, keep: false });
  const after = treeCpu(pid);
  return { wall: (performance.now() - started) / 1000, cpu: after.all - cpu.all, gpu: after.gpu - cpu.gpu };
}

const median = (values) => values.sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

const browser = await puppeteer.launch({
  executablePath: process.env.CORVELLE_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--mute-audio'],
});
try {
  const page = await browser.newPage();
  // the test hook (web/tests/test_hook.js, copied beside the site) loaded as a module of the page
  await page.evaluateOnNewDocument(() => document.addEventListener('DOMContentLoaded', () => {
    const hook = document.createElement('script');
    hook.type = 'module';
    hook.src = 'test_hook.js';
    document.head.append(hook);
  }));
  await page.goto(url);
  await page.waitForSelector('body[data-ready="1"][data-hook="1"]', { timeout: 30000 });
  const pid = browser.process().pid;
  await timedRun(page, pid, kFps); // shaders compiled, caches warm
  const [fps, ms, gpuMs] = [[], [], []];
  for (let r = 0; r < runs; ++r) {
    const short = await timedRun(page, pid, seconds * kFps);
    const long = await timedRun(page, pid, 5 * seconds * kFps);
    const frames = 4 * seconds * kFps;
    fps.push(frames / (long.wall - short.wall));
    ms.push((1000 * (long.cpu - short.cpu)) / frames);
    gpuMs.push((1000 * (long.gpu - short.gpu)) / frames);
  }
  console.log(`${median(fps).toFixed(1)} ${median(ms).toFixed(2)} ${median(gpuMs).toFixed(2)}`);
} finally {
  await browser.close();
}
