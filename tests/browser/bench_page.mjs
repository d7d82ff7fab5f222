// SPDX-License-Identifier: GPL-3.0-or-later
// The bench page in Debian's headless Chromium against zorvel-log --serve and two simulated
// scopes: the screen shown is /screen.png of the same redraw, the texts are state.json's, the
// trend chart has points, its time axis as long as the data, absent scopes one line each, on the bench's clock even where the browser's is a day off, no keys and a refused forged message without the token, and with the
// token a click on AUTO scale puts 0xE6 on the line.
// Usage: node bench_page.mjs ZORVEL_LOG ZORVEL_SCOPE_SIM [SCREENSHOT.png]
import {existsSync, mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {check, children, expect, fail, finish, launchChromium, loadPuppeteer, sleep, start, waitFor} from './harness.mjs';

const [logTool, simulator, screenshotPath] = process.argv.slice(2);
const puppeteer = await loadPuppeteer();


const dir = mkdtempSync(join(tmpdir(), 'zorvel-page-'));
const link = join(dir, 'scope');

let browser;
try {
  const sim = start(simulator, ['--link', link, '--scope', '0:sine:440:8', '--scope', '1:square:250:5:1', '-v']);
  await waitFor('the simulated scopes', () => existsSync(link));
  const log = start(logTool, ['--port', link, '--serve', '127.0.0.1:0', '--quiet']);
  const viewing = await waitFor('the viewing address', () => (log.err.match(/viewing: (http:\S+)/) || [])[1]);
  const control = await waitFor('the control address', () => (log.err.match(/control: (http:\S+#token=[0-9a-f]{32})/) || [])[1]);
  const e6OnLine = () => /panel>[ 0-9a-f]* e6\b/.test(sim.err);

  browser = await launchChromium(puppeteer, dir);

  const viewer = await browser.newPage();
  await viewer.setViewport({width: 1280, height: 1000, deviceScaleFactor: 1});
  await viewer.goto(viewing);
  await waitFor('two redraws in the page', () => viewer.evaluate(() => Number(document.getElementById('screen').dataset.redraw) >= 2));

  await check('the screen shown is /screen.png of the same redraw', async () => {
    const same = await waitFor('a redraw seen twice', () => viewer.evaluate(async () => {
      const image = document.getElementById('screen');
      const redraw = image.dataset.redraw;
      const shown = new Uint8Array(await image.shownBlob.arrayBuffer());
      const response = await fetch('/screen.png', {cache: 'no-store'});
      const served = new Uint8Array(await response.arrayBuffer());
      if (response.headers.get('X-Redraw') !== redraw || image.dataset.redraw !== redraw) return null;
      return {equal: shown.length === served.length && shown.every((b, i) => b === served[i]), size: shown.length,
        width: image.naturalWidth};
    }));
    expect(same.equal, `the page shows ${same.size} bytes that differ from /screen.png`);
    expect(same.width > 0, 'the image has no width');
  });

  await check('the texts shown are those of state.json', async () => {
    const result = await waitFor('a redraw seen twice', () => viewer.evaluate(async () => {
      const redraw = document.body.dataset.redraw;
      const shown = [...document.querySelectorAll('.scope')].map((card) => ({
        address: Number(card.dataset.address),
        name: card.querySelector('.name').textContent,
        time_base: card.querySelector('.time-base').textContent,
        input_range: card.querySelector('.input-range').textContent,
        trigger: card.querySelector('.trigger').textContent,
        texts: [0, 1, 2, 3, 4].map((k) => card.querySelector(`.text-${k}`).textContent),
      }));
      const state = await (await fetch('/state.json', {cache: 'no-store'})).json();
      if (String(state.redraw) !== redraw || document.body.dataset.redraw !== redraw) return null;
      return {shown, state};
    }));
    expect(result.shown.length === 4, `${result.shown.length} scope cards`);
    for (const scope of result.state.scopes) {
      const card = result.shown.find((c) => c.address === scope.address);
      for (const key of ['name', 'time_base', 'input_range', 'trigger'])
        expect(card[key] === scope[key], `scope ${scope.address} ${key}: "${card[key]}" != "${scope[key]}"`);
      expect(JSON.stringify(card.texts) === JSON.stringify(scope.texts), `scope ${scope.address} texts differ`);
    }
    const present = result.state.scopes.filter((s) => s.present).map((s) => s.address);
    expect(JSON.stringify(present) === '[0,1]', `present scopes ${present}`);
    expect(result.state.scopes[0].texts[1].endsWith('Hz'), `f text "${result.state.scopes[0].texts[1]}"`);
  });

  await check('the trend chart has points', async () => {
    await waitFor('points in the f chart', () => viewer.evaluate(() =>
      window.zorvel.charts.length === 4 &&
      window.zorvel.charts[0].data.datasets.some((d) => d.data.some((p) => Number.isFinite(p.y)))), 15000);
  });

  await check('the time axis spans the minutes there are, not the hour', async () => {
    await sleep(2500); // the trend chart is drawn every 2 s
    const axis = await viewer.evaluate(() => ({
      mins: window.zorvel.charts.map((chart) => chart.options.scales.x.min),
      title: document.getElementById('trend-title').textContent,
    }));
    // The bench started moments ago: a minute or two of points.
    expect(axis.mins.every((min) => min >= -2 && min < 0), `axis from ${axis.mins.join(', ')} minutes`);
    expect(/^Last [12] minutes?$/.test(axis.title), `title "${axis.title}"`);
  });

  await check('an absent scope takes one line, a present one its block', async () => {
    const heights = await viewer.evaluate(() => Object.fromEntries([...document.querySelectorAll('.scope')].map((card) =>
      [card.dataset.address, {height: card.getBoundingClientRect().height, absent: card.classList.contains('absent'),
        line: parseFloat(getComputedStyle(card.querySelector('h3')).lineHeight) || 20}])));
    for (const address of ['0', '1'])
      expect(!heights[address].absent && heights[address].height > 100, `scope ${address}: ${JSON.stringify(heights[address])}`);
    for (const address of ['2', '3'])
      expect(heights[address].absent && heights[address].height < 2 * heights[address].line + 10,
        `scope ${address}: ${JSON.stringify(heights[address])}`);
  });

  await check('with the browser\'s clock a day ahead, the trend keeps the bench\'s', async () => {
    const skewed = await browser.newPage();
    await skewed.evaluateOnNewDocument(() => {
      const realNow = Date.now;
      Date.now = () => realNow() + 24 * 3600 * 1000;
    });
    await skewed.goto(viewing);
    await waitFor('two redraws in the skewed page', () => skewed.evaluate(() => Number(document.body.dataset.redraw) >= 2));
    await sleep(2500); // the trend chart is drawn every 2 s
    const seen = await skewed.evaluate(() => ({
      times: window.zorvel.series[0].map((row) => row[0]),
      benchNow: window.zorvel.BenchNow(),
      minutes: window.zorvel.charts[0].data.datasets[0].data.map((point) => point.x),
    }));
    await skewed.close();
    const now = Date.now(); // the bench runs on this machine's clock
    expect(seen.times.length >= 2, `${seen.times.length} points of scope 0`);
    const off = seen.times.filter((t) => t < now - 120000 || t > now + 1000);
    expect(off.length === 0, `points off the bench's clock by ${off.map((t) => t - now).join(', ')} ms`);
    expect(Math.abs(seen.benchNow - now) < 5000, `the chart's now is ${seen.benchNow - now} ms off the bench's`);
    expect(seen.minutes.length > 0 && seen.minutes.every((x) => x >= -60 && x <= 0.1),
      `points outside the last hour: ${seen.minutes.filter((x) => x < -60 || x > 0.1).slice(0, 5)}`);
  });

  await check('without the token no keys are shown and a forged message is refused', async () => {
    const keys = await viewer.evaluate(() => ({
      hidden: document.getElementById('controls').hidden,
      buttons: document.querySelectorAll('button[data-command], button[data-address]').length,
    }));
    expect(keys.hidden && keys.buttons === 0, `controls shown: ${JSON.stringify(keys)}`);
    const answer = await viewer.evaluate(() => new Promise((resolve) => {
      const socket = new WebSocket(`ws://${location.host}/live`);
      socket.onopen = () => socket.send(JSON.stringify({token: '0123456789abcdef0123456789abcdef', command: 230}));
      socket.onmessage = (event) => {
        if (typeof event.data !== 'string') return;
        const message = JSON.parse(event.data);
        if ('ok' in message) { socket.close(); resolve(message); }
      };
    }));
    expect(answer.ok === false && /token/.test(answer.error), `answer ${JSON.stringify(answer)}`);
    await sleep(1500); // several polling cycles: a byte let through would be on the line by now
    expect(!e6OnLine(), '0xE6 reached the line');
  });

  await check('with the token a click on AUTO scale puts 0xE6 on the line', async () => {
    const operator = await browser.newPage();
    await operator.setViewport({width: 1280, height: 1000, deviceScaleFactor: 1});
    await operator.goto(control);
    await operator.waitForSelector('button[data-command="230"]', {visible: true, timeout: 20000});
    await waitFor('a redraw', () => operator.evaluate(() => Number(document.getElementById('screen').dataset.redraw) >= 1));
    expect(!e6OnLine(), '0xE6 was on the line before the click');
    await operator.click('button[data-command="230"]');
    await waitFor('0xE6 on the line', () => e6OnLine(), 15000);
    const answer = await operator.evaluate(() => document.body.dataset.lastAnswer);
    expect(answer === '{"ok":true}', `answer ${answer}`);
    if (screenshotPath) {
      await sleep(2500); // the trend chart is drawn every 2 s
      await operator.screenshot({path: screenshotPath, fullPage: true});
    }
  });
} catch (error) {
  fail('setting up', error);
} finally {
  if (browser) await browser.close();
  for (const child of children) child.kill('SIGTERM');
  await sleep(300);
  rmSync(dir, {recursive: true, force: true});
}
finish();
