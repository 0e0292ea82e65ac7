#!/usr/bin/env node
// The browser version played in Debian's headless Chromium, shaped like a
// phone held sideways (844x390 CSS pixels, device-pixel ratio 3, touch),
// driven over the DevTools protocol on a pipe: taps from the splash through
// PLAY and level 1, closes the interstitial with its X, holds GO and reads
// the truck's speed through the page's console entry, takes a screenshot
// and checks its pixels, and finds a saved key again after a reload. Also
// checks the download's size, the portrait overlay, and that the sound
// device opens only once the first frame is on screen.
//
//   node tests/app/web/browser_test.js SITE_DIR [OUT_DIR]
//
// Prints one line per check and "N passed, N failed"; exits 1 on a failure.
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const { createServer } = require('../../../tools/web/serve.js');

const SITE = path.resolve(process.argv[2] || 'build-web/site');
const OUT = path.resolve(process.argv[3] || path.join(SITE, '..'));
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const PHONE = { width: 844, height: 390, deviceScaleFactor: 3, mobile: true };
const BUDGET_BYTES = 3 * 1024 * 1024;

let passed = 0;
let failed = 0;
function check(ok, what, detail) {
  if (ok)
    passed++;
  else
    failed++;
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${detail !== undefined ? ': ' + detail : ''}`);
  return ok;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The DevTools protocol over --remote-debugging-pipe: JSON messages ended
// by a NUL byte, the browser reading fd 3 and writing fd 4.
class Cdp {
  constructor(proc) {
    this.out = proc.stdio[3];
    this.nextId = 1;
    this.calls = new Map();
    this.handlers = [];
    let buffer = '';
    proc.stdio[4].on('data', (chunk) => {
      buffer += chunk.toString('utf8');
      let end;
      while ((end = buffer.indexOf('\0')) >= 0) {
        const msg = JSON.parse(buffer.slice(0, end));
        buffer = buffer.slice(end + 1);
        if (msg.id && this.calls.has(msg.id)) {
          const { resolve, reject, method } = this.calls.get(msg.id);
          this.calls.delete(msg.id);
          if (msg.error)
            reject(new Error(`${method}: ${msg.error.message}`));
          else
            resolve(msg.result);
        } else if (msg.method) {
          for (const h of this.handlers)
            h(msg);
        }
      }
    });
  }
  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    const msg = { id, method, params };
    if (sessionId)
      msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      // A page busy for this long is stuck: say so rather than wait on.
      const timer = setTimeout(() => {
        this.calls.delete(id);
        reject(new Error(`${method}: no answer in 30 s`));
      }, 30000);
      this.calls.set(id, {
        resolve: (v) => { clearTimeout(timer); resolve(v); },
        reject: (e) => { clearTimeout(timer); reject(e); },
        method,
      });
      this.out.write(JSON.stringify(msg) + '\0');
    });
  }
  on(handler) {
    this.handlers.push(handler);
  }
}

class Page {
  constructor(cdp, sessionId) {
    this.cdp = cdp;
    this.session = sessionId;
  }
  send(method, params) {
    return this.cdp.send(method, params, this.session);
  }
  async eval(expression) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true });
    if (r.exceptionDetails)
      throw new Error(`${expression}: ${r.exceptionDetails.exception ? r.exceptionDetails.exception.description : r.exceptionDetails.text}`);
    return r.result.value;
  }
  // One console command through the page's entry.
  command(line) {
    return this.eval(`Module.console(${JSON.stringify(line)})`);
  }
  async waitFor(what, fn, timeoutMs) {
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
      try {
        last = await fn();
        if (last)
          return last;
      } catch (e) {
        last = e.message;
      }
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${what} (last: ${last})`);
  }
  async waitForScene(name, timeoutMs = 30000) {
    let seen = '';
    return this.waitFor(`scene ${name}`, async () => {
      seen = await this.command('scene');
      return seen === name;
    }, timeoutMs).catch(async (e) => {
      const clock = `time ${await this.command('time')}, time scale ${await this.command('timescale')}`;
      throw new Error(`${e.message}; the scene is ${seen}, ${clock}`);
    });
  }
  // A UI element's centre in CSS pixels: the game answers in the canvas's
  // pixels, which are CSS pixels times the backing store's ratio.
  async centreOf(objectPath) {
    const answer = await this.command(`object ${objectPath} rect`);
    const r = answer.split(' ').map(Number);
    if (r.length !== 4 || r.some(Number.isNaN))
      throw new Error(`${objectPath}: ${answer}`);
    return this.toCss(r);
  }
  async toCss(r) {
    const ratio = await this.eval('canvas.width / canvas.clientWidth');
    return { x: (r[0] + r[2] / 2) / ratio, y: (r[1] + r[3] / 2) / ratio };
  }
  async touch(type, point) {
    await this.send('Input.dispatchTouchEvent', {
      type, touchPoints: point ? [{ x: point.x, y: point.y, id: 1, radiusX: 4, radiusY: 4, force: 1 }] : [],
    });
  }
  async tap(point) {
    await this.touch('touchStart', point);
    await sleep(80);
    await this.touch('touchEnd', null);
  }
  async tapObject(objectPath) {
    await this.waitFor(`${objectPath} shown`, async () =>
      (await this.command(`object ${objectPath} activeInHierarchy`)) === 'true', 20000);
    await this.tap(await this.centreOf(objectPath));
  }
  // Taps the full-screen ad's X and checks that it closes.
  async closeInterstitial(when) {
    const r = (await this.command('adclose')).split(' ').map(Number);
    await this.tap(await this.toCss(r));
    const closed = await this.waitFor('the interstitial to close', async () =>
      /fullscreen=none/.test(await this.command('ads')), 15000).catch((e) => e.message);
    return check(closed === true, `${when}: interstitial closed by its X`,
      closed === true ? undefined : closed);
  }
  async load(url) {
    await this.send('Page.navigate', { url });
    return this.waitFor('the first frame', () => this.eval('window.Module && Module.firstFrameMs'), 60000);
  }
}

