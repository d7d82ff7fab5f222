// SPDX-License-Identifier: GPL-3.0-or-later
// The bench page: it comes with the screen and the state of the last redraw in it; every later
// redraw arrives on /live as the state (text, with the bench's time of the redraw) and then the
// screen (PNG); the trend chart keeps the last hour and its time axis spans what it has of it;
// the controls appear only with the token in the address.
// Below, the analysis of each present scope (/analysis.json?address=A) every two seconds, read-only.
// With ?broker=ws://HOST:PORT&prefix=PREFIX the page reads the bench's retained state and screen,
// its measurements and gaps from an MQTT broker over WebSocket instead, read-only.
'use strict';

const kColours = ['#ff0000', '#0000ff', '#008000', '#808080'];
const kTextNames = ['T', 'f', 'Uavg', 'Urms', 'Upp'];
const kQuantities = [
  {id: 'trend-f', key: 'f_Hz', title: 'f (Hz)', column: 1},
  {id: 'trend-upp', key: 'Upp_V', title: 'Upp (V)', column: 2},
  {id: 'trend-urms', key: 'Urms_V', title: 'Urms (V)', column: 3},
  {id: 'trend-uavg', key: 'Uavg_V', title: 'Uavg (V)', column: 4},
];
const kSpanMs = 3600 * 1000;
const kGapMs = 5000;   // points further apart than this are not joined
const kStepMs = 1000;  // at most one trend point per scope and second

