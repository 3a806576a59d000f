// PanelSquire viewer: the live panel and a recording, drawn on one colour scale.
'use strict';

const token = document.body.dataset.token;
const headers = { 'X-PanelSquire-Token': token };
const $ = (id) => document.getElementById(id);

// Everything the page shows, readable by scripts (and the browser tests) as window.panelViewer.
const viewer = {
  scale: { low: 0, high: 1, diverging: false },
  live: { frame: null, drawn: 0, drawnPerSecond: 0, error: '' },
  recording: { id: null, summary: null, times: null, index: 0, frame: null, values: null,
               view: 'frame', gapMarks: [], plot: null, plotNode: null,
               tuning: null, markerMarks: [], rerun: null, differMarks: [] },
  selfTest: null,
};
window.panelViewer = viewer;

// ---- the wire format of a frame (host/viewer/FrameWire.h)

const kWireMagic = 0x46565350;
const kWireHeader = 120;
const kKinds = ['raw', 'baseline', 'delta'];

function parseFrame(buffer) {
  const view = new DataView(buffer);
  if (view.getUint32(0, true) !== kWireMagic) throw new Error('not a frame');
  const rows = view.getUint16(4, true);
  const columns = view.getUint16(6, true);
  const signed = view.getUint8(9) === 1;
  const touches = [];
  for (let i = 0; i < view.getUint16(10, true); i++) {
    const at = 40 + i * 8;
    touches.push({ id: view.getUint16(at, true), x: view.getUint16(at + 2, true) / 256,
                   y: view.getUint16(at + 4, true) / 256, strength: view.getUint16(at + 6, true) });
  }
  const count = rows * columns;
  const nodes = signed ? new Int16Array(buffer, kWireHeader, count)
                       : new Uint16Array(buffer, kWireHeader, count);
  return { rows, columns, kind: kKinds[view.getUint8(8)] || 'unknown', signed,
           dropped: view.getUint32(12, true), number: view.getFloat64(16, true),
           timeMs: view.getFloat64(24, true), sequence: view.getUint32(32, true),
           sourceHz: view.getFloat32(36, true), touches, nodes };
}

async function api(path, options = {}) {
  const response = await fetch(path, { ...options, headers });
  if (!response.ok && response.status !== 204) {
    let why = response.statusText;
    try { why = (await response.json()).error; } catch (e) { /* not JSON */ }
    throw new Error(why);
  }
  return response;
}

// ---- colour maps: a sequential one for counts, a diverging one for signed deltas

function ramp(stops) {
  const table = new Uint8ClampedArray(256 * 3);
  for (let i = 0; i < 256; i++) {
    const t = i / 255 * (stops.length - 1);
    const k = Math.min(Math.floor(t), stops.length - 2);
    const f = t - k;
    for (let c = 0; c < 3; c++) table[i * 3 + c] = stops[k][c] + (stops[k + 1][c] - stops[k][c]) * f;
  }
  return table;
}
const kSequential = ramp([[0, 0, 4], [40, 11, 84], [101, 21, 110], [159, 42, 99],
                          [212, 72, 66], [245, 125, 21], [250, 193, 39], [252, 255, 164]]);
const kDiverging = ramp([[5, 48, 97], [67, 147, 195], [247, 247, 247], [214, 96, 77],
                         [103, 0, 31]]);

function colourTable() { return viewer.scale.diverging ? kDiverging : kSequential; }

// For tests and tools: where on the current colour map an RGB colour lies, 0..1.
viewer.positionOfColour = (r, g, b) => {
  const table = colourTable();
  let best = 0;
  let bestDistance = Infinity;
  for (let i = 0; i < 256; i++) {
    const d = (table[i * 3] - r) ** 2 + (table[i * 3 + 1] - g) ** 2 + (table[i * 3 + 2] - b) ** 2;
    if (d < bestDistance) { bestDistance = d; best = i; }
  }
  return best / 255;
};

function rangeOf(values) {
  let min = Infinity, max = -Infinity, sum = 0;
  for (const v of values) { if (v < min) min = v; if (v > max) max = v; sum += v; }
  return { min, max, mean: values.length ? sum / values.length : 0 };
}