// Runs in the page before its own scripts: notes when the first audio
// context (the game's sound device) is made, in ms after the navigation
// began, as window.rhSoundOpenedMs.
const WATCH_SOUND = `(() => {
  for (const name of ['AudioContext', 'webkitAudioContext']) {
    if (!window[name])
      continue;
    window[name] = new Proxy(window[name], {
      construct(made, args) {
        if (window.rhSoundOpenedMs === undefined)
          window.rhSoundOpenedMs = performance.now();
        return Reflect.construct(made, args);
      },
    });
  }
})();`;

// Runs in the page: counts the WebGL 2 calls and the animation frames for
// `ms`, then puts the context's methods back. The game calls them through
// the prototype, so wrapping them there sees every call.
function countGlCalls(ms) {
  const proto = WebGL2RenderingContext.prototype;
  const saved = {};
  const counts = { calls: 0, draws: 0, frames: 0 };
  for (const name of Object.getOwnPropertyNames(proto)) {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (typeof d.value !== 'function' || name === 'constructor')
      continue;
    saved[name] = d.value;
    const draw = name.startsWith('draw') && name !== 'drawBuffers';
    proto[name] = function (...args) {
      counts.calls++;
      if (draw)
        counts.draws++;
      return d.value.apply(this, args);
    };
  }
  let counting = true;
  const tick = () => {
    if (!counting)
      return;
    counts.frames++;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return new Promise((resolve) => setTimeout(() => {
    counting = false;
    Object.assign(proto, saved);
    resolve(counts);
  }, ms));
}

// Enough of PNG for Chromium's screenshots: 8-bit RGB or RGBA.
function decodePng(buf) {
  let pos = 8;
  let width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('ascii', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6) || data[12] !== 0)
        throw new Error('unexpected PNG format');
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const px = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? px[y * stride + i - channels] : 0;
      const b = y > 0 ? px[(y - 1) * stride + i] : 0;
      const c = y > 0 && i >= channels ? px[(y - 1) * stride + i - channels] : 0;
      let v = line[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      px[y * stride + i] = v & 255;
    }
  }
  return { width, height, channels, px };
}

