// What every browser test of the viewer shares: the real service and viewer as child
// processes on private directories, headless chromium driven by puppeteer-core, bounded waits.
'use strict';

const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const kSkip = 77;  // ctest's SKIP_RETURN_CODE for these tests
const bin = process.env.PANELSQUIRE_BIN_DIR;
const screenshots = process.env.VIEWER_SCREENSHOT_DIR || os.tmpdir();

function findChromium() {
  for (const candidate of [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    if (candidate && fs.existsSync(candidate)) return candidate;
  }
  return null;
}

// Skips the whole file, clearly, when there is no browser to drive.
function requireBrowser() {
  const chromium = findChromium();
  if (!chromium) {
    console.log('SKIP: chromium is not installed (scripts/setup.sh installs it)');
    process.exit(kSkip);
  }
  if (!bin) throw new Error('PANELSQUIRE_BIN_DIR must name the build\'s bin/ folder');
  return chromium;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls check until it answers something truthy, for at most limitMs.
async function waitFor(what, check, limitMs = 20000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function exitOf(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve(child.exitCode);
    else child.once('exit', (code) => resolve(code));
  });
}

class Workspace {
  constructor(name) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), `panelsquire-${name}-`));
    this.sockets = path.join(this.dir, 'sockets');
    this.recordings = path.join(this.dir, 'recordings');
    this.config = path.join(this.dir, 'config');
    fs.mkdirSync(this.recordings, { mode: 0o700 });
    fs.mkdirSync(this.config, { mode: 0o700 });
    this.children = [];
  }

  // The service, started from a configuration file when one is given.
  async startService(configuration) {
    if (configuration) {
      fs.writeFileSync(path.join(this.config, 'default.json'), JSON.stringify(configuration));
    }
    const log = fs.openSync(path.join(this.dir, 'service.log'), 'w');
    const child = spawn(path.join(bin, 'panelsquire-service'),
                        ['--socket-dir', this.sockets, '--recordings', this.recordings,
                         '--config-dir', this.config, '--log-level', '3'],
                        { stdio: ['ignore', log, log] });
    this.children.push(child);
    this.service = child;
    await waitFor('the service', () => {
      if (child.exitCode !== null) throw new Error('the service exited at start');
      return this.cli(['packet-size']).status === 0;
    });
  }

  cli(args) {
    return spawnSync(path.join(bin, 'panelsquire'), ['--socket-dir', this.sockets, ...args],
                     { encoding: 'utf8', timeout: 60000 });
  }

  cliOk(args) {
    const result = this.cli(args);
    if (result.status !== 0) {
      throw new Error(`panelsquire ${args.join(' ')} failed: ${result.stdout}${result.stderr}`);
    }
    return result.stdout;
  }

  // A touch held at a node until cleared (docs/controller.md, event 4).
  touch(column, row) {
    this.cliOk(['event', '4', String((column << 16) | row)]);
  }

  fixture(args) {
    const result = spawnSync(process.env.VIEWER_FIXTURE, args, { encoding: 'utf8', timeout: 60000 });
    if (result.status !== 0) throw new Error(`viewer_fixture ${args.join(' ')}: ${result.stderr}`);
    return result.stdout;
  }

  // `panelsquire view` with args; answers once it printed its address.
  async startViewer(args = []) {
    const child = spawn(path.join(bin, 'panelsquire'),
                        ['--socket-dir', this.sockets, 'view', '--recordings', this.recordings,
                         ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    this.children.push(child);
    let out = '';
    let err = '';
    child.stdout.on('data', (data) => { out += data; });
    child.stderr.on('data', (data) => { err += data; });
    const address = await waitFor('the viewer\'s address', () => {
      if (child.exitCode !== null) throw new Error(`the viewer exited: ${err}`);
      const match = out.match(/viewer: (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9a-f]+))/);
      return match && { url: match[1], port: Number(match[2]), token: match[3] };
    });
    return { child, ...address, stderr: () => err };
  }

  async browser(chromium) {
    let puppeteer;
    try {
      puppeteer = require('puppeteer-core');
    } catch (error) {
      throw new Error(`puppeteer-core is missing: run scripts/setup.sh (${error.message})`);
    }
    const args = ['--headless', '--disable-gpu', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  `--user-data-dir=${path.join(this.dir, 'chromium-profile')}`];
    // The sandbox cannot run as root; anyone else keeps it.
    if (process.getuid() === 0) args.push('--no-sandbox');
    this.chromium = await puppeteer.launch({ executablePath: chromium, headless: true, args,
                                             defaultViewport: { width: 880, height: 900 } });
    return this.chromium;
  }

  async screenshot(page, name) {
    fs.mkdirSync(screenshots, { recursive: true });
    const file = path.join(screenshots, `${name}.png`);
    await page.screenshot({ path: file, fullPage: true });
    console.log(`screenshot: ${file}`);
    return file;
  }

  // Ends what this workspace started: the browser, then each child with SIGTERM (SIGKILL if
  // it does not go within a bounded time).
  async close() {
    if (this.chromium) await this.chromium.close().catch(() => {});
    for (const child of this.children.reverse()) {
      if (child.exitCode !== null || child.signalCode !== null) continue;
      child.kill('SIGTERM');
      let timer;
      const late = new Promise((resolve) => { timer = setTimeout(() => resolve(false), 10000); });
      const gone = await Promise.race([exitOf(child).then(() => true), late]);
      clearTimeout(timer);
      if (!gone) child.kill('SIGKILL');
    }
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

module.exports = { Workspace, requireBrowser, waitFor, sleep, exitOf };