// One scale over whatever both panes show, so the two can be compared by eye.
function updateScale() {
  if ($('scale-hold').checked) return;
  const shown = [viewer.live.frame && viewer.live.frame.nodes, viewer.recording.values]
      .filter((v) => v && v.length);
  if (!shown.length) return;
  let low = Infinity, high = -Infinity;
  for (const values of shown) {
    const r = rangeOf(values);
    low = Math.min(low, r.min);
    high = Math.max(high, r.max);
  }
  const diverging = (viewer.live.frame && viewer.live.frame.signed) ||
      (viewer.recording.frame && viewer.recording.frame.signed && viewer.recording.view !== 'stddev');
  if (diverging) {
    const extent = Math.max(Math.abs(low), Math.abs(high), 1);
    low = -extent;
    high = extent;
  }
  if (high === low) high = low + 1;
  viewer.scale = { low, high, diverging };
  drawScaleBar();
}

function drawScaleBar() {
  const canvas = $('scale-bar');
  const context = canvas.getContext('2d');
  const table = colourTable();
  for (let x = 0; x < canvas.width; x++) {
    const i = Math.round(x / (canvas.width - 1) * 255);
    context.fillStyle = `rgb(${table[i * 3]},${table[i * 3 + 1]},${table[i * 3 + 2]})`;
    context.fillRect(x, 0, 1, canvas.height);
  }
  $('scale-range').textContent = `${format(viewer.scale.low)} … ${format(viewer.scale.high)}`;
}

function format(value) {
  if (!Number.isFinite(value)) return '–';
  return Math.abs(value) >= 100 || Number.isInteger(value) ? value.toFixed(0) : value.toFixed(1);
}

// ---- heatmaps

// Room for the row and column indices around a heatmap.
const kIndexLeft = 24;
const kIndexTop = 14;
const kHeatmapMax = 384;

// Every how many indices get a label, so that labels do not overlap.
function labelStep(cell, room) {
  let step = 1;
  while (step * cell < room) step *= 2;
  return step;
}

// Draws values (row by row) as square nodes, the panel's own aspect kept, with row and column
// indices; touches ringed in cyan, other touches (a re-run's) dashed in magenta, and nodes
// outlined in cyan. The canvas keeps cell, left, top and shape for clicks and tests.
function drawHeatmap(canvas, rows, columns, values, touches, options = {}) {
  const scale = options.scale || viewer.scale;
  const table = options.table || colourTable();
  const cell = Math.max(1, Math.floor(Math.min((kHeatmapMax - kIndexLeft) / columns,
                                               (kHeatmapMax - kIndexTop) / rows)));
  const left = kIndexLeft;
  const top = kIndexTop;
  const width = left + columns * cell;
  const height = top + rows * cell;
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  const context = canvas.getContext('2d');
  const image = new ImageData(columns, rows);
  const span = scale.high - scale.low;
  for (let n = 0; n < rows * columns; n++) {
    const position = span > 0 ? Math.min(1, Math.max(0, (values[n] - scale.low) / span)) : 0.5;
    const i = Math.round(position * 255);
    image.data[n * 4] = table[i * 3];
    image.data[n * 4 + 1] = table[i * 3 + 1];
    image.data[n * 4 + 2] = table[i * 3 + 2];
    image.data[n * 4 + 3] = 255;
  }
  const bitmap = canvas.offscreen || (canvas.offscreen = document.createElement('canvas'));
  bitmap.width = columns;
  bitmap.height = rows;
  bitmap.getContext('2d').putImageData(image, 0, 0);
  context.fillStyle = '#1d2026';
  context.fillRect(0, 0, width, height);
  context.imageSmoothingEnabled = false;
  context.drawImage(bitmap, left, top, columns * cell, rows * cell);

  context.fillStyle = '#9aa3ad';
  context.font = '9px sans-serif';
  context.textAlign = 'center';
  context.textBaseline = 'bottom';
  const columnStep = labelStep(cell, 14);
  for (let c = 0; c < columns; c += columnStep) {
    context.fillText(String(c), left + (c + 0.5) * cell, top - 2);
  }
  context.textAlign = 'right';
  context.textBaseline = 'middle';
  const rowStep = labelStep(cell, 10);
  for (let r = 0; r < rows; r += rowStep) {
    context.fillText(String(r), left - 3, top + (r + 0.5) * cell);
  }

  const ring = (touch, colour, dash) => {
    context.strokeStyle = colour;
    context.setLineDash(dash);
    context.beginPath();
    context.arc(left + (touch.x + 0.5) * cell, top + (touch.y + 0.5) * cell,
                Math.max(4, cell * 1.5), 0, 2 * Math.PI);
    context.stroke();
  };
  context.lineWidth = 2;
  for (const touch of touches || []) ring(touch, '#00e5ff', []);
  for (const touch of options.others || []) ring(touch, '#ff4df0', [4, 3]);
  context.setLineDash([]);
  context.strokeStyle = '#00e5ff';
  for (const node of options.outlined || []) {
    context.strokeRect(left + node.column * cell + 1, top + node.row * cell + 1, cell - 2, cell - 2);
  }
  canvas.cell = cell;
  canvas.left = left;
  canvas.top = top;
  canvas.shape = { rows, columns };
}