// What a drawn level looks like from afar: many colours, sky above that is
// brighter and bluer than the ground below, no large flat areas of one
// colour (a blank or failed canvas is one).
function screenshotFacts(png) {
  const { width, height, channels, px } = png;
  const colours = new Set();
  let top = [0, 0, 0], bottom = [0, 0, 0], nTop = 0, nBottom = 0;
  for (let y = 0; y < height; y += 2) {
    for (let x = 0; x < width; x += 2) {
      const i = (y * width + x) * channels;
      const rgb = [px[i], px[i + 1], px[i + 2]];
      colours.add((rgb[0] >> 3) << 10 | (rgb[1] >> 3) << 5 | rgb[2] >> 3);
      // Sky: the top band between the level's name and the clock, above
      // the horizon whichever way the camera looks. Ground: the bottom
      // band between the driving buttons.
      if (x > width * 0.25 && x < width * 0.4 && y > height * 0.05 && y < height * 0.14) {
        top = top.map((v, k) => v + rgb[k]);
        nTop++;
      } else if (x > width * 0.3 && x < width * 0.7 && y > height * 0.75 && y < height * 0.9) {
        bottom = bottom.map((v, k) => v + rgb[k]);
        nBottom++;
      }
    }
  }
  top = top.map((v) => v / Math.max(nTop, 1));
  bottom = bottom.map((v) => v / Math.max(nBottom, 1));
  return { colours: colours.size, top, bottom };
}

// A fresh headless Chromium (a profile of its own, deleted by the caller)
// driven over the DevTools pipe.
function startBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'rh-chromium-'));
  const args = [
    '--headless', '--remote-debugging-pipe', `--user-data-dir=${profile}`,
    '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--mute-audio',
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
    `--window-size=${PHONE.width},${PHONE.height}`, 'about:blank',
  ];
  // Chromium's sandbox refuses to run as root; anyone else keeps it.
  if (process.getuid && process.getuid() === 0)
    args.unshift('--no-sandbox');
  const browser = spawn(CHROMIUM, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  return { browser, cdp: new Cdp(browser), profile };
}

// A blank tab shaped like the phone held sideways, with touch, and the
// sound's watch (WATCH_SOUND) set for every page it loads.
async function openPhonePage(cdp) {
  const { targetId } = await cdp.send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await cdp.send('Target.attachToTarget', { targetId, flatten: true });
  const page = new Page(cdp, sessionId);
  await page.send('Runtime.enable');
  await page.send('Page.enable');
  await page.send('Page.addScriptToEvaluateOnNewDocument', { source: WATCH_SOUND });
  await page.send('Emulation.setDeviceMetricsOverride',
    { ...PHONE, screenOrientation: { type: 'landscapePrimary', angle: 90 } });
  await page.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  return page;
}

// Closes the browser (killed when it does not go in 5 s) and deletes its
// profile.
async function stopBrowser({ browser, cdp, profile }) {
  const exited = new Promise((r) => browser.once('exit', r));
  cdp.send('Browser.close').catch(() => {});
  await Promise.race([exited, sleep(5000)]);
  browser.kill('SIGKILL');
  try {
    fs.rmSync(profile, { recursive: true, force: true });
  } catch (e) {
    // a helper process may still be writing; the folder is under tmp
  }
}

