// A recording in a real browser: one made by the service in the test, with a gap cut into
// it. The page's frame N holds that frame's values as the file does, the timeline marks the
// gap, the node plot has a point per frame, the configuration is compared with the running
// controller's, and another recording opens from the recordings directory.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { test, after } = require('node:test');
const { Workspace, requireBrowser, waitFor } = require('./harness');

const chromium = requireBrowser();
const work = new Workspace('viewer-recording');
after(() => work.close());

const kTouch = { column: 5, row: 10 };
const kGapStart = 40;  // frame index where the cut begins
const kGapLength = 10;

test('a recording in the browser', async (t) => {
  await work.startService();
  work.touch(kTouch.column, kTouch.row);
  work.cliOk(['record', '--output', '0', '--file', 'whole.rec', '--seconds', '1']);
  const whole = path.join(work.recordings, 'whole.rec');
  const cut = path.join(work.recordings, 'cut.rec');
  work.fixture(['cut', whole, cut, String(kGapStart), String(kGapLength)]);
  const frames = Number(work.fixture(['count', cut]));
  // Recorded with the defaults; the controller runs another configuration from now on.
  work.cliOk(['command', JSON.stringify({ debugCommand: { action: 'writeParam',
      parameters: { name: 'touchThreshold', value: 250 } } })]);

  const viewer = await work.startViewer([cut]);
  const browser = await work.browser(chromium);
  const page = await browser.newPage();
  await page.goto(viewer.url);
  await waitFor('the recording', () => page.evaluate(() =>
      window.panelViewer.recording.frame !== null && window.panelViewer.recording.frame.number > 0));
  const state = () => page.evaluate(() => {
    const r = window.panelViewer.recording;
    return { summary: r.summary, index: r.index, number: r.frame.number,
             values: Array.from(r.values), gapMarks: r.gapMarks, plot: r.plot && r.plot.length };
  });

  await t.test('the timeline marks the gap', async () => {
    const { summary, gapMarks } = await state();
    assert.equal(summary.frames, frames);
    assert.deepEqual(summary.gaps, [{ index: kGapStart, missing: kGapLength, dropped: kGapLength }]);
    assert.equal(gapMarks.length, 1);
    const pixel = await page.evaluate((x) => Array.from(
        document.getElementById('timeline').getContext('2d').getImageData(x, 2, 1, 1).data),
        gapMarks[0].x);
    assert.ok(pixel[0] > 150 && pixel[1] < 60 && pixel[2] < 80, `gap mark colour ${pixel}`);
    assert.match(await page.$eval('#rec-gaps', (e) => e.textContent), /1 \(10 frames\)/);
  });

  await t.test('frame N shows the values the file holds', async () => {
    // One frame before the gap and one after, where indices and numbers part.
    for (const index of [kGapStart - 1, kGapStart + 5]) {
      await page.evaluate((index) => window.panelViewer.showIndex(index), index);
      await waitFor(`frame ${index}`, async () => (await state()).index === index);
      const expected = JSON.parse(work.fixture(['frame', cut, String(index)]));
      const shown = await state();
      assert.equal(shown.number, expected.number);
      assert.deepEqual(shown.values, expected.nodes);
    }
    assert.equal(await page.$eval('#scrub', (e) => Number(e.value)), kGapStart + 5);
  });

  await t.test('a click on a node plots it over the whole recording', async () => {
    const canvas = await page.$('#rec-canvas');
    const { cell, left, top } = await page.$eval('#rec-canvas',
                                                 (c) => ({ cell: c.cell, left: c.left, top: c.top }));
    await canvas.click({ offset: { x: left + (kTouch.column + 0.5) * cell,
                                   y: top + (kTouch.row + 0.5) * cell } });
    await waitFor('the node plot', async () => (await state()).plot !== null);
    const { plot } = await state();
    assert.equal(plot, frames);
    assert.match(await page.$eval('#node-info', (e) => e.textContent),
                 new RegExp(`row ${kTouch.row}, column ${kTouch.column}: ${frames} frames`));
    await work.screenshot(page, 'viewer-recording');
  });

  await t.test('the configuration is compared with the running controller', async () => {
    const rows = await page.$$eval('#config tbody tr', (trs) => trs.map((tr) => ({
      cells: Array.from(tr.cells, (c) => c.textContent).slice(0, 3),
      differs: tr.className === 'differs' })));
    assert.equal(rows.length, 12);
    assert.deepEqual(rows.filter((row) => row.differs).map((row) => row.cells),
                     [['touchThreshold', '200', '250']]);
    assert.match(await page.$eval('#config-status', (e) => e.textContent),
                 /differs from the running controller/);
  });

  await t.test('max, mean and stddev over a chosen range', async () => {
    const node = kTouch.row * (await state()).summary.columns + kTouch.column;
    const series = JSON.parse(work.fixture(['node', cut, String(node)])).slice(10, 31);
    const mean = series.reduce((a, b) => a + b, 0) / series.length;
    const expected = {
      max: Math.max(...series),
      mean,
      stddev: Math.sqrt(series.reduce((a, b) => a + (b - mean) ** 2, 0) / series.length),
    };
    // The range from the timeline: alt-click starts it, shift-click ends it.
    const timeline = await page.$('#timeline');
    const width = await page.$eval('#timeline', (c) => c.width);
    const at = (index) => ({ x: index / (frames - 1) * (width - 1), y: 10 });
    await page.keyboard.down('Alt');
    await timeline.click({ offset: at(10) });
    await page.keyboard.up('Alt');
    await page.keyboard.down('Shift');
    await timeline.click({ offset: at(30) });
    await page.keyboard.up('Shift');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('range-from').value,
                                                document.getElementById('range-to').value]),
                     ['10', '30']);
    for (const statistic of ['max', 'mean', 'stddev']) {
      await page.evaluate((s) => { window.panelViewer.recording.values = null; window.panelViewer.setView(s); },
                          statistic);
      await waitFor(statistic, () => page.evaluate(() =>
          window.panelViewer.recording.values instanceof Float32Array));
      const shown = (await state()).values[node];
      assert.ok(Math.abs(shown - expected[statistic]) < 0.01,
                `${statistic} of frames 10..30 at the touch: ${shown}, the file's ${expected[statistic]}`);
      if (statistic === 'max') await work.screenshot(page, 'viewer-recording-max');
    }
    await page.evaluate(() => window.panelViewer.setView('frame'));
  });

  await t.test('live and recording share one colour scale', async () => {
    const { scale, live, recorded } = await page.evaluate(() => {
      const v = window.panelViewer;
      const range = (values) => [Math.min(...values), Math.max(...values)];
      return { scale: v.scale, live: range(v.live.frame.nodes), recorded: range(v.recording.values) };
    });
    assert.equal(scale.diverging, false);
    assert.equal(scale.low, Math.min(live[0], recorded[0]));
    assert.equal(scale.high, Math.max(live[1], recorded[1]));
  });

  await t.test('play runs to the end at the recorded rate', async () => {
    await page.evaluate(() => window.panelViewer.showIndex(0));
    await page.click('#play');
    await waitFor('the last frame', async () => (await state()).index === frames - 1);
    assert.equal(await page.$eval('#play', (e) => e.textContent), 'play');
  });

  await t.test('a recording opens from the recordings directory', async () => {
    const names = await page.$$eval('#catalog option', (options) => options.map((o) => o.value));
    assert.deepEqual(names.sort(), ['cut.rec', 'whole.rec']);
    await page.select('#catalog', 'whole.rec');
    await page.click('#catalog-open');
    await waitFor('whole.rec', async () => (await state()).summary.name === 'whole.rec');
    const { summary } = await state();
    assert.equal(summary.frames, frames + kGapLength);
    assert.deepEqual(summary.gaps, []);
    await work.screenshot(page, 'viewer-side-by-side');
  });
});