// The node under a click on a heatmap, or null outside the nodes.
function nodeAt(canvas, event) {
  if (!canvas.cell || !canvas.shape) return null;
  const column = Math.floor((event.offsetX - canvas.left) / canvas.cell);
  const row = Math.floor((event.offsetY - canvas.top) / canvas.cell);
  if (row < 0 || column < 0 || row >= canvas.shape.rows || column >= canvas.shape.columns) return null;
  return { row, column };
}

function showStats(prefix, values) {
  const r = rangeOf(values);
  $(prefix + '-min').textContent = format(r.min);
  $(prefix + '-max').textContent = format(r.max);
  $(prefix + '-mean').textContent = format(r.mean);
}

// ---- live: one request for the next frame is always under way while the page paints the
// last one it got, so frames come at the rate this page draws and none wait anywhere (the
// server keeps only the newest; one that arrives before the paint replaces the one before).

const nextPaint = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let liveWaiting = null;  // received, not yet drawn

async function liveLoop() {
  let after = 0;
  for (;;) {
    try {
      const response = await api(`api/live/frame?after=${after}`);
      if (response.status === 204) { await refreshLiveStatus(); continue; }
      const frame = parseFrame(await response.arrayBuffer());
      after = frame.sequence;
      viewer.live.error = '';
      // The painter holds at most one frame: wait for it to take the last before handing
      // over this one, then ask for the next while it paints.
      while (liveWaiting !== null) await nextPaint();
      liveWaiting = frame;
      requestAnimationFrame(paintLive);
    } catch (error) {
      viewer.live.error = error.message;
      $('live-status').textContent = error.message;
      await sleep(1000);
    }
  }
}

let liveWindowStart = performance.now();
let liveWindowCount = 0;

function paintLive() {
  const frame = liveWaiting;
  liveWaiting = null;
  if (frame === null) return;
  viewer.live.frame = frame;
  updateScale();
  drawLive();
  viewer.live.drawn++;
  liveWindowCount++;
  const now = performance.now();
  if (now - liveWindowStart >= 1000) {
    viewer.live.drawnPerSecond = liveWindowCount * 1000 / (now - liveWindowStart);
    liveWindowStart = now;
    liveWindowCount = 0;
  }
  showLiveNumbers(frame);
}

function drawLive() {
  const frame = viewer.live.frame;
  if (frame) drawHeatmap($('live-canvas'), frame.rows, frame.columns, frame.nodes, frame.touches);
}

function showLiveNumbers(frame) {
  $('live-frame').textContent = frame.number;
  $('live-drawn').textContent = viewer.live.drawn;
  $('live-fps').textContent = format(viewer.live.drawnPerSecond);
  $('live-source').textContent = format(frame.sourceHz);
  $('live-touches').textContent = frame.touches.length;
  $('live-status').textContent = `${frame.rows} × ${frame.columns}, ${frame.kind}`;
  showStats('live', frame.nodes);
}