async function main() {
  const files = ['index.html', 'page.js', 'roughhaul.js', 'roughhaul.wasm', 'roughhaul.data'];
  let gz = 0;
  const sizes = files.map((f) => {
    const n = fs.statSync(path.join(SITE, f + '.gz')).size;
    gz += n;
    return `${f} ${(n / 1024).toFixed(0)} KiB`;
  });
  check(gz <= BUDGET_BYTES, 'first download within 3 MB gzipped',
    `${(gz / 1048576).toFixed(2)} MB (${sizes.join(', ')})`);

  const server = createServer(SITE);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const { browser, cdp, profile } = startBrowser();
  let browserLog = '';
  browser.stderr.on('data', (d) => { browserLog = (browserLog + d).slice(-4000); });
  const pageLog = [];
  let lastPage = null;
  cdp.on((msg) => {
    if (msg.method === 'Runtime.consoleAPICalled') {
      pageLog.push(msg.params.args.map((a) => a.value).join(' '));
      if (process.env.RH_PAGE_LOG)
        console.log('page: ' + pageLog[pageLog.length - 1]);
    }
    if (msg.method === 'Runtime.exceptionThrown')
      pageLog.push('exception: ' + JSON.stringify(msg.params.exceptionDetails.exception || msg.params.exceptionDetails.text));
  });

  try {
    const page = await openPhonePage(cdp);
    lastPage = page;

    const firstFrames = [await page.load(url)];
    const firstSteps = [await page.eval('JSON.stringify(Module.loadSteps)')];
    const canvas = await page.eval('[canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight]');
    check(canvas[0] === PHONE.width * 2 && canvas[1] === PHONE.height * 2,
      'canvas backing store at device-pixel ratio 2, not 3', canvas.join('x'));
    check((await page.eval('getComputedStyle(document.getElementById("loading")).display')) === 'none',
      'loading bar gone once the game shows');
    check((await page.command('ads')).startsWith('banners='), 'console entry answers', await page.command('ads'));

    // From the splash to the menu by taps, then PLAY and level 1.
    await page.waitFor('the menu', async () => {
      const scene = await page.command('scene');
      if (scene !== 'MainMenu')
        await page.tap({ x: PHONE.width / 2, y: PHONE.height / 2 });
      return scene === 'MainMenu';
    }, 40000);
    check(true, 'splash to the main menu');
    // The splash does not wait for the sound: the game opens its device on
    // the frame after the first, whose animation frame the page's note of
    // the first frame comes before. The taps since have started it.
    const [soundAt, firstAt, soundState] = await page.eval(
      '[window.rhSoundOpenedMs, Module.firstFrameMs, Module.SDL2 && Module.SDL2.audioContext && Module.SDL2.audioContext.state]');
    check(soundAt !== undefined && soundAt >= firstAt && soundState === 'running',
      'the sound device opens once the first frame is on screen, and runs after the taps',
      soundAt === undefined ? 'never opened' :
        `at ${soundAt.toFixed(0)} ms, the first frame at ${firstAt.toFixed(0)} ms; ${soundState}`);
    await page.tapObject('MainPanel/Play');
    await page.waitForScene('LevelSelection');
    check(true, 'PLAY tapped: level selection');
    // The driving controls chosen (buttons), then level 1. On the way an
    // interstitial comes up (which one depends on the ads' pacing); each is
    // closed with its X, and the game beneath waits for that.
    let closed = 0;
    const closeAnyAd = async (when) => {
      if (/fullscreen=interstitial/.test(await page.command('ads')))
        closed += (await page.closeInterstitial(when)) ? 1 : 0;
    };
    await page.tapObject('CtrlButtons');
    await page.waitFor('an interstitial after the controls', async () => {
      await closeAnyAd('controls chosen');
      return closed > 0;
    }, 8000).catch(() => {});
    await page.tapObject('LevelsPanel/Level1');
    await page.waitFor('level 1 with no ad over it', async () => {
      await closeAnyAd('on the way into level 1');
      return (await page.command('scene')) === 'GamePlay' &&
        /fullscreen=none/.test(await page.command('ads'));
    }, 60000);
    check(closed > 0, 'level 1 tapped: the level loads, an interstitial closed on the way',
      `${closed} closed`);

    // GO held: the truck moves.
    const go = 'Canvas/driveButtons/Accelerate';
    await page.waitFor('GO', async () => (await page.command(`object ${go} activeInHierarchy`)) === 'true', 30000);
    // The level's opening: GO is up at once, but until the chase camera
    // comes on (four seconds of game time in level 1, longer on the wall
    // clock while frames are slow) the view is the opening's turntable,
    // which circles the truck's starting place and loses a truck that
    // drives off.
    await page.waitFor('the chase camera', async () =>
      (await page.command('object driveCamera activeInHierarchy')) === 'true', 30000);
    await sleep(500); // the truck settles
    const before = Number((await page.command('truck')).split(' ')[3]);
    const at = await page.centreOf(go);
    await page.touch('touchStart', at);
    let speed = 0;
    const held = Date.now();
    // Long enough for a slow machine's frames: game time runs with them.
    while (Date.now() - held < 20000 && speed < 5) {
      await sleep(250);
      speed = Number((await page.command('truck')).split(' ')[3]);
    }
    check(speed >= 5, 'GO held: the truck drives', `${before} -> ${speed} km/h`);
    const gl = await page.eval(`(${countGlCalls.toString()})(2000)`);
    console.log(`webgl calls per frame while driving level 1: ${(gl.calls / Math.max(gl.frames, 1)).toFixed(0)}` +
      ` (${gl.frames} frames, draws per frame ${(gl.draws / Math.max(gl.frames, 1)).toFixed(0)})`);

    // The screenshot while driving, its pixels checked.
    const shot = await page.send('Page.captureScreenshot', { format: 'png' });
    const png = Buffer.from(shot.data, 'base64');
    fs.writeFileSync(path.join(OUT, 'browser_level1.png'), png);
    await page.touch('touchEnd', null);
    const facts = screenshotFacts(decodePng(png));
    const brightness = (c) => c[0] + c[1] + c[2];
    check(facts.colours > 200, 'screenshot shows a drawn scene', `${facts.colours} colours`);
    check(brightness(facts.top) > brightness(facts.bottom) && facts.top[2] > facts.top[0],
      'screenshot: blue sky above darker ground',
      `top ${facts.top.map(Math.round)} bottom ${facts.bottom.map(Math.round)}`);

    // A saved key survives a reload.
    const value = String(1000 + Math.floor(Math.random() * 9000));
    check((await page.command(`key set-int WebReloadCheck ${value}`)) === 'ok', 'key written');
    await page.waitFor('the saves to settle', () => page.eval('Module.savesSettled()'), 10000);
    await page.eval('window.beforeReload = true');
    await page.send('Page.reload', {});
    await page.waitFor('the first frame after reload',
      () => page.eval('!window.beforeReload && window.Module && Module.firstFrameMs'), 60000);
    const back = await page.command('key get-int WebReloadCheck');
    check(back === value, 'saved key survives a reload', `${value} -> ${back}`);

    // Held upright, the phone is asked to turn.
    await page.send('Emulation.setDeviceMetricsOverride',
      { ...PHONE, width: PHONE.height, height: PHONE.width, screenOrientation: { type: 'portraitPrimary', angle: 0 } });
    await sleep(300);
    check((await page.eval('getComputedStyle(document.getElementById("turn")).display')) === 'flex',
      'portrait: "turn your phone" shown');
    await page.send('Emulation.setDeviceMetricsOverride',
      { ...PHONE, screenOrientation: { type: 'landscapePrimary', angle: 90 } });
    await sleep(300);
    check((await page.eval('getComputedStyle(document.getElementById("turn")).display')) === 'none',
      'landscape: no overlay');

    // Exit on a page goes back to the splash rather than ending the game.
    await page.waitFor('the menu', async () => {
      const scene = await page.command('scene');
      if (scene !== 'MainMenu')
        await page.tap({ x: PHONE.width / 2, y: PHONE.height / 2 });
      return scene === 'MainMenu';
    }, 40000);
    await page.tapObject('MainPanel/Exit');
    await page.tapObject('ExitPanel/Yes');
    const after = await page.waitFor('a scene after Exit', async () => {
      const s = await page.command('scene');
      return s !== 'MainMenu' && s;
    }, 20000).catch((e) => e.message);
    check(after === 'Splash', 'Exit goes back to the splash', after);

    // The first frame, from the navigation's start: three more loads with
    // the browser's cache off, as on a first visit (the saves are there).
    await page.send('Network.enable');
    await page.send('Network.setCacheDisabled', { cacheDisabled: true });
    for (let k = 0; k < 3; k++) {
      await page.eval('window.beforeReload = true');
      await page.send('Page.navigate', { url });
      firstFrames.push(await page.waitFor('the first frame',
        () => page.eval('!window.beforeReload && window.Module && Module.firstFrameMs'), 60000));
      firstSteps.push(await page.eval('JSON.stringify(Module.loadSteps)'));
    }
    // The first load is a fresh browser's (its GPU and sound processes start
    // with it); the others find them running.
    const ms = (v) => v.toFixed(0);
    console.log(`first frame ${ms(firstFrames[0])} ms after navigation in a fresh browser` +
      ` (steps, ms: ${firstSteps[0]}); loaded again with the cache off:` +
      ` ${firstFrames.slice(1).map(ms).join(', ')} ms (the last's steps: ${firstSteps[firstSteps.length - 1]})`);
  } catch (e) {
    check(false, 'browser run', e.message);
    if (lastPage) {
      const gameLog = await lastPage.eval(
        "Module.FS.readFile('/data/roughhaul.log', { encoding: 'utf8' }).split('\\n').slice(-15).join('\\n')")
        .catch((err) => err.message);
      console.log('game log (tail):\n' + gameLog);
    }
    console.log('page log:\n  ' + pageLog.slice(-30).join('\n  '));
    console.log('browser log (tail):\n' + browserLog.split('\n').filter((l) => !/dbus/.test(l)).join('\n').slice(-1500));
  } finally {
    await stopBrowser({ browser, cdp, profile });
    server.close();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}

module.exports = { decodePng, screenshotFacts, startBrowser, openPhonePage, stopBrowser, sleep };
if (require.main === module)
  main();
