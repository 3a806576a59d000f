// Who the viewer answers: only requests with its token and a loopback Host, only on the
// loopback address. Checked with plain HTTP requests, in the browser, and in the kernel's
// table of listening sockets.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const { test, after } = require('node:test');
const { Workspace, requireBrowser } = require('./harness');

const chromium = requireBrowser();
const work = new Workspace('viewer-security');
after(() => work.close());

function get(port, path, requestHeaders = {}) {
  return new Promise((resolve, reject) => {
    const request = http.get({ host: '127.0.0.1', port, path, headers: requestHeaders, agent: false,
                               timeout: 10000 }, (response) => {
      let body = '';
      response.on('data', (data) => { body += data; });
      response.on('end', () => resolve({ status: response.statusCode, body }));
    });
    request.on('timeout', () => request.destroy(new Error('no answer')));
    request.on('error', reject);
  });
}

// Local addresses of the sockets listening on port, from /proc/net/tcp and tcp6.
function listeners(port) {
  const found = [];
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    if (!fs.existsSync(table)) continue;
    for (const line of fs.readFileSync(table, 'utf8').split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length < 4 || fields[3] !== '0A') continue;  // 0A: LISTEN
      const [address, hexPort] = fields[1].split(':');
      if (parseInt(hexPort, 16) === port) found.push(`${table.endsWith('6') ? 'tcp6' : 'tcp'} ${address}`);
    }
  }
  return found;
}

test('the viewer answers only its own page on loopback', async (t) => {
  await work.startService();
  const viewer = await work.startViewer();
  const host = `127.0.0.1:${viewer.port}`;
  const wrongToken = viewer.token.replace(/^./, (c) => (c === '0' ? '1' : '0'));

  await t.test('requests without the right token or Host are refused', async () => {
    const cases = [
      { what: 'no token', path: '/api/state', headers: {}, status: 403 },
      { what: 'a wrong token', path: `/api/state?token=${wrongToken}`, headers: {}, status: 403 },
      { what: 'a shorter token', path: `/api/state?token=${viewer.token.slice(1)}`, headers: {}, status: 403 },
      { what: 'the page without a token', path: '/', headers: {}, status: 403 },
      { what: 'a frame without a token', path: '/api/live/frame', headers: {}, status: 403 },
      { what: 'another Host', path: `/api/state?token=${viewer.token}`,
        headers: { Host: `example.com:${viewer.port}` }, status: 403 },
      { what: 'another port in Host', path: `/api/state?token=${viewer.token}`,
        headers: { Host: `127.0.0.1:${viewer.port + 1}` }, status: 403 },
      { what: 'the token in the query', path: `/api/state?token=${viewer.token}`,
        headers: { Host: host }, status: 200 },
      { what: 'the token in the header', path: '/api/state',
        headers: { Host: `localhost:${viewer.port}`, 'X-PanelSquire-Token': viewer.token }, status: 200 },
      // A browser asks for the icon by itself, without the token: nothing to give, nothing refused.
      { what: 'the icon without a token', path: '/favicon.ico', headers: {}, status: 204 },
      { what: 'the icon from another Host', path: '/favicon.ico',
        headers: { Host: `example.com:${viewer.port}` }, status: 403 },
    ];
    for (const c of cases) {
      const answer = await get(viewer.port, c.path, c.headers);
      assert.equal(answer.status, c.status, `${c.what}: ${answer.body}`);
      if (c.status === 403) assert.doesNotMatch(answer.body, /live|recordings/, c.what);
    }
  });

  await t.test('nothing listens beyond the loopback address', () => {
    // 0100007F is 127.0.0.1 in the kernel's byte order.
    assert.deepEqual(listeners(viewer.port), ['tcp 0100007F']);
  });

  await t.test('in the browser: the page with its token, a refusal without', async () => {
    const browser = await work.browser(chromium);
    const page = await browser.newPage();
    const refused = await page.goto(`http://${host}/`);
    assert.equal(refused.status(), 403);
    await work.screenshot(page, 'viewer-refused');
    const served = await page.goto(viewer.url);
    assert.equal(served.status(), 200);
    assert.equal(await page.title(), 'PanelSquire viewer');
    // The page's own requests carry the token: its state call answers.
    const state = await page.evaluate(async () =>
        (await fetch('api/state', { headers: { 'X-PanelSquire-Token': document.body.dataset.token } })).status);
    assert.equal(state, 200);
    await work.screenshot(page, 'viewer-served');
  });
});