function TokenFromAddress() {
  const fromQuery = new URLSearchParams(location.search).get('token');
  const fromFragment = new URLSearchParams(location.hash.replace(/^#/, '')).get('token');
  return fromQuery || fromFragment || '';
}

// The broker to read from, when the address names one; a prefix with a wildcard or an empty
// level names no bench.
function BrokerFromAddress() {
  const query = new URLSearchParams(location.search);
  const url = query.get('broker');
  if (url === null) return null;
  const prefix = (query.get('prefix') || '').replace(/\/+$/, '');
  let error = '';
  if (!/^wss?:\/\/[^/]/.test(url)) error = 'broker= wants ws://HOST:PORT or wss://HOST:PORT';
  else if (!prefix || /[+#]/.test(prefix) || prefix.split('/').includes('')) error = 'prefix= wants the bench\'s topic prefix, e.g. lab/bench1';
  return {url, prefix, error};
}

const broker = BrokerFromAddress();
const token = broker ? '' : TokenFromAddress();
const ratio = Math.min(4, Math.max(1, Math.round(window.devicePixelRatio || 1)));
const screen = document.getElementById('screen');
const statusLine = document.getElementById('status');
let lastState = null;
let shownUrl = null;
let socket = null;

// ---- the scopes' texts ----

function ScopeCard(address) {
  let card = document.querySelector(`.scope[data-address="${address}"]`);
  if (card) return card;
  card = document.createElement('article');
  card.className = 'scope';
  card.dataset.address = address;
  card.style.setProperty('--colour', kColours[address]);
  const rows = [['Time base', 'time-base'], ['Input range', 'input-range'], ['Trigger', 'trigger']]
    .concat(kTextNames.map((name, k) => [name, `text text-${k}`]));
  card.innerHTML = `<h3><span class="address"></span> <span class="name"></span> <span class="absent-note">absent</span></h3><dl></dl>`;
  card.querySelector('.address').textContent = `Scope ${address}`;
  const list = card.querySelector('dl');
  for (const [label, cls] of rows) {
    const dt = document.createElement('dt');
    dt.textContent = label;
    const dd = document.createElement('dd');
    dd.className = cls;
    list.append(dt, dd);
  }
  document.getElementById('scopes').append(card);
  return card;
}

function ShowState(state) {
  for (const scope of state.scopes) {
    const card = ScopeCard(scope.address);
    card.classList.toggle('absent', !scope.present);
    card.classList.toggle('selected', state.selected === scope.address);
    card.querySelector('.name').textContent = scope.name;
    card.querySelector('.time-base').textContent = scope.time_base;
    card.querySelector('.input-range').textContent = scope.input_range;
    card.querySelector('.trigger').textContent = scope.trigger;
    scope.texts.forEach((text, k) => { card.querySelector(`.text-${k}`).textContent = text; });
  }
  document.body.dataset.redraw = state.redraw;
  for (const button of document.querySelectorAll('#address-buttons button'))
    button.classList.toggle('down', Number(button.dataset.address) === state.selected);
}

// ---- the screen ----

function ShowScreen(blob, redraw) {
  const url = URL.createObjectURL(blob);
  screen.onload = () => {
    // Window pixels, whatever the picture's ratio: each is an N x N block on the screen.
    screen.style.width = `${screen.naturalWidth / Number(screen.dataset.ratio || 1)}px`;
  };
  screen.dataset.ratio = blob.ratio || 1;
  screen.src = url;
  screen.dataset.redraw = redraw;
  screen.shownBlob = blob; // what is on the screen, for saving or comparing
  if (shownUrl) URL.revokeObjectURL(shownUrl);
  shownUrl = url;
}

async function FetchSharpScreen(redraw) {
  try {
    const response = await fetch(`/screen.png?ratio=${ratio}`, {cache: 'no-store'});
    if (!response.ok || Number(response.headers.get('X-Redraw')) !== redraw) return;
    const blob = await response.blob();
    blob.ratio = ratio;
    if (lastState && lastState.redraw === redraw) ShowScreen(blob, redraw);
  } catch (error) { /* the next redraw tries again */ }
}

// The screen and the state the page came with; a screen that is not the bench's own (the page of
// a broker) is taken away.
function ShowFirstRedraw() {
  const embedded = document.getElementById('first-state');
  if (broker) {
    screen.removeAttribute('src');
    screen.dataset.redraw = 0;
    return;
  }
  const picture = /^data:image\/png;base64,([A-Za-z0-9+/=]+)$/.exec(screen.getAttribute('src') || '');
  if (picture) {
    const bytes = Uint8Array.from(atob(picture[1]), (c) => c.charCodeAt(0));
    screen.shownBlob = new Blob([bytes], {type: 'image/png'});
  }
  let state = null;
  try {
    state = JSON.parse(embedded.textContent);
  } catch (error) {
    return; // the page without its server's state
  }
  if (!state || !Array.isArray(state.scopes)) return;
  lastState = state;
  ShowState(state);
  if (Number.isFinite(state.time_ms)) HeardBenchTime(state.time_ms);
  if (ratio > 1 && state.redraw > 0) FetchSharpScreen(state.redraw);
}

// ---- the trend chart ----

const charts = [];
const series = [[], [], [], []]; // per address: [t, f, Upp, Urms, Uavg] rows, null values for a break
// The bench's clock less the browser's, from the newest time the bench sent: every point and the
// chart's "now" are on the bench's clock, as /trend.json's points are, whatever the browser's says.
let benchClockOffset = 0;

function BenchNow() { return Date.now() + benchClockOffset; }
function HeardBenchTime(time) { benchClockOffset = time - Date.now(); }

function MakeCharts() {
  if (typeof Chart === 'undefined') return;
  for (const quantity of kQuantities) {
    const canvas = document.getElementById(quantity.id);
    charts.push(new Chart(canvas, {
      type: 'line',
      data: {datasets: kColours.map((colour, address) => ({
        label: `Scope ${address}`, data: [], borderColor: colour, backgroundColor: colour,
        borderWidth: 1.5, pointRadius: 0, spanGaps: false, parsing: false}))},
      options: {
        animation: false, maintainAspectRatio: false, normalized: true,
        plugins: {title: {display: true, text: quantity.title}, legend: {labels: {boxWidth: 12}}},
        scales: {x: {type: 'linear', min: -1, max: 0, title: {display: true, text: 'minutes'}}},
      },
    }));
  }
}

function AddTrendRow(address, row) {
  const rows = series[address];
  const last = rows[rows.length - 1];
  if (last && last[1] !== null && Math.floor(last[0] / kStepMs) === Math.floor(row[0] / kStepMs))
    rows[rows.length - 1] = row;
  else
    rows.push(row);
  while (rows.length && rows[0][0] < row[0] - kSpanMs) rows.shift();
}

// Whole minutes back to the oldest point, at least one, at most the hour kept.
function SpanMinutes(now) {
  let oldest = now;
  for (const rows of series) if (rows.length) oldest = Math.min(oldest, rows[0][0]);
  return Math.min(kSpanMs / 60000, Math.max(1, Math.ceil((now - oldest) / 60000)));
}

function DrawCharts() {
  const now = BenchNow();
  const span = SpanMinutes(now);
  document.getElementById('trend-title').textContent =
    span * 60000 >= kSpanMs ? 'Last hour' : `Last ${span} minute${span === 1 ? '' : 's'}`;
  charts.forEach((chart, q) => {
    chart.options.scales.x.min = -span;
    const column = kQuantities[q].column;
    chart.data.datasets.forEach((dataset, address) => {
      const points = [];
      let previous = null;
      for (const row of series[address]) {
        const minutes = (row[0] - now) / 60000;
        // A lost port, a silent scope or a "?" leaves a break in the line.
        if (previous !== null && row[0] - previous > kGapMs) points.push({x: minutes, y: null});
        points.push({x: minutes, y: row[column]});
        previous = row[0];
      }
      dataset.data = points;
      dataset.hidden = points.length === 0;
    });
    chart.update('none');
  });
}

async function LoadTrend() {
  try {
    const response = await fetch('/trend.json', {cache: 'no-store'});
    const trend = await response.json();
    trend.scopes.forEach((rows, address) => { for (const row of rows) AddTrendRow(address, row); });
  } catch (error) { /* the live points still come */ }
}

// The state on /live carries the bench's time of its redraw.
function TrendFromState(state) {
  if (Number.isFinite(state.time_ms)) HeardBenchTime(state.time_ms);
  const time = Number.isFinite(state.time_ms) ? state.time_ms : BenchNow();
  for (const scope of state.scopes) {
    if (!scope.present) continue;
    const v = scope.values;
    AddTrendRow(scope.address, [time, v.f_Hz, v.Upp_V, v.Urms_V, v.Uavg_V]);
  }
}

// ---- the analysis ----

// The rows of /analysis.json?address=A as the page shows them: the JSON key, the label and how the
// value reads ('%' a fraction shown in per cent, '' a plain ratio).
const kAnalysisRows = [
  ['min_V', 'Minimum', 'V'], ['max_V', 'Maximum', 'V'], ['top_V', 'Top', 'V'], ['base_V', 'Base', 'V'],
  ['amplitude_V', 'Amplitude', 'V'], ['width_pos_s', 'Positive width', 's'], ['width_neg_s', 'Negative width', 's'],
  ['duty', 'Duty cycle', '%'], ['rise_s', 'Rise time', 's'], ['fall_s', 'Fall time', 's'],
  ['overshoot', 'Overshoot', '%'], ['preshoot', 'Preshoot', '%'], ['ac_rms_V', 'AC RMS', 'V'],
  ['crest', 'Crest factor', ''], ['level_dBV', 'Level', 'dBV'],
  ['peak_Hz', 'Spectrum peak', 'Hz'], ['peak_dBV', 'Peak level', 'dBV'], ['thd', 'THD', '%'],
];
const kSpectrumKeys = new Set(['peak_Hz', 'peak_dBV', 'thd']);
const kAnalysisEveryMs = 2000;
const kPrefixes = [[1e6, 'M'], [1e3, 'k'], [1, ''], [1e-3, 'm'], [1e-6, 'u']];

// Three significant digits with an SI prefix, as the window writes them: 3.41ms, 293Hz, -1.50V.
function FormatSi(value, unit) {
  if (value === 0) return `0${unit}`;
  const magnitude = Math.abs(value);
  let [factor, prefix] = kPrefixes[kPrefixes.length - 1];
  for (const [f, p] of kPrefixes) {
    if (magnitude >= f * 0.9995) { factor = f; prefix = p; break; }
  }
  return `${(value / factor).toPrecision(3)}${prefix}${unit}`;
}

function FormatAnalysisValue(value, unit) {
  if (unit === '%') return `${(value * 100).toFixed(1)} %`;
  if (unit === '') return value.toFixed(2);
  if (unit === 'dBV') return `${value.toFixed(1)} dBV`;
  return FormatSi(value, unit);
}

function AnalysisCard(address) {
  let card = document.querySelector(`.analysis-card[data-address="${address}"]`);
  if (card) return card;
  card = document.createElement('article');
  card.className = 'analysis-card';
  card.dataset.address = address;
  card.style.setProperty('--colour', kColours[address]);
  card.innerHTML = '<h3></h3><div class="analysis-body"><table><tbody></tbody></table>' +
    '<div class="spectrum"><canvas></canvas></div></div><p class="analysis-error"></p>';
  const body = card.querySelector('tbody');
  for (const [key, label] of kAnalysisRows) {
    const row = document.createElement('tr');
    row.dataset.key = key;
    row.innerHTML = '<th></th><td class="value"></td>';
    row.querySelector('th').textContent = label;
    body.append(row);
  }
  if (typeof Chart !== 'undefined') {
    card.chart = new Chart(card.querySelector('canvas'), {
      type: 'line',
      data: {datasets: [{data: [], borderColor: kColours[address], backgroundColor: kColours[address],
        borderWidth: 1.5, pointRadius: 0, parsing: false}]},
      options: {
        animation: false, maintainAspectRatio: false, normalized: true,
        plugins: {legend: {display: false}, title: {display: true, text: 'Spectrum'}},
        scales: {x: {type: 'linear', min: 0, title: {display: true, text: 'frequency'},
          ticks: {callback: (value) => FormatSi(value, 'Hz'), maxRotation: 0}},
          y: {title: {display: true, text: 'dBV'}}},
      },
    });
  }
  const cards = document.getElementById('analysis');
  const after = [...cards.children].find((other) => Number(other.dataset.address) > address);
  cards.insertBefore(card, after || null);
  return card;
}

// One entry of /analysis.json: its values, each absent one with its reason, and its spectrum.
function ShowAnalysis(card, entry) {
  card.querySelector('h3').textContent = `Scope ${card.dataset.address} ${entry.name || ''}`;
  card.querySelector('.analysis-error').textContent = '';
  const spectrum = entry.spectrum || {};
  for (const [key, , unit] of kAnalysisRows) {
    const cell = card.querySelector(`tr[data-key="${key}"] .value`);
    const value = kSpectrumKeys.has(key) ? spectrum[key] : (entry.values || {})[key];
    const reason = (entry.absent || {})[key];
    cell.classList.toggle('absent', !Number.isFinite(value));
    if (Number.isFinite(value)) {
      cell.textContent = FormatAnalysisValue(value, unit);
      cell.dataset.value = String(value);
    } else {
      cell.textContent = reason || 'absent';
      delete cell.dataset.value;
    }
  }
  if (!card.chart) return;
  // The spectrum up to the Nyquist frequency: every bin where the entry carries them, else the
  // peak as one line from the floor of the chart.
  const nyquist = entry.sample_interval_s > 0 ? 0.5 / entry.sample_interval_s : undefined;
  const levels = Array.isArray(spectrum.dBV) ? spectrum.dBV : null;
  let points = [];
  if (levels && spectrum.bin_Hz > 0) {
    points = levels.map((level, k) => ({x: k * spectrum.bin_Hz, y: level}));
  } else if (Number.isFinite(spectrum.peak_Hz) && Number.isFinite(spectrum.peak_dBV)) {
    points = [{x: spectrum.peak_Hz, y: spectrum.peak_dBV - 60}, {x: spectrum.peak_Hz, y: spectrum.peak_dBV}];
  }
  const chart = card.chart;
  chart.data.datasets[0].data = points;
  chart.data.datasets[0].pointRadius = levels ? 0 : 3;
  chart.options.scales.x.max = nyquist;
  chart.options.plugins.title.text = Number.isFinite(spectrum.peak_Hz)
    ? `Spectrum (${spectrum.window}): peak ${FormatSi(spectrum.peak_Hz, 'Hz')} at ${spectrum.peak_dBV.toFixed(1)} dBV`
    : `Spectrum (${spectrum.window || ''})`;
  chart.update('none');
}

async function FetchAnalysis(address) {
  const card = AnalysisCard(address);
  try {
    const response = await fetch(`/analysis.json?address=${address}`, {cache: 'no-store'});
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    const json = await response.json();
    const entry = Array.isArray(json.records) ? json.records[0] : json;
    if (!entry) throw new Error('no record');
    ShowAnalysis(card, entry);
    card.dataset.shown = String(Number(card.dataset.shown || 0) + 1);
  } catch (error) {
    card.querySelector('.analysis-error').textContent = `no analysis: ${error.message}`;
  }
}

let analysisBusy = null;
let analysisTimer = null;

// The analysis of every present scope, fetched again while the last fetch is not pending; the
// cards of scopes gone are hidden.
function RefreshAnalysis() {
  if (analysisBusy) return analysisBusy;
  if (!lastState) return Promise.resolve();
  const present = lastState.scopes.filter((scope) => scope.present).map((scope) => scope.address);
  for (const card of document.querySelectorAll('.analysis-card'))
    card.hidden = !present.includes(Number(card.dataset.address));
  document.getElementById('analysis-section').hidden = present.length === 0;
  analysisBusy = Promise.all(present.map(FetchAnalysis)).finally(() => { analysisBusy = null; });
  return analysisBusy;
}

function StartAnalysis() {
  RefreshAnalysis();
  analysisTimer = setInterval(RefreshAnalysis, kAnalysisEveryMs);
}

// Holds the cards as they are (tests compare them with what the server sent).
function StopAnalysis() {
  clearInterval(analysisTimer);
  return analysisBusy || Promise.resolve();
}

// ---- the controls ----

function Send(message) {
  if (socket && socket.readyState === WebSocket.OPEN)
    socket.send(JSON.stringify(Object.assign({token}, message)));
}

function Button(label, title, onClick) {
  const button = document.createElement('button');
  button.type = 'button';
  button.textContent = label;
  button.title = title;
  button.addEventListener('click', onClick);
  return button;
}

async function MakeControls() {
  if (!token) return;
  const controls = await (await fetch('/controls.json', {cache: 'no-store'})).json();
  const addresses = document.getElementById('address-buttons');
  for (let address = 0; address < controls.addresses; ++address) {
    const button = Button(String(address), `scope ${address}`, () => Send({select: address}));
    button.dataset.address = address;
    addresses.append(button);
  }
  for (const [rowId, buttons] of [['keys', controls.keys], ['side-buttons', controls.panel]]) {
    for (const entry of buttons) {
      const button = Button(entry.label, entry.title, () => Send({command: entry.command}));
      button.dataset.command = entry.command;
      document.getElementById(rowId).append(button);
    }
  }
  const menus = document.getElementById('menus');
  for (const menu of controls.menus) {
    const label = document.createElement('label');
    label.textContent = `${menu.name} `;
    const select = document.createElement('select');
    select.append(new Option('choose…', ''));
    for (const entry of menu.entries) select.append(new Option(entry.label, entry.command));
    select.addEventListener('change', () => {
      if (select.value !== '') Send({command: Number(select.value)});
      select.value = '';
    });
    label.append(select);
    menus.append(label);
  }
  document.getElementById('controls').hidden = false;
}

function ShowAnswer(answer) {
  const line = document.getElementById('control-answer');
  line.textContent = answer.ok ? 'sent' : `refused: ${answer.error}`;
  line.classList.toggle('refused', !answer.ok);
  document.body.dataset.lastAnswer = JSON.stringify(answer);
}

// ---- the connection ----

function Connect() {
  socket = new WebSocket(`${location.protocol === 'https:' ? 'wss' : 'ws'}://${location.host}/live`);
  socket.binaryType = 'blob';
  socket.onopen = () => { statusLine.textContent = 'live'; statusLine.className = 'status live'; };
  socket.onmessage = (event) => {
    if (typeof event.data !== 'string') {
      if (!lastState) return;
      ShowScreen(event.data, lastState.redraw);
      if (ratio > 1) FetchSharpScreen(lastState.redraw);
      return;
    }
    const message = JSON.parse(event.data);
    if ('ok' in message) { ShowAnswer(message); return; }
    lastState = message;
    ShowState(message);
    TrendFromState(message);
  };
  socket.onclose = () => {
    statusLine.textContent = 'connection lost; trying again';
    statusLine.className = 'status lost';
    setTimeout(Connect, 2000);
  };
}

// ---- the broker ----

// The bench's topics under the prefix: the retained state and screen, its status, its
// measurements for the trend and its gaps as breaks.
function BrokerTopics(prefix) {
  return {state: `${prefix}/state`, screen: `${prefix}/screen`, status: `${prefix}/status`,
    gap: `${prefix}/gap`, measurement: `${prefix}/scope/+/measurement`};
}

function SayStatus(text, cls) {
  statusLine.textContent = text;
  statusLine.className = `status ${cls}`;
}

function OnBrokerMessage(topics, topic, payload) {
  if (topic === topics.screen) {
    ShowScreen(new Blob([payload], {type: 'image/png'}), lastState ? lastState.redraw : 0);
    return;
  }
  if (topic === topics.status) {
    const online = new TextDecoder().decode(payload) === 'online';
    document.body.dataset.benchStatus = online ? 'online' : 'offline';
    SayStatus(online ? 'live through the broker' : 'the bench is offline: its last screen', online ? 'live' : 'lost');
    return;
  }
  let message;
  try {
    message = JSON.parse(new TextDecoder().decode(payload));
  } catch (error) {
    return; // not the bench's
  }
  if (topic === topics.state) {
    if (!message || !Array.isArray(message.scopes)) return;
    lastState = message;
    ShowState(message);
  } else if (topic === topics.gap) {
    const time = Date.parse(message.time_utc);
    if (!Number.isFinite(time)) return;
    HeardBenchTime(time);
    for (let address = 0; address < series.length; ++address) AddTrendRow(address, [time, null, null, null, null]);
  } else if (topic.endsWith('/measurement')) {
    const address = message.address;
    const time = Date.parse(message.time_utc);
    if (!Number.isInteger(address) || address < 0 || address >= series.length || !Number.isFinite(time)) return;
    HeardBenchTime(time);
    AddTrendRow(address, [time, message.f_Hz, message.Upp_V, message.Urms_V, message.Uavg_V]);
  }
}

function ConnectBroker() {
  if (typeof mqtt === 'undefined') {
    SayStatus('this page has no MQTT client (mqtt.min.js was not built in)', 'lost');
    return;
  }
  const topics = BrokerTopics(broker.prefix);
  const client = mqtt.connect(broker.url, {
    clientId: `zorvel-viewer-${Math.random().toString(16).slice(2, 10)}`,
    clean: true, protocolVersion: 4, reconnectPeriod: 2000, connectTimeout: 10000, keepalive: 60,
  });
  client.on('connect', () => {
    SayStatus('live through the broker', 'live');
    client.subscribe(Object.values(topics), {qos: 0}, (error) => {
      if (error) SayStatus(`the broker refused the subscription: ${error.message}`, 'lost');
    });
  });
  client.on('message', (topic, payload) => OnBrokerMessage(topics, topic, payload));
  client.on('reconnect', () => SayStatus('broker connection lost; trying again', 'lost'));
  client.on('error', (error) => SayStatus(`broker: ${error.message}`, 'lost'));
  window.zorvel.broker = client;
}

// The MQTT client is loaded only by a page that reads a broker.
function StartBroker() {
  document.body.dataset.mode = 'broker';
  for (const id of ['signals-link', 'csv-link', 'analysis-section']) document.getElementById(id).hidden = true;
  if (broker.error) {
    SayStatus(broker.error, 'lost');
    return;
  }
  SayStatus(`connecting to ${broker.url}…`, '');
  const script = document.createElement('script');
  script.src = '/mqtt.min.js';
  script.onload = ConnectBroker;
  script.onerror = () => SayStatus('this page has no MQTT client (mqtt.min.js was not built in)', 'lost');
  document.head.append(script);
}

async function CheckCsv() {
  const abort = new AbortController();
  try {
    const response = await fetch('/log.csv', {signal: abort.signal, cache: 'no-store'});
    document.getElementById('csv-link').hidden = !response.ok;
  } catch (error) { /* no log */ }
  abort.abort();
}

window.zorvel = {Send, charts, series, BenchNow, RefreshAnalysis, StopAnalysis, FormatSi};
ShowFirstRedraw();
MakeCharts();
setInterval(DrawCharts, 2000);
if (broker) {
  StartBroker();
} else {
  LoadTrend().then(DrawCharts);
  StartAnalysis();
  MakeControls();
  CheckCsv();
  Connect();
}
