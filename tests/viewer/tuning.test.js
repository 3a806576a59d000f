// Tuning in a real browser, on a recording the service made of scripted weak taps with a
// marker in it: the noise and SNR view, a threshold changed in the configuration table and
// re-run on the server, the frames where the touches differ marked on the timeline and the
// page's touches those of `retune --json`; re-runs the server refuses, by name, and a delta
// recording that cannot be re-run; the self-test map of a planted defect; a reloaded page's
// live menu showing the kind the live view has; and a re-run with no service running.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');
const { test, after } = require('node:test');
const { Workspace, requireBrowser, waitFor } = require('./harness');

const chromium = requireBrowser();
const work = new Workspace('viewer-tuning');
after(() => work.close());

// Three taps below the default touchThreshold of 200, one above.
const kScript = { strokes: [
  { type: 'tap', at: 200, x: 4, y: 6, ms: 150, strength: 170, kind: 'weak' },
  { type: 'tap', at: 600, x: 12, y: 14, ms: 150, strength: 180, kind: 'weak' },
  { type: 'tap', at: 1000, x: 8, y: 24, ms: 150, strength: 900 },
  { type: 'tap', at: 1400, x: 5, y: 20, ms: 150, strength: 175, kind: 'weak' }] };
const kDefect = { row: 3, column: 11, kind: 'open' };

// Records the script into name, with a marker put in while it runs.
async function recordWithMarker(name, marker) {
  const script = path.join(work.dir, 'weak.json');
  fs.writeFileSync(script, JSON.stringify(kScript));
  work.cliOk(['scenario', script]);
  const recording = spawn(path.join(process.env.PANELSQUIRE_BIN_DIR, 'panelsquire'),
                          ['--socket-dir', work.sockets, 'record', '--output', '0', '--file', name,
                           '--data', 'raw', '--frames', '240'], { stdio: 'ignore' });
  const done = new Promise((resolve) => recording.once('exit', resolve));
  const file = path.join(work.recordings, name);
  await waitFor('the recording to start', () => fs.existsSync(file));
  work.cliOk(['mark', marker]);
  assert.equal(await done, 0);
  return file;
}

