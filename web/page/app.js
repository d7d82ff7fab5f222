// SPDX-License-Identifier: GPL-3.0-or-later
// The bench page: every redraw arrives on /live as the state (text) and then the screen (PNG);
// the trend chart keeps the last hour; the controls appear only with the token in the address.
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

const token = TokenFromAddress();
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
  card.innerHTML = `<h3><span class="address"></span> <span class="name"></span></h3><dl></dl>`;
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

// ---- the trend chart ----

const charts = [];
const series = [[], [], [], []]; // per address: [t, f, Upp, Urms, Uavg] rows, null values for a break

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
        scales: {x: {type: 'linear', min: -60, max: 0, title: {display: true, text: 'minutes'}}},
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

function DrawCharts() {
  const now = Date.now();
  charts.forEach((chart, q) => {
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

function TrendFromState(state) {
  const now = Date.now();
  for (const scope of state.scopes) {
    if (!scope.present) continue;
    const v = scope.values;
    AddTrendRow(scope.address, [now, v.f_Hz, v.Upp_V, v.Urms_V, v.Uavg_V]);
  }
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

async function CheckCsv() {
  const abort = new AbortController();
  try {
    const response = await fetch('/log.csv', {signal: abort.signal, cache: 'no-store'});
    document.getElementById('csv-link').hidden = !response.ok;
  } catch (error) { /* no log */ }
  abort.abort();
}

window.zorvel = {Send, charts, series};
MakeCharts();
LoadTrend().then(DrawCharts);
setInterval(DrawCharts, 2000);
MakeControls();
CheckCsv();
Connect();
