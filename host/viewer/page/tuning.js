// PanelSquire viewer, tuning: a recording's markers, noise and SNR, and its re-run with a
// configuration chosen in the table, all computed on the viewer's server by the tuning library;
// and the running controller's self-test map. Loaded after viewer.js, whose page state,
// requests and heatmaps it uses.
'use strict';

// ---- tuning: markers, noise and SNR, the re-run

async function loadTuning(id) {
  const recording = viewer.recording;
  $('noise-status').textContent = 'measuring…';
  const tuning = await (await api(`api/recordings/${id}/tuning`)).json();
  if (recording.id !== id) return;
  recording.tuning = tuning;
  // Without a controller to name the configuration by, the tuning library's names stand.
  if (!rerunInputs().length) {
    addConfigurationRows(Object.entries(tuning.parameters).map(([name, recorded]) => ({ name, recorded })));
  }
  for (const input of rerunInputs()) {
    input.disabled = !tuning.canRerun || tuning.fixed.includes(input.dataset.name);
    input.title = !tuning.canRerun ? tuning.whyNot
        : input.disabled ? 'shapes the raw data: a re-run cannot change it' : '';
  }
  $('rerun-run').disabled = !tuning.canRerun;
  $('rerun-status').textContent = tuning.canRerun ? '' : tuning.whyNot;
  $('marker-list').textContent = tuning.markers.length
      ? 'markers: ' + tuning.markers.map((m) => `#${m.frame} ${m.text}`).join('; ') : '';
  showNoise();
  drawTimeline();
}

function showNoise() {
  const recording = viewer.recording;
  const { noise, snr } = recording.tuning;
  const canvas = $('noise-canvas');
  const recommendation = snr.ok ? snr.recommendation : null;
  $('use-recommendation').disabled = !(recording.tuning.canRerun && recommendation && recommendation.ok);
  if (!noise.ok) {
    $('noise-status').textContent = noise.error;
    canvas.height = 0;
    $('noise-summary').textContent = '';
    return;
  }
  const { rows, columns } = recording.summary;
  // From the quietest node to the noisiest, so that the spread between them shows.
  const low = rangeOf(noise.sigma).min;
  const high = Math.max(noise.worstSigma, low + 1e-9);
  drawHeatmap(canvas, rows, columns, noise.sigma, [],
              { scale: { low, high, diverging: false }, table: kSequential,
                outlined: noise.worstNodes });
  $('noise-status').textContent =
      `sigma map, ${format(low)} (dark) … ${format(high)} (light) counts, worst nodes outlined`;
  const over = noise.basis === 'every frame'
      ? `over all ${noise.framesUsed} frames: every frame held a touch, so touch signal is in it`
      : `over ${noise.framesUsed} quiet frames by ${noise.basis}`;
  const lines = [`noise: sigma median ${format(noise.medianSigma)}, worst ${format(noise.worstSigma)} ` +
                 `counts (${noise.worstNodes.map((n) => `r${n.row}c${n.column}`).join(', ')}), ${over}`];
  if (snr.ok) {
    lines.push(`SNR: median ${format(snr.medianSnr)} (${format(snr.medianSnrDb)} dB), worst ` +
               `${format(snr.worstSnr)} (${format(snr.worstSnrDb)} dB) over ${snr.touches.length} touches`);
    lines.push(recommendation.ok
        ? `recommended: touchThreshold ${recommendation.touchThreshold}, releaseThreshold ` +
          `${recommendation.releaseThreshold}`
        : `no recommendation: ${recommendation.why}`);
  } else {
    lines.push(`SNR: ${snr.error}`);
  }
  $('noise-summary').replaceChildren(...lines.map((line) => {
    const div = document.createElement('div');
    div.textContent = line;
    return div;
  }));
}

$('use-recommendation').addEventListener('click', () => {
  const { recommendation } = viewer.recording.tuning.snr;
  setRerunParameter('touchThreshold', recommendation.touchThreshold);
  setRerunParameter('releaseThreshold', recommendation.releaseThreshold);
  rerun().catch((error) => { $('rerun-status').textContent = error.message; });
});

