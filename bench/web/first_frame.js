#!/usr/bin/env node
// How long the player waits for the first content in a browser: the built
// site (tools/web/build.sh's build-web/site) served on localhost as
// tools/web/serve.js serves it, opened RUNS times in a fresh headless
// Chromium shaped like a phone (a new profile each time, so the browser
// starts its GPU and sound processes with the page) and, in each, loaded
// RELOADS times more with the cache off (those processes running). Each
// load's first frame is timed from the navigation's start by the page
// itself (Module.firstFrameMs), with its steps (Module.loadSteps) and the
// moment the sound device opened. Prints, for each kind of load, the
// median, fastest and slowest, the median of each step and of the time from
// the game's main() to its first frame (the part the game's own start-up
// takes), and the load average before and after; with --each, every load.
//
//     node bench/web/first_frame.js [--runs N] [--reloads M] [--each] [SITE_DIR]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { createServer } = require('../../tools/web/serve.js');
const { startBrowser, openPhonePage, stopBrowser } = require('../../tests/app/web/browser_test.js');

const opts = { runs: 5, reloads: 5, each: false, site: path.join(__dirname, '../../build-web/site') };
for (let i = 2; i < process.argv.length; i++) {
  const a = process.argv[i];
  if (a === '--runs')
    opts.runs = Number(process.argv[++i]);
  else if (a === '--reloads')
    opts.reloads = Number(process.argv[++i]);
  else if (a === '--each')
    opts.each = true;
  else
    opts.site = a;
}
if (!fs.existsSync(path.join(opts.site, 'roughhaul.wasm'))) {
  console.error(`no site in ${opts.site}: run tools/web/build.sh first`);
  process.exit(1);
}

const loadAverage = () => os.loadavg().map((v) => v.toFixed(2)).join(' ');

// The first frame of the load the page is on (or going to), with its steps
// and the sound's opening, all in ms from the navigation's start.
async function timeLoad(page, url) {
  await page.eval('window.beforeLoad = true');
  await page.send('Page.navigate', { url });
  const first = await page.waitFor('the first frame',
    () => page.eval('!window.beforeLoad && window.Module && Module.firstFrameMs'), 60000);
  const steps = JSON.parse(await page.eval('JSON.stringify(Module.loadSteps)'));
  // The device opens on the frame after the first: a frame or two later.
  const sound = await page.waitFor('the sound device',
    () => page.eval('window.rhSoundOpenedMs'), 5000).catch(() => undefined);
  return { first, steps, sound };
}

function summary(kind, loads) {
  const sorted = (v) => v.slice().sort((a, b) => a - b);
  const median = (v) => {
    const s = sorted(v);
    const n = s.length;
    return n === 0 ? NaN : n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
  };
  const firsts = sorted(loads.map((l) => l.first));
  const step = (name) => median(loads.map((l) => l.steps[name]).filter((v) => v !== undefined));
  const opened = loads.filter((l) => l.sound !== undefined).map((l) => l.sound - l.first);
  const fromMain = median(loads.filter((l) => l.steps.main !== undefined).map((l) => l.first - l.steps.main));
  console.log(`${kind}: first frame median ${median(firsts).toFixed(0)} ms, fastest ${firsts[0].toFixed(0)} ms,` +
    ` slowest ${firsts[firsts.length - 1].toFixed(0)} ms (${loads.length} loads);` +
    ` median steps: loaded ${step('loaded').toFixed(0)}, saves read ${step('saves read').toFixed(0)}, main ${step('main').toFixed(0)},` +
    ` from main to the first frame ${fromMain.toFixed(0)};` +
    (opened.length ? ` sound opened a median ${median(opened).toFixed(0)} ms after the first frame` +
      ` (earliest ${Math.min(...opened).toFixed(0)})` : ' sound never opened'));
}

async function main() {
  const server = createServer(opts.site);
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const url = `http://127.0.0.1:${server.address().port}/`;
  const before = loadAverage();
  const fresh = [];
  const again = [];
  for (let run = 1; run <= opts.runs; run++) {
    const b = startBrowser();
    try {
      const page = await openPhonePage(b.cdp);
      const l = await timeLoad(page, url);
      fresh.push(l);
      if (opts.each)
        console.log(`run ${run}, fresh browser: ${l.first.toFixed(0)} ms ${JSON.stringify(l.steps)}`);
      await page.send('Network.enable');
      await page.send('Network.setCacheDisabled', { cacheDisabled: true });
      for (let k = 1; k <= opts.reloads; k++) {
        const r = await timeLoad(page, url);
        again.push(r);
        if (opts.each)
          console.log(`run ${run}, load ${k + 1}: ${r.first.toFixed(0)} ms ${JSON.stringify(r.steps)}`);
      }
    } finally {
      await stopBrowser(b);
    }
  }
  server.close();
  summary('fresh browser', fresh);
  if (again.length)
    summary('browser running, cache off', again);
  console.log(`load average before ${before}, after ${loadAverage()}`);
}

main().catch((e) => {
  console.error(e.message);
  process.exit(1);
});
