// SPDX-License-Identifier: GPL-3.0-or-later
// What every browser test shares: puppeteer-core and the programs it needs or a skip (exit 77,
// which CTest reports as skipped), waiting with a deadline, and named checks counted into the
// exit status.
import {spawn} from 'node:child_process';
import {existsSync} from 'node:fs';
import {join} from 'node:path';

export const kSkip = 77;

export function skip(why) {
  console.log(`SKIP: ${why}`);
  process.exit(kSkip);
}

// puppeteer-core, or a skip when tests/browser has no node_modules; then each of programs
// (paths, or [name, found] pairs) or a skip naming the first missing.
export async function loadPuppeteer(programs = ['/usr/bin/chromium']) {
  let puppeteer;
  try {
    puppeteer = (await import('puppeteer-core')).default;
  } catch (error) {
    skip('puppeteer-core is not installed (npm ci in tests/browser)');
  }
  for (const program of programs) {
    const [what, found] = Array.isArray(program) ? program : [program, existsSync(program)];
    if (!found) skip(`${what} is not installed`);
  }
  return puppeteer;
}

// The programs a test starts, each with what it writes (both streams) gathered in child.err.
export const children = [];
export function start(program, args, env = {}) {
  const child = spawn(program, args, {stdio: ['ignore', 'pipe', 'pipe'], env: {...process.env, ...env}});
  child.err = '';
  child.stdout.on('data', (chunk) => { child.err += chunk.toString(); });
  child.stderr.on('data', (chunk) => { child.err += chunk.toString(); });
  children.push(child);
  return child;
}

// Debian's Chromium, headless, quiet, with its profile in dir.
export function launchChromium(puppeteer, dir) {
  return puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${join(dir, 'profile')}`],
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, condition, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

let passed = 0;
let failed = 0;

export async function check(name, body) {
  try {
    await body();
    ++passed;
    console.log(`PASS: ${name}`);
  } catch (error) {
    fail(name, error);
  }
}

export function fail(name, error) {
  ++failed;
  console.log(`FAIL: ${name}: ${error.message}`);
}

export function expect(condition, text) { if (!condition) throw new Error(text); }

export function finish() {
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed === 0 ? 0 : 1);
}