async function refreshLiveStatus() {
  const state = await (await api('api/state')).json();
  if (!state.live.running || state.live.error) {
    $('live-status').textContent = state.live.error || 'not running';
  }
  // The menu says the kind the live view has, also on a page the browser reloaded with the
  // menu as it was left.
  if (kKinds.includes(state.live.kind) && document.activeElement !== $('live-kind')) {
    $('live-kind').value = state.live.kind;
  }
  return state;
}

$('live-kind').addEventListener('change', async (event) => {
  try {
    await api(`api/live/kind?kind=${event.target.value}`, { method: 'POST' });
  } catch (error) {
    $('live-status').textContent = error.message;
  }
});

// ---- recordings

async function loadCatalog() {
  const catalog = await (await api('api/catalog')).json();
  const select = $('catalog');
  select.replaceChildren();
  for (const entry of catalog.recordings) {
    select.append(new Option(entry.files > 1 ? `${entry.name} (${entry.files} segments)`
                                             : entry.name, entry.name));
  }
  select.title = catalog.directory;
  select.disabled = !catalog.readable;
  $('catalog-open').disabled = !catalog.readable;
  if (!catalog.readable) select.append(new Option(`${catalog.directory} cannot be read`, ''));
}

async function loadOpened(selectId) {
  const state = await refreshLiveStatus();
  const select = $('rec-open');
  select.replaceChildren();
  for (const recording of state.recordings) select.append(new Option(recording.name, recording.id));
  if (!state.recordings.length) return;
  const id = selectId !== undefined ? selectId : state.recordings[0].id;
  select.value = String(id);
  await openRecording(id);
}

$('catalog-open').addEventListener('click', async () => {
  const name = $('catalog').value;
  if (!name) return;
  try {
    const opened = await (await api(`api/recordings/open?name=${encodeURIComponent(name)}`,
                                    { method: 'POST' })).json();
    await loadOpened(opened.id);
  } catch (error) {
    $('rec-status').textContent = error.message;
  }
});
$('rec-open').addEventListener('change', (event) => openRecording(Number(event.target.value)));

async function openRecording(id) {
  const recording = viewer.recording;
  recording.id = id;
  recording.summary = await (await api(`api/recordings/${id}`)).json();
  recording.times = new Float64Array(await (await api(`api/recordings/${id}/times`)).arrayBuffer());
  recording.plot = null;
  recording.plotNode = null;
  recording.tuning = null;
  recording.rerun = null;
  const summary = recording.summary;
  const last = summary.frames - 1;
  for (const field of ['scrub', 'frame-index', 'range-from', 'range-to']) $(field).max = last;
  $('range-from').value = 0;
  $('range-to').value = last;
  $('rec-status').textContent = `${summary.rows} × ${summary.columns}, ${summary.kind}` +
      (summary.ended ? '' : ', no end packet');
  $('rec-frames').textContent = summary.frames;
  $('rec-rate').textContent = `${format(summary.rateHz)} Hz`;
  const lost = summary.gaps.reduce((sum, gap) => sum + gap.missing, 0);
  $('rec-gaps').textContent = summary.gaps.length ? `${summary.gaps.length} (${lost} frames)` : 'none';
  showConfiguration(summary.configuration);
  $('rerun-summary').textContent = '';
  drawNodePlot();
  await showIndex(0);
  loadTuning(id).catch((error) => { $('noise-status').textContent = error.message; });
}

function showConfiguration(configuration) {
  const body = $('config').tBodies[0];
  body.replaceChildren();
  if (!configuration.decoded) {
    $('config-status').textContent = configuration.error;
    return;
  }
  const checksum = configuration.checksum === undefined ? ''
      : `checksum ${configuration.checksum.toString(16).padStart(8, '0')}, `;
  $('config-status').textContent = checksum +
      (!configuration.comparedWithController ? 'no running controller to compare with'
       : configuration.differs ? 'differs from the running controller'
       : 'same as the running controller');
  addConfigurationRows(configuration.parameters);
}