// Re-runs the recording on the server with the table's re-run column; the touches it gives
// are drawn beside the recorded ones, and the frames where they differ marked on the timeline.
async function rerun() {
  const recording = viewer.recording;
  const id = recording.id;
  const query = rerunInputs()
      .filter((i) => !i.disabled && i.value !== i.dataset.recorded)
      .map((i) => `${encodeURIComponent(i.dataset.name)}=${encodeURIComponent(i.value)}`)
      .join('&');
  $('rerun-status').textContent = 're-running…';
  const result = await (await api(`api/recordings/${id}/rerun?${query}`, { method: 'POST' })).json();
  if (recording.id !== id) return;
  const byFrame = new Map(result.newTouches.map((f) => [f.frame, f.touches]));
  recording.rerun = { result, byFrame };
  const changed = Object.keys(result.newConfiguration)
      .filter((name) => result.newConfiguration[name] !== result.recordedConfiguration[name])
      .map((name) => `${name} ${result.newConfiguration[name]}`);
  $('rerun-status').textContent = `re-run with ${changed.length ? changed.join(', ') : 'the recorded configuration'}`;
  const d = `${result.differingFrames.length} frames differ, ${result.gained} touches gained, ${result.lost} lost`;
  const score = (s) => `${s.detected}/${s.strokes} detected, ${s.missed} missed, ${s.ghosts} ghosts`;
  $('rerun-summary').textContent = result.hasTruth
      ? `against truth: recorded ${score(result.recordedScore)}; re-run ${score(result.newScore)}. ${d}`
      : d;
  drawRecording();
}
viewer.rerun = rerun;
$('rerun-run').addEventListener('click', () => {
  rerun().catch((error) => { $('rerun-status').textContent = error.message; });
});

// The re-run's touches of a frame (by its number), or null without a re-run.
function rerunTouches(frame) {
  const run = viewer.recording.rerun;
  if (!run || !frame) return null;
  return run.byFrame.get(frame.number) || [];
}

// ---- self-test of the running controller, drawn as a pass/fail map

const kSelfTestColours = { passed: [76, 175, 80], open: [26, 26, 26], short: [229, 40, 40],
                           noisy: [250, 153, 0], offsetLow: [33, 102, 217],
                           offsetHigh: [153, 51, 191] };

async function runSelfTest() {
  $('selftest-status').textContent = 'running…';
  const answer = await (await api('api/selftest', { method: 'POST' })).json();
  const { rows, columns, selfTest } = answer;
  viewer.selfTest = answer;
  const reasons = Object.keys(kSelfTestColours);
  const values = new Float32Array(rows * columns);  // index into reasons: 0 passed
  for (const node of selfTest.failures || []) {
    const k = reasons.indexOf(node.reason);
    values[node.row * columns + node.column] = k > 0 ? k : 1;
  }
  const table = new Uint8ClampedArray(256 * 3);
  for (let i = 0; i < 256; i++) {
    const colour = kSelfTestColours[reasons[Math.min(reasons.length - 1, Math.round(i / 255 * (reasons.length - 1)))]];
    table.set(colour, i * 3);
  }
  drawHeatmap($('selftest-canvas'), rows, columns, values, [],
              { scale: { low: 0, high: reasons.length - 1 }, table });
  const failed = (selfTest.failures || []).length;
  $('selftest-status').textContent = selfTest.passed ? 'passed'
      : `FAILED: ${failed} of ${selfTest.nodesTested} nodes`;
  $('selftest-legend').replaceChildren(...reasons.map((reason) => {
    const span = document.createElement('span');
    span.className = 'key';
    span.textContent = reason;
    span.style.setProperty('--colour', `rgb(${kSelfTestColours[reason].join(',')})`);
    return span;
  }));
}
$('selftest-run').addEventListener('click', () => {
  runSelfTest().catch((error) => { $('selftest-status').textContent = error.message; });
});
