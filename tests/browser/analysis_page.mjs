// SPDX-License-Identifier: GPL-3.0-or-later
// The page's analysis section in Debian's headless Chromium against zorvel-log --demo --serve:
// one card per present scope, each row showing the number /analysis.json?address=A sent (its
// text that number with three significant digits) or the reason an absent value is absent, and
// the spectrum chart at the peak the JSON names.
// Usage: node analysis_page.mjs ZORVEL_LOG [SCREENSHOT.png]
import {mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {check, children, expect, fail, finish, launchChromium, loadPuppeteer, sleep, start, waitFor} from './harness.mjs';

const [logTool, screenshotPath] = process.argv.slice(2);
const puppeteer = await loadPuppeteer();


// The number a shown text stands for: "3.41ms" 0.00341, "25.0 %" 0.25, "-6.0 dBV" -6, "1.41" 1.41.
const kPrefix = {M: 1e6, k: 1e3, m: 1e-3, u: 1e-6};
function ReadShown(text, key) {
  if (text.endsWith(' %')) return Number(text.slice(0, -2)) / 100;
  if (text.endsWith(' dBV')) return Number(text.slice(0, -4));
  const match = /^(-?[0-9.]+)([Mkmu]?)(V|s|Hz)?$/.exec(text);
  if (!match) throw new Error(`${key}: "${text}" is no number`);
  return Number(match[1]) * (kPrefix[match[2]] || 1);
}
// How far a text may be from its number: half of its last digit.
function Tolerance(text, value) {
  if (text.endsWith(' %')) return 0.0005 + 1e-12;
  if (text.endsWith(' dBV')) return 0.05 + 1e-9;
  if (/^-?[0-9]+\.[0-9]{2}$/.test(text)) return 0.005 + 1e-12;
  return Math.abs(value) * 0.005 + 1e-15; // three significant digits
}

const dir = mkdtempSync(join(tmpdir(), 'zorvel-analysis-page-'));

let browser;
try {
  const log = start(logTool, ['--demo', '--serve', '127.0.0.1:0', '--quiet']);
  const viewing = await waitFor('the viewing address', () => (log.err.match(/viewing: (http:\S+)/) || [])[1]);
  const probe = await waitFor('an answer of /analysis.json', async () => {
    try {
      // An address out of range: 400 from the route, 404 where there is none.
      return await fetch(new URL('/analysis.json?address=9', viewing), {cache: 'no-store'});
    } catch (error) {
      return null;
    }
  });
  expect(probe.status === 400, `/analysis.json?address=9 answered ${probe.status}, not 400`);

  browser = await launchChromium(puppeteer, dir);
  const page = await browser.newPage();
  await page.setViewport({width: 1280, height: 1400, deviceScaleFactor: 1});
  await page.goto(viewing);
  // The demo's scopes sit at 0, 1 and 3.
  await waitFor('three analysis cards shown', () => page.evaluate(() =>
    [...document.querySelectorAll('.analysis-card')].filter((card) => !card.hidden && Number(card.dataset.shown) > 0)
      .length === 3), 30000);

  // The cards held still, then filled once more while the answers are taken off the wire.
  await page.evaluate(() => window.zorvel.StopAnalysis());
  const sent = new Map();
  const pending = [];
  page.on('response', (response) => {
    const url = new URL(response.url());
    if (url.pathname !== '/analysis.json') return;
    pending.push(response.text().then((text) => sent.set(Number(url.searchParams.get('address')), text)));
  });
  await page.evaluate(() => window.zorvel.RefreshAnalysis());
  await Promise.all(pending);
  const shown = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.analysis-card')]
    .filter((card) => !card.hidden)
    .map((card) => [card.dataset.address, {
      rows: [...card.querySelectorAll('tr')].map((row) => ({key: row.dataset.key,
        text: row.querySelector('.value').textContent, value: row.querySelector('.value').dataset.value})),
      peak: card.chart ? card.chart.data.datasets[0].data.map((point) => point.x) : null,
      nyquist: card.chart ? card.chart.options.scales.x.max : null,
    }])));

  await check('one card for each present scope, as /state.json has them', async () => {
    const state = await page.evaluate(async () => (await fetch('/state.json', {cache: 'no-store'})).json());
    const present = state.scopes.filter((scope) => scope.present).map((scope) => String(scope.address));
    expect(JSON.stringify(Object.keys(shown).sort()) === JSON.stringify(present), `cards ${Object.keys(shown)}, present ${present}`);
    expect(JSON.stringify([...sent.keys()].sort()) === JSON.stringify(present.map(Number)), `fetched ${[...sent.keys()]}`);
  });

  await check('every number shown is the one /analysis.json sent, every absent value its reason', async () => {
    let values = 0;
    for (const [address, card] of Object.entries(shown)) {
      const json = JSON.parse(sent.get(Number(address)));
      const entry = Array.isArray(json.records) ? json.records[0] : json;
      expect(entry && entry.values && entry.absent && entry.spectrum, `scope ${address}: entry ${sent.get(Number(address))}`);
      expect(card.rows.length === 18, `scope ${address}: ${card.rows.length} rows`);
      for (const row of card.rows) {
        const spectral = ['peak_Hz', 'peak_dBV', 'thd'].includes(row.key);
        const value = spectral ? entry.spectrum[row.key] : entry.values[row.key];
        if (value === undefined) {
          const reason = entry.absent[row.key];
          expect(typeof reason === 'string' && reason.length > 0, `scope ${address} ${row.key}: neither value nor reason`);
          expect(row.text === reason && row.value === undefined, `scope ${address} ${row.key}: "${row.text}" for reason "${reason}"`);
          continue;
        }
        ++values;
        expect(Number(row.value) === value, `scope ${address} ${row.key}: data ${row.value} != ${value}`);
        const read = ReadShown(row.text, row.key);
        expect(Math.abs(read - value) <= Tolerance(row.text, value),
          `scope ${address} ${row.key}: "${row.text}" does not read ${value}`);
      }
    }
    // The demo's waves are whole periods: nearly everything has a value.
    expect(values >= 3 * 12, `only ${values} values shown`);
  });

  await check('the spectrum chart stands at the peak, up to the Nyquist frequency', async () => {
    for (const [address, card] of Object.entries(shown)) {
      expect(card.peak !== null, `scope ${address}: no chart`);
      const entry = (() => { const json = JSON.parse(sent.get(Number(address))); return json.records ? json.records[0] : json; })();
      expect(Math.abs(card.nyquist - 0.5 / entry.sample_interval_s) < 1e-6 * card.nyquist, `scope ${address}: axis to ${card.nyquist}`);
      if (Array.isArray(entry.spectrum.dBV)) {
        expect(card.peak.length === entry.spectrum.dBV.length, `scope ${address}: ${card.peak.length} points`);
      } else {
        expect(card.peak.length === 2 && card.peak.every((x) => x === entry.spectrum.peak_Hz),
          `scope ${address}: chart at ${card.peak}, peak at ${entry.spectrum.peak_Hz}`);
      }
    }
  });

  if (screenshotPath) {
    await page.evaluate(() => document.getElementById('analysis-section').scrollIntoView());
    await (await page.$('#analysis-section')).screenshot({path: screenshotPath});
  }
} catch (error) {
  fail('setting up', error);
} finally {
  if (browser) await browser.close();
  for (const child of children) child.kill('SIGTERM');
  await sleep(300);
  rmSync(dir, {recursive: true, force: true});
}
finish();
