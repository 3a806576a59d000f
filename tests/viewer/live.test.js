// The live view in a real browser: touches injected at known nodes of a 64 x 64 panel running
// at 480 Hz show hot there and cold elsewhere, the frame counter advances, the rate the page
// reached is measured and printed, and the page goes on by itself when the service restarts.
'use strict';

const assert = require('node:assert/strict');
const { test, after } = require('node:test');
const { Workspace, requireBrowser, waitFor, sleep } = require('./harness');

const chromium = requireBrowser();
const work = new Workspace('viewer-live');
after(() => work.close());

const kTouches = [{ column: 12, row: 20 }, { column: 44, row: 40 }];

// Positions on the colour scale (0 cold .. 1 hot) of the live canvas's pixel at each node's
// centre, read from the canvas itself.
function readScalePositions(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('live-canvas');
    const { rows, columns } = canvas.shape;
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const positions = [];
    for (let row = 0; row < rows; row++) {
      for (let column = 0; column < columns; column++) {
        const x = Math.floor(canvas.left + (column + 0.5) * canvas.cell);
        const y = Math.floor(canvas.top + (row + 0.5) * canvas.cell);
        const at = (y * canvas.width + x) * 4;
        positions.push(window.panelViewer.positionOfColour(pixels[at], pixels[at + 1], pixels[at + 2]));
      }
    }
    // The frame on show as the pixels were read, and the scale it was coloured on.
    const { low, high } = window.panelViewer.scale;
    const values = Array.from(window.panelViewer.live.frame.nodes);
    return { rows, columns, positions, values, low, high };
  });
}

test('live panel in the browser', async (t) => {
  await work.startService({ rows: 64, columns: 64, reportRateHz: 480 });
  // The injected touches alone: a finger of the default glide passing near one of them would
  // outshine it on the raw scale.
  work.cliOk(['scenario', 'quiet']);
  for (const { column, row } of kTouches) work.touch(column, row);
  const viewer = await work.startViewer(['--data', 'raw']);
  const browser = await work.browser(chromium);
  const page = await browser.newPage();
  await page.goto(viewer.url);
  await waitFor('live frames drawn', () => page.evaluate(() => window.panelViewer.live.drawn > 10));

  // Deltas on a diverging scale, cold at zero (its middle): the untouched nodes are cold. Raw
  // counts on a sequential one: the untouched nodes read the panel's offsets, spread over the
  // scale's lower part, so each must be drawn where its own count lies. Both switched to from
  // the page.
  for (const { kind, cold } of [{ kind: 'delta', cold: 0.5 }, { kind: 'raw', cold: null }]) {
    await t.test(`${kind}: touched nodes are hot, the others cold`, async () => {
      await page.select('#live-kind', kind);
      await waitFor(`${kind} frames`, () => page.evaluate((kind) =>
          window.panelViewer.live.frame.kind === kind, kind));
      // Hold the scale still so that every pixel read belongs to one frame's colouring.
      await page.click('#scale-hold');
      const { columns, positions, values, low, high } = await readScalePositions(page);
      for (const { column, row } of kTouches) {
        const hot = positions[row * columns + column];
        if (cold !== null) {
          assert.ok(hot > 0.75, `node (${column}, ${row}) is at ${hot} of the scale`);
          continue;
        }
        // A touch adds more than the offsets of nearby nodes differ by.
        const ring = positions.filter((_, n) => {
          const d = Math.hypot(n % columns - column, Math.floor(n / columns) - row);
          return d >= 2 && d <= 3;
        });
        const around = Math.max(...ring);
        assert.ok(hot > around, `node (${column}, ${row}) is at ${hot} of the scale, ` +
                  `a node around it at ${around}`);
      }
      const far = [];
      positions.forEach((position, n) => {
        if (!kTouches.every(({ column, row }) =>
            Math.hypot(n % columns - column, Math.floor(n / columns) - row) > 5)) return;
        const expected = cold !== null ? cold : (values[n] - low) / (high - low);
        far.push(Math.abs(position - expected));
      });
      far.sort((a, b) => a - b);
      const p90 = far[Math.floor(far.length * 0.9)];
      assert.ok(p90 < (cold !== null ? 0.2 : 0.05),
                `nodes away from the touches lie ${p90} from where they belong on the scale`);
      // Each injected touch is reported where it was put.
      const touches = await page.evaluate(() => window.panelViewer.live.frame.touches);
      for (const { column, row } of kTouches) {
        assert.ok(touches.some((touch) => Math.hypot(touch.x - column, touch.y - row) < 1.5),
                  `a touch is reported at (${column}, ${row}): ${JSON.stringify(touches)}`);
      }
      await work.screenshot(page, `viewer-live-${kind}`);
      await page.click('#scale-hold');
    });
  }

  await t.test('the frame counter advances; the drawn rate is measured', async () => {
    const read = () => page.evaluate(() => ({
      drawn: window.panelViewer.live.drawn,
      number: window.panelViewer.live.frame.number,
      now: performance.now(),
      shown: document.getElementById('live-frame').textContent,
    }));
    const first = await read();
    await sleep(3000);
    const second = await read();
    assert.ok(second.number > first.number, 'the frame number shown advances');
    assert.ok(second.drawn > first.drawn, 'frames keep being drawn');
    assert.equal(second.shown, String(second.number));
    const seconds = (second.now - first.now) / 1000;
    const drawnRate = (second.drawn - first.drawn) / seconds;
    const panelRate = (second.number - first.number) / seconds;
    console.log(`live rate in the browser: ${drawnRate.toFixed(1)} frames/s drawn of ` +
                `${panelRate.toFixed(1)} frames/s produced (64 x 64 nodes)`);
  });

  await t.test('the page says when the frames stop', async () => {
    work.service.kill('SIGTERM');
    await waitFor('the service to stop', () => work.service.exitCode !== null);
    await waitFor('the silence noticed', () => page.$eval('#live-status',
        (e) => /has the service stopped|the service went away/.test(e.textContent)));
  });

  await t.test('the page goes on by itself when the service comes back', async () => {
    const before = await page.evaluate(() => window.panelViewer.live.drawn);
    await work.startService();
    await waitFor('live frames again', () => page.evaluate((before) =>
        window.panelViewer.live.drawn > before + 10 && window.panelViewer.live.error === '', before));
    const shape = await page.evaluate(() => [window.panelViewer.live.frame.rows,
                                             window.panelViewer.live.frame.columns]);
    assert.deepEqual(shape, [64, 64]);
  });

  await t.test('Ctrl-C stops the viewer cleanly', async () => {
    viewer.child.kill('SIGINT');
    const code = await waitFor('the viewer to exit', () =>
        viewer.child.exitCode !== null ? { code: viewer.child.exitCode } : null);
    assert.equal(code.code, 0, viewer.stderr());
    assert.match(viewer.stderr(), /stopped/);
  });
});
