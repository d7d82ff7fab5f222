// SPDX-License-Identifier: GPL-3.0-or-later
// The page through a broker in Debian's headless Chromium: mosquitto runs the lab configuration
// of docs/ (a TCP and a WebSocket listener, benches log in, viewers read anonymously),
// zorvel-log --demo publishes to it with --mqtt-screen and serves the page; the page opened with
// ?broker=ws://...&prefix=lab/bench1 talks to the broker only, shows the screen and the texts of
// the bench's matching redraw, draws the trend from the measurement messages, shows no keys even
// with the token in the address, and reads "offline" once the logger is killed.
// Usage: node broker_page.mjs ZORVEL_LOG LAB_CONF LAB_ACL
import {spawnSync} from 'node:child_process';
import {copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync} from 'node:fs';
import {connect, createServer} from 'node:net';
import {tmpdir, userInfo} from 'node:os';
import {join} from 'node:path';
import {check, children, expect, fail, finish, launchChromium, loadPuppeteer, sleep, start, waitFor} from './harness.mjs';

const [logTool, labConf, labAcl] = process.argv.slice(2);
const mosquitto = ['/usr/sbin/mosquitto', '/usr/bin/mosquitto'].find((path) => existsSync(path));
const puppeteer = await loadPuppeteer([['/usr/bin/chromium', existsSync('/usr/bin/chromium')], ['mosquitto', mosquitto],
  ['mosquitto_passwd', existsSync('/usr/bin/mosquitto_passwd')]]);