// A row per parameter: its name, the recorded and the running value, and the re-run's input.
function addConfigurationRows(parameters) {
  const body = $('config').tBodies[0];
  for (const parameter of parameters) {
    const row = body.insertRow();
    row.insertCell().textContent = parameter.name;
    row.insertCell().textContent = parameter.recorded === undefined ? '–' : parameter.recorded;
    row.insertCell().textContent = parameter.running === undefined ? '–' : parameter.running;
    if (parameter.running !== undefined && parameter.running !== parameter.recorded) {
      row.className = 'differs';
    }
    // The re-run's value, editable once the recording is known to re-run and the parameter is
    // not one that shapes the raw data.
    const input = document.createElement('input');
    input.type = 'number';
    input.step = '1';
    input.dataset.name = parameter.name;
    input.dataset.recorded = parameter.recorded === undefined ? '' : String(parameter.recorded);
    input.value = input.dataset.recorded;
    input.disabled = true;
    input.addEventListener('input', () => {
      input.classList.toggle('changed', input.value !== input.dataset.recorded);
    });
    row.insertCell().append(input);
  }
}

function rerunInputs() {
  return Array.from($('config').querySelectorAll('input[data-name]'));
}

// Sets a parameter of the re-run configuration on the page, as a person would type it.
function setRerunParameter(name, value) {
  const input = rerunInputs().find((i) => i.dataset.name === name);
  if (!input) throw new Error(`no parameter ${name} in the table`);
  input.value = String(value);
  input.dispatchEvent(new Event('input'));
}
viewer.setRerunParameter = setRerunParameter;

// Scrubbing asks for frames faster than they come: only the newest request is drawn.
let wantedIndex = null;
let fetching = false;

async function showIndex(index) {
  const recording = viewer.recording;
  if (!recording.summary) return;
  index = Math.max(0, Math.min(recording.summary.frames - 1, index | 0));
  wantedIndex = index;
  if (fetching) return;
  fetching = true;
  try {
    while (wantedIndex !== null) {
      const next = wantedIndex;
      wantedIndex = null;
      const response = await api(`api/recordings/${recording.id}/frame/${next}`);
      recording.frame = parseFrame(await response.arrayBuffer());
      recording.index = next;
      if (recording.view === 'frame') recording.values = recording.frame.nodes;
      drawRecording();
    }
  } finally {
    fetching = false;
  }
}

async function showStatistic() {
  const recording = viewer.recording;
  const from = Number($('range-from').value);
  const to = Number($('range-to').value);
  const response = await api(`api/recordings/${recording.id}/stats?stat=${recording.view}` +
                             `&from=${from}&to=${to}`);
  recording.values = new Float32Array(await response.arrayBuffer());
  drawRecording();
}

function drawRecording() {
  const recording = viewer.recording;
  const summary = recording.summary;
  const frame = recording.frame;
  updateScale();
  const others = recording.view === 'frame' ? rerunTouches(frame) : null;
  drawHeatmap($('rec-canvas'), summary.rows, summary.columns, recording.values,
              recording.view === 'frame' ? frame.touches : [], { others: others || [] });
  drawLive();
  showStats('rec', recording.values);
  $('scrub').value = recording.index;
  $('frame-index').value = recording.index;
  const time = recording.times[recording.index] / 1000;
  $('frame-info').textContent = recording.view === 'frame'
      ? `#${frame.number} at ${time.toFixed(3)} s, ${frame.touches.length} touches` +
        (others ? `, re-run ${others.length} (dashed)` : '')
      : `${recording.view} of frames ${$('range-from').value}–${$('range-to').value}`;
  drawTimeline();
}