test('tuning in the browser', async (t) => {
  await work.startService();
  const file = await recordWithMarker('weak.rec', 'taps begin');
  const viewer = await work.startViewer([file]);
  const browser = await work.browser(chromium);
  const page = await browser.newPage();
  await page.goto(viewer.url);
  await waitFor('the tuning analyses', () => page.evaluate(() =>
      window.panelViewer.recording.tuning !== null));
  const recording = () => page.evaluate(() => {
    const r = window.panelViewer.recording;
    return { tuning: r.tuning, markerMarks: r.markerMarks, differMarks: r.differMarks,
             rerun: r.rerun && r.rerun.result, index: r.index, number: r.frame.number };
  });

  await t.test('noise, SNR and the marker are shown', async () => {
    const { tuning, markerMarks } = await recording();
    assert.ok(tuning.canRerun, tuning.whyNot);
    assert.ok(tuning.noise.ok, tuning.noise.error);
    assert.ok(Math.abs(tuning.noise.medianSigma - 8) < 1.5, `sigma ${tuning.noise.medianSigma}`);
    assert.equal(tuning.snr.touches.length, 4);
    assert.match(await page.$eval('#noise-summary', (e) => e.textContent),
                 /sigma median .*recommended: touchThreshold \d+/);
    assert.equal(markerMarks.length, 1);
    assert.equal(markerMarks[0].text, 'taps begin');
    // The sigma map has the panel's aspect: 18 columns across, 32 rows down.
    const noise = await page.$eval('#noise-canvas', (c) => ({ cell: c.cell, width: c.width,
                                                             height: c.height, left: c.left, top: c.top }));
    assert.equal(noise.width - noise.left, 18 * noise.cell);
    assert.equal(noise.height - noise.top, 32 * noise.cell);
    // Parameters that shape the raw data cannot be edited; thresholds can.
    const editable = await page.$$eval('#config input[data-name]', (inputs) =>
        Object.fromEntries(inputs.map((i) => [i.dataset.name, !i.disabled])));
    assert.equal(editable.touchThreshold, true);
    assert.equal(editable.noiseLevel, false);
    assert.equal(editable.rows, false);
  });

  await t.test('a lower threshold re-run on the page matches retune --json', async () => {
    for (const [name, value] of [['releaseThreshold', '55'], ['touchThreshold', '90']]) {
      const selector = `#config input[data-name=${name}]`;
      await page.click(selector, { clickCount: 3 });
      await page.keyboard.type(value);
    }
    await page.click('#rerun-run');
    await waitFor('the re-run', async () => (await recording()).rerun !== null);
    const { rerun, differMarks } = await recording();

    const cli = JSON.parse(work.cliOk(['--json', 'retune', file, '--set', 'touchThreshold=90',
                                       '--set', 'releaseThreshold=55']));
    assert.deepEqual(rerun.newTouches, cli.newTouches);
    assert.deepEqual(rerun.differingFrames, cli.differingFrames);
    assert.equal(rerun.newScore.missed, 0);
    assert.equal(rerun.recordedScore.missed, 3);
    assert.ok(cli.differingFrames.length > 0);

    // Each differing frame is marked on the timeline, in yellow.
    assert.deepEqual(differMarks.map((m) => m.index), rerun.differingIndices);
    assert.equal(differMarks.length, cli.differingFrames.length);
    const pixel = await page.evaluate((x) => {
      const canvas = document.getElementById('timeline');
      return Array.from(canvas.getContext('2d').getImageData(x, canvas.height - 2, 1, 1).data);
    }, differMarks[0].x);
    assert.ok(pixel[0] > 200 && pixel[1] > 180 && pixel[2] < 80, `differing mark colour ${pixel}`);

    // On a differing frame the page draws the re-run's touches of that frame: a weak tap the
    // recording missed.
    await page.evaluate((index) => window.panelViewer.showIndex(index), differMarks[0].index);
    await waitFor('the differing frame', async () => (await recording()).index === differMarks[0].index);
    const { number } = await recording();
    const expected = cli.newTouches.find((f) => f.frame === number);
    assert.ok(expected, `retune has touches in frame ${number}`);
    assert.match(await page.$eval('#frame-info', (e) => e.textContent),
                 new RegExp(`#${number} .*, 0 touches, re-run ${expected.touches.length} \\(dashed\\)`));
    await work.screenshot(page, 'viewer-tuning');
  });

  await t.test('the server refuses a re-run it cannot make, by name', async () => {
    const answers = await page.evaluate(async () => {
      const token = document.body.dataset.token;
      const post = async (path) => {
        const response = await fetch(path, { method: 'POST', headers: { 'X-PanelSquire-Token': token } });
        return { status: response.status, error: (await response.json()).error };
      };
      const id = window.panelViewer.recording.id;
      return [await post(`api/recordings/${id}/rerun?noiseLevel=2`),
              await post(`api/recordings/${id}/rerun?fingerSize=3`),
              await post(`api/recordings/${id}/rerun?touchThreshold=ninety`),
              await post('api/recordings/99/rerun?touchThreshold=90')];
    });
    assert.deepEqual(answers.map((a) => a.status), [422, 422, 400, 404]);
    assert.match(answers[0].error, /noiseLevel shapes the raw data/);
    assert.match(answers[1].error, /no parameter fingerSize/);
    assert.match(answers[2].error, /touchThreshold must be a whole number/);
  });

  await t.test('a recording of deltas cannot be re-run, and the page says why', async () => {
    work.cliOk(['scenario', 'quiet']);
    work.cliOk(['record', '--output', '0', '--file', 'delta.rec', '--data', 'delta', '--frames', '30']);
    const opened = await page.evaluate(async () => {
      const response = await fetch('api/recordings/open?name=delta.rec',
          { method: 'POST', headers: { 'X-PanelSquire-Token': document.body.dataset.token } });
      return (await response.json()).id;
    });
    await page.evaluate((id) => window.panelViewer.openRecording(id), opened);
    await waitFor('the delta recording\'s analyses', () => page.evaluate((id) =>
        window.panelViewer.recording.id === id && window.panelViewer.recording.tuning !== null, opened));
    const { tuning } = await recording();
    assert.equal(tuning.canRerun, false);
    assert.match(tuning.whyNot, /only raw frames can be re-run/);
    assert.equal(await page.$eval('#rerun-run', (b) => b.disabled), true);
    assert.match(await page.$eval('#rerun-status', (e) => e.textContent), /only raw frames/);
    await page.evaluate(() => window.panelViewer.openRecording(0));
  });

  await t.test('the self-test map shows a planted defect', async () => {
    work.cliOk(['command', JSON.stringify({ debugCommand: { action: 'plantDefect',
                                                            parameters: kDefect } })]);
    await page.click('#selftest-run');
    await waitFor('the self-test', () => page.evaluate(() => window.panelViewer.selfTest !== null));
    const failures = await page.evaluate(() => window.panelViewer.selfTest.selfTest.failures);
    assert.deepEqual(failures.map((f) => [f.row, f.column, f.reason]),
                     [[kDefect.row, kDefect.column, kDefect.kind]]);
    assert.match(await page.$eval('#selftest-status', (e) => e.textContent), /FAILED: 1 of/);
    const colours = await page.evaluate((defect) => {
      const canvas = document.getElementById('selftest-canvas');
      const at = (row, column) => Array.from(canvas.getContext('2d').getImageData(
          Math.floor(canvas.left + (column + 0.5) * canvas.cell),
          Math.floor(canvas.top + (row + 0.5) * canvas.cell), 1, 1).data);
      return { defect: at(defect.row, defect.column), sound: at(0, 0) };
    }, kDefect);
    assert.ok(colours.sound[1] > 150 && colours.sound[0] < 120, `a passed node is green: ${colours.sound}`);
    assert.ok(colours.defect[1] < 60, `an open node is dark: ${colours.defect}`);
    await work.screenshot(page, 'viewer-tuning-selftest');
  });

  await t.test('a reloaded page shows the live kind it has', async () => {
    await page.select('#live-kind', 'delta');
    await waitFor('delta frames', () => page.evaluate(() =>
        window.panelViewer.live.frame !== null && window.panelViewer.live.frame.kind === 'delta'));
    await page.reload();
    await waitFor('delta frames after the reload', () => page.evaluate(() =>
        window.panelViewer.live.frame !== null && window.panelViewer.live.frame.kind === 'delta'));
    await waitFor('the menu to say delta', () => page.$eval('#live-kind', (e) => e.value === 'delta'));
  });

  await t.test('without a service the recording is re-run all the same', async () => {
    work.service.kill('SIGTERM');
    await waitFor('the service to stop', () => work.service.exitCode !== null);
    const offline = await work.startViewer([file]);
    const second = await browser.newPage();
    await second.goto(offline.url);
    await waitFor('the analyses', () => second.evaluate(() =>
        window.panelViewer.recording.tuning !== null));
    assert.equal(await second.$$eval('#config input[data-name]', (inputs) => inputs.length), 12);
    await second.evaluate(() => {
      window.panelViewer.setRerunParameter('releaseThreshold', 55);
      window.panelViewer.setRerunParameter('touchThreshold', 90);
    });
    await second.click('#rerun-run');
    await waitFor('the re-run', () => second.evaluate(() => window.panelViewer.recording.rerun !== null));
    const shown = await second.evaluate(() => window.panelViewer.recording.rerun.result.newTouches);
    const cli = JSON.parse(work.cliOk(['--json', 'retune', file, '--set', 'touchThreshold=90',
                                       '--set', 'releaseThreshold=55']));
    assert.deepEqual(shown, cli.newTouches);
  });
});