// A port of 127.0.0.1 that nothing listens on now.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// Whether something listens on the port of 127.0.0.1.
function accepts(port) {
  return new Promise((resolve) => {
    const socket = connect({host: '127.0.0.1', port});
    socket.on('connect', () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

const dir = mkdtempSync(join(tmpdir(), 'zorvel-broker-page-'));

// The lab's configuration as it stands in docs/, its ports and files moved into the test's folder.
function labConfiguration(port, wsPort) {
  let conf = readFileSync(labConf, 'utf8');
  const replacements = [
    ['listener 1883', `listener ${port} 127.0.0.1`],
    ['listener 9001', `listener ${wsPort} 127.0.0.1`],
    ['/etc/mosquitto/lab.passwd', join(dir, 'lab.passwd')],
    ['/etc/mosquitto/lab.acl', join(dir, 'lab.acl')],
    ['/var/lib/mosquitto/', `${dir}/`],
  ];
  for (const [from, to] of replacements) {
    if (!conf.includes(from)) throw new Error(`${labConf} no longer holds "${from}"`);
    conf = conf.replaceAll(from, to);
  }
  // Started as root, the broker would become the user "mosquitto", who cannot read the folder.
  return `${conf}\nuser ${userInfo().username}\nlog_dest stdout\n`;
}

let browser;
let log;
try {
  const port = await freePort();
  const wsPort = await freePort();
  copyFileSync(labAcl, join(dir, 'lab.acl'));
  const passwd = spawnSync('mosquitto_passwd', ['-c', '-b', join(dir, 'lab.passwd'), 'bench1', 'bench-pw'], {encoding: 'utf8'});
  if (passwd.status !== 0) throw new Error(`mosquitto_passwd: ${passwd.stderr}`);
  writeFileSync(join(dir, 'mosquitto.conf'), labConfiguration(port, wsPort));
  const broker = start(mosquitto, ['-c', join(dir, 'mosquitto.conf')]);
  await waitFor('the broker\'s listeners', async () => {
    if (broker.exitCode !== null) throw new Error(`mosquitto ended: ${broker.err}`);
    return await accepts(port) && await accepts(wsPort);
  });

  log = start(logTool, ['--demo', '--mqtt', `mqtt://bench1@127.0.0.1:${port}/lab/bench1`, '--mqtt-screen',
    '--serve', '127.0.0.1:0', '--quiet'], {ZORVEL_MQTT_PASSWORD: 'bench-pw'});
  const viewing = await waitFor('the viewing address', () => (log.err.match(/viewing: (http:\S+)/) || [])[1]);
  const token = await waitFor('the control token', () => (log.err.match(/control: http:\S+#token=([0-9a-f]{32})/) || [])[1]);
  const brokerUrl = `ws://127.0.0.1:${wsPort}`;

  browser = await launchChromium(puppeteer, dir);

  // A page with the WebSockets it opens recorded.
  async function openPage(address) {
    const page = await browser.newPage();
    page.sockets = [];
    page.errors = [];
    const cdp = await page.createCDPSession();
    await cdp.send('Network.enable');
    cdp.on('Network.webSocketCreated', (event) => page.sockets.push(event.url));
    page.on('pageerror', (error) => page.errors.push(error.message));
    // A resource the page could not load, by its address (a browser's own favicon request aside).
    page.on('response', (response) => {
      if (response.status() >= 400 && !response.url().endsWith('/favicon.ico'))
        page.errors.push(`${response.status()} for ${response.url()}`);
    });
    page.on('console', (message) => {
      if (message.type() === 'error' && !/Failed to load resource/.test(message.text())) page.errors.push(message.text());
    });
    await page.setViewport({width: 1280, height: 1000, deviceScaleFactor: 1});
    await page.goto(address);
    return page;
  }

  // The token in the address too: a page reading a broker never shows the keys.
  const viewer = await openPage(`${viewing}?broker=${encodeURIComponent(brokerUrl)}&prefix=lab/bench1#token=${token}`);
  await waitFor('two redraws through the broker', () => viewer.evaluate(() =>
    Number(document.getElementById('screen').dataset.redraw) >= 2 && Number(document.body.dataset.redraw) >= 2));

  await check('the screen shown is the bench\'s /screen.png of the same redraw', async () => {
    const same = await waitFor('a redraw seen by both', () => viewer.evaluate(async () => {
      const image = document.getElementById('screen');
      const redraw = image.dataset.redraw;
      const shown = new Uint8Array(await image.shownBlob.arrayBuffer());
      const response = await fetch('/screen.png', {cache: 'no-store'});
      const served = new Uint8Array(await response.arrayBuffer());
      if (response.headers.get('X-Redraw') !== redraw || image.dataset.redraw !== redraw) return null;
      return {equal: shown.length === served.length && shown.every((b, i) => b === served[i]), size: shown.length,
        width: image.naturalWidth, redraw};
    }), 30000);
    expect(same.equal, `the page shows ${same.size} bytes that differ from /screen.png of redraw ${same.redraw}`);
    expect(same.width > 0, 'the image has no width');
  });

  await check('the texts shown are those of the bench\'s state.json', async () => {
    const result = await waitFor('a redraw seen by both', () => viewer.evaluate(async () => {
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
    }), 30000);
    expect(result.shown.length === 4, `${result.shown.length} scope cards`);
    for (const scope of result.state.scopes) {
      const card = result.shown.find((c) => c.address === scope.address);
      for (const key of ['name', 'time_base', 'input_range', 'trigger'])
        expect(card[key] === scope[key], `scope ${scope.address} ${key}: "${card[key]}" != "${scope[key]}"`);
      expect(JSON.stringify(card.texts) === JSON.stringify(scope.texts), `scope ${scope.address} texts differ`);
    }
    const present = result.state.scopes.filter((s) => s.present).map((s) => s.address);
    expect(JSON.stringify(present) === '[0,1,3]', `present scopes ${present}`);
  });

  await check('the trend chart has points from the measurement messages', async () => {
    await waitFor('points in the f chart', () => viewer.evaluate(() =>
      window.zorvel.charts.length === 4 &&
      window.zorvel.charts[0].data.datasets.filter((d) => d.data.some((p) => Number.isFinite(p.y))).length === 3), 15000);
  });

  await check('only the broker is asked: no /live, no keys, even with the token', async () => {
    const shown = await viewer.evaluate(() => ({
      hidden: document.getElementById('controls').hidden,
      buttons: document.querySelectorAll('button').length,
      links: [...document.querySelectorAll('nav a')].filter((a) => !a.hidden).length,
      status: document.getElementById('status').textContent,
      bench: document.body.dataset.benchStatus,
    }));
    expect(shown.hidden && shown.buttons === 0, `controls shown: ${JSON.stringify(shown)}`);
    expect(shown.links === 0, 'the bench\'s download links are shown');
    expect(shown.bench === 'online' && shown.status === 'live through the broker', `status ${JSON.stringify(shown)}`);
    expect(viewer.sockets.length >= 1 && viewer.sockets.every((url) => url.startsWith(brokerUrl)),
      `WebSockets opened: ${viewer.sockets.join(', ')}`);
    expect(viewer.errors.length === 0, `page errors: ${viewer.errors.join('; ')}`);
  });

  await check('a prefix with a wildcard is refused and nothing is opened', async () => {
    const page = await openPage(`${viewing}?broker=${encodeURIComponent(brokerUrl)}&prefix=lab/%23`);
    const status = await waitFor('the status line', () => page.evaluate(() =>
      document.body.dataset.mode === 'broker' && document.getElementById('status').textContent));
    await sleep(500);
    expect(/prefix=/.test(status), `status "${status}"`);
    expect(page.sockets.length === 0, `WebSockets opened: ${page.sockets.join(', ')}`);
    await page.close();
  });

  await check('a killed bench reads offline (its last will)', async () => {
    log.kill('SIGKILL');
    // The broker notices after one and a half keepalive periods at the most; the socket closes at once here.
    await waitFor('offline', () => viewer.evaluate(() => document.body.dataset.benchStatus === 'offline'), 60000);
    const still = await viewer.evaluate(() => document.getElementById('screen').naturalWidth);
    expect(still > 0, 'the last screen is gone');
  });
} catch (error) {
  fail('setting up', error);
  if (log) console.log(log.err);
} finally {
  if (browser) await browser.close();
  for (const child of children) if (child.exitCode === null) child.kill('SIGTERM');
  await sleep(300);
  if (existsSync(dir) && statSync(dir).isDirectory()) rmSync(dir, {recursive: true, force: true});
}
finish();