// The timeline: the selected range shaded, each gap a red mark (darker where the logger
// said it dropped the frames), the shown frame a white cursor.
function drawTimeline() {
  const recording = viewer.recording;
  const summary = recording.summary;
  const canvas = $('timeline');
  const context = canvas.getContext('2d');
  const last = Math.max(1, summary.frames - 1);
  const xOf = (index) => Math.round(index / last * (canvas.width - 1));
  context.fillStyle = '#2b3038';
  context.fillRect(0, 0, canvas.width, canvas.height);
  const from = Number($('range-from').value);
  const to = Number($('range-to').value);
  context.fillStyle = '#3d5a80';
  context.fillRect(xOf(from), 4, Math.max(1, xOf(to) - xOf(from)), canvas.height - 8);
  recording.gapMarks = [];
  for (const gap of summary.gaps) {
    const x = xOf(gap.index);
    context.fillStyle = gap.dropped > 0 ? '#b00020' : '#ff1744';
    context.fillRect(x - 1, 0, 3, canvas.height);
    recording.gapMarks.push({ index: gap.index, x, missing: gap.missing, dropped: gap.dropped });
  }
  // Markers along the top, the frames where the re-run differs along the bottom.
  recording.markerMarks = [];
  for (const marker of (recording.tuning && recording.tuning.markers) || []) {
    const x = xOf(marker.index);
    context.fillStyle = '#4fc3f7';
    context.fillRect(x - 1, 0, 3, 8);
    recording.markerMarks.push({ index: marker.index, x, text: marker.text });
  }
  recording.differMarks = [];
  for (const index of (recording.rerun && recording.rerun.result.differingIndices) || []) {
    const x = xOf(index);
    context.fillStyle = '#ffd600';
    context.fillRect(x, canvas.height - 8, 1, 8);
    recording.differMarks.push({ index, x });
  }
  context.fillStyle = '#ffffff';
  context.fillRect(xOf(recording.index), 0, 1, canvas.height);
}

$('scrub').addEventListener('input', (event) => showIndex(Number(event.target.value)));
$('frame-index').addEventListener('change', (event) => showIndex(Number(event.target.value)));
// A click on the timeline shows that frame; with shift it ends the statistics' range there,
// with alt it starts it there.
$('timeline').addEventListener('click', (event) => {
  const summary = viewer.recording.summary;
  if (!summary) return;
  const canvas = $('timeline');
  const index = Math.max(0, Math.min(summary.frames - 1,
      Math.round(event.offsetX / (canvas.width - 1) * (summary.frames - 1))));
  if (event.shiftKey || event.altKey) {
    $(event.shiftKey ? 'range-to' : 'range-from').value = index;
    if (Number($('range-from').value) > Number($('range-to').value)) {
      $(event.shiftKey ? 'range-from' : 'range-to').value = index;
    }
    setView(viewer.recording.view);
    return;
  }
  showIndex(index);
});

function setView(view) {
  const recording = viewer.recording;
  if (!recording.summary) return;
  recording.view = view;
  $('rec-view').value = view;
  if (view === 'frame') {
    recording.values = recording.frame.nodes;
    drawRecording();
  } else {
    showStatistic().catch((error) => { $('rec-status').textContent = error.message; });
  }
}
$('rec-view').addEventListener('change', (event) => setView(event.target.value));
for (const id of ['range-from', 'range-to']) {
  $(id).addEventListener('change', () => setView(viewer.recording.view));
}
$('range-here-from').addEventListener('click', () => {
  $('range-from').value = viewer.recording.index;
  setView(viewer.recording.view);
});
$('range-here-to').addEventListener('click', () => {
  $('range-to').value = viewer.recording.index;
  setView(viewer.recording.view);
});

// Plays at the recorded rate: each paint shows the frame whose time has come, skipping any
// that the page could not draw in time.
let playing = false;
$('play').addEventListener('click', async () => {
  const recording = viewer.recording;
  if (!recording.summary) return;
  playing = !playing;
  $('play').textContent = playing ? 'pause' : 'play';
  if (!playing) return;
  if (recording.view !== 'frame') setView('frame');
  if (recording.index >= recording.summary.frames - 1) await showIndex(0);
  const startWall = performance.now();
  const startTime = recording.times[recording.index];
  while (playing) {
    await nextPaint();
    const target = startTime + (performance.now() - startWall);
    let index = recording.index;
    while (index + 1 < recording.times.length && recording.times[index + 1] <= target) index++;
    if (index !== recording.index) await showIndex(index);
    if (index >= recording.times.length - 1) break;
  }
  playing = false;
  $('play').textContent = 'play';
});

// A click on a node of the recording plots that node over the whole recording.
$('rec-canvas').addEventListener('click', async (event) => {
  if (!viewer.recording.summary) return;
  const node = nodeAt($('rec-canvas'), event);
  if (node) await plotNode(node.row, node.column);
});

async function plotNode(row, column) {
  const recording = viewer.recording;
  const node = row * recording.summary.columns + column;
  const response = await api(`api/recordings/${recording.id}/node/${node}`);
  recording.plot = new Int32Array(await response.arrayBuffer());
  recording.plotNode = { row, column };
  drawNodePlot();
}
viewer.plotNode = plotNode;
viewer.openRecording = openRecording;
viewer.showIndex = showIndex;
viewer.setView = setView;

// Round steps for an axis: 1, 2 or 5 times a power of ten, about count of them over span.
function tickStep(span, count) {
  const raw = span / Math.max(1, count);
  const power = 10 ** Math.floor(Math.log10(raw));
  for (const m of [1, 2, 5, 10]) if (m * power >= raw) return m * power;
  return 10 * power;
}

// The node's value over the recording: time in seconds across, counts up, with ticks.
function drawNodePlot() {
  const canvas = $('node-plot');
  const context = canvas.getContext('2d');
  context.fillStyle = '#101215';
  context.fillRect(0, 0, canvas.width, canvas.height);
  const recording = viewer.recording;
  const series = recording.plot;
  if (!series || !series.length) {
    $('node-info').textContent = '(click a node)';
    return;
  }
  const left = 46, right = 8, top = 8, bottom = 30;
  const width = canvas.width - left - right;
  const height = canvas.height - top - bottom;
  const { min, max } = rangeOf(series);
  const low = min, span = max > min ? max - min : 1;
  const times = recording.times;
  const seconds = Math.max(1e-9, times[times.length - 1] / 1000);
  const xOf = (s) => left + s / seconds * width;
  const yOf = (v) => top + height - (v - low) / span * height;

  context.strokeStyle = '#3a404a';
  context.fillStyle = '#9aa3ad';
  context.font = '10px sans-serif';
  context.lineWidth = 1;
  context.textAlign = 'right';
  context.textBaseline = 'middle';
  const yStep = tickStep(span, 4);
  for (let v = Math.ceil(low / yStep) * yStep; v <= low + span; v += yStep) {
    context.beginPath();
    context.moveTo(left - 3, yOf(v));
    context.lineTo(left + width, yOf(v));
    context.stroke();
    context.fillText(format(v), left - 5, yOf(v));
  }
  context.textAlign = 'center';
  context.textBaseline = 'top';
  const xStep = tickStep(seconds, 6);
  for (let t = 0; t <= seconds + 1e-9; t += xStep) {
    context.beginPath();
    context.moveTo(xOf(t), top);
    context.lineTo(xOf(t), top + height + 3);
    context.stroke();
    context.fillText(xStep < 1 ? t.toFixed(1) : t.toFixed(0), xOf(t), top + height + 5);
  }
  context.fillText('time (s)', left + width / 2, top + height + 17);
  context.save();
  context.translate(10, top + height / 2);
  context.rotate(-Math.PI / 2);
  context.fillText(`${recording.summary.kind} (counts)`, 0, -6);
  context.restore();

  context.strokeStyle = '#ffb454';
  context.beginPath();
  for (let i = 0; i < series.length; i++) {
    const x = xOf(times.length > 1 ? times[i] / 1000 : 0);
    const y = yOf(series[i]);
    if (i === 0) context.moveTo(x, y); else context.lineTo(x, y);
  }
  context.stroke();
  const { row, column } = recording.plotNode;
  $('node-info').textContent = `row ${row}, column ${column}: ${series.length} frames, ` +
      `${format(min)} … ${format(max)} counts`;
}

// ---- start

drawScaleBar();
liveLoop();
loadCatalog().catch((error) => { $('rec-status').textContent = error.message; });
loadOpened().catch((error) => { $('rec-status').textContent = error.message; });
