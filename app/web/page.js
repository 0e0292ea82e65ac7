// The page around the game (roughhaul.js, its .wasm and .data): the
// loading bar, saved progress in the browser's storage, the phone's screen
// and hands (full screen, landscape, touch, sound, tilt) and links.
//
// What the game calls here: Module.rhPersist() after each saved write,
// Module.rhOpenUrl(url) for an outside link, Module.rhFrameShown() once its
// first frame is on screen. What the page (and a test driving it) may call:
// Module.console(line), one console command in and its answer out.
'use strict';

(function () {
  const canvas = document.getElementById('canvas');
  const loading = document.getElementById('loading');
  const loadingFill = document.getElementById('loading-fill');
  const loadingText = document.getElementById('loading-text');
  const DATA_DIR = '/data';

  // SDL sizes the canvas's backing store by devicePixelRatio. A phone's 3
  // would be 2532x1170 pixels to fill every frame; 2 looks as sharp at arm's
  // length for under half of them.
  const MAX_PIXEL_RATIO = 2;
  const ratio = Object.getOwnPropertyDescriptor(window, 'devicePixelRatio') ||
    Object.getOwnPropertyDescriptor(Window.prototype, 'devicePixelRatio');
  if (ratio && ratio.get) {
    Object.defineProperty(window, 'devicePixelRatio', {
      configurable: true,
      get: () => Math.min(MAX_PIXEL_RATIO, ratio.get.call(window) || 1),
    });
  }

  // Saved progress: the game's data folder lives in memory and is copied
  // to IndexedDB after each write, and when the page is hidden or left
  // (the last chance a phone gives). One copy at a time; writes during a
  // copy make one more copy after it.
  let syncing = false;
  let syncAgain = false;
  let pendingSyncs = 0;
  function persist() {
    if (!Module.FS)
      return;
    if (syncing) {
      syncAgain = true;
      return;
    }
    syncing = true;
    pendingSyncs++;
    Module.FS.syncfs(false, (err) => {
      syncing = false;
      pendingSyncs--;
      if (err)
        console.warn('saves: cannot write the browser storage: ' + err);
      if (syncAgain) {
        syncAgain = false;
        persist();
      }
    });
  }
  function mountSaves() {
    mark('loaded');
    // Asks that the site's storage be kept when space runs short; the
    // browser may say no, and the game saves all the same.
    if (navigator.storage && navigator.storage.persist)
      navigator.storage.persist().catch(() => {});
    const FS = Module.FS;
    FS.mkdir(DATA_DIR);
    FS.mount(Module.IDBFS, {}, DATA_DIR);
    Module.addRunDependency('saves');
    FS.syncfs(true, (err) => {
      if (err)
        console.warn('saves: cannot read the browser storage, starting afresh: ' + err);
      mark('saves read');
      Module.removeRunDependency('saves');
    });
  }
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden')
      persist();
  });
  window.addEventListener('pagehide', persist);

  // Outside links. A browser opens a new tab only for a while after a tap,
  // which the game's frame after the tap is within; if it was refused all
  // the same, the link opens on the next tap.
  let pendingUrl = null;
  function openUrl(url) {
    const opened = window.open(url, '_blank');
    if (opened) {
      opened.opener = null;
      pendingUrl = null;
    } else {
      pendingUrl = url;
    }
    return true;
  }

  // Tilt: the accelerometer with gravity, turned so that the device's top
  // is to the left (the game's landscape); the other landscape is the same
  // turned half round.
  let motionListening = false;
  function onMotion(e) {
    if (!Module.calledRun || !Module._rh_device_motion)
      return;
    const g = e.accelerationIncludingGravity;
    if (!g || g.x === null || g.y === null) {
      Module._rh_device_motion(0, 0, 0);
      return;
    }
    const angle = screen.orientation ? screen.orientation.angle : (window.orientation || 90);
    const turn = angle === 270 || angle === -90 ? -1 : 1;
    Module._rh_device_motion(turn * g.x, turn * g.y, 1);
  }
  function listenMotion() {
    if (motionListening || typeof DeviceMotionEvent === 'undefined')
      return;
    motionListening = true;
    window.addEventListener('devicemotion', onMotion);
  }
  const motionNeedsPermission = typeof DeviceMotionEvent !== 'undefined' &&
    typeof DeviceMotionEvent.requestPermission === 'function';
  if (!motionNeedsPermission)
    listenMotion();

  // The first tap is the page's chance to do what only a tap allows: full
  // screen and a landscape lock on a phone, sound, the motion sensor's
  // permission. Sound is resumed on every tap until it runs (a phone may
  // suspend it when the page is hidden).
  const isPhone = window.matchMedia('(pointer: coarse)').matches;
  let firstTapDone = false;
  function onTap() {
    const audio = Module.SDL2 && Module.SDL2.audioContext;
    if (audio && audio.state !== 'running')
      audio.resume().catch(() => {});
    if (pendingUrl)
      openUrl(pendingUrl);
    if (firstTapDone)
      return;
    firstTapDone = true;
    if (motionNeedsPermission) {
      DeviceMotionEvent.requestPermission()
        .then((state) => { if (state === 'granted') listenMotion(); })
        .catch(() => {});
    }
    const root = document.documentElement;
    if (isPhone && root.requestFullscreen && !document.fullscreenElement) {
      root.requestFullscreen({ navigationUI: 'hide' })
        .then(() => screen.orientation && screen.orientation.lock ?
          screen.orientation.lock('landscape') : null)
        .catch(() => {});
    }
  }
  for (const type of ['pointerup', 'touchend', 'keydown'])
    window.addEventListener(type, onTap, { capture: true, passive: true });

  // The page is the game's: no long-press menu, no scrolling, no zoom.
  document.addEventListener('contextmenu', (e) => e.preventDefault());
  document.addEventListener('touchmove', (e) => e.preventDefault(), { passive: false });
  document.addEventListener('gesturestart', (e) => e.preventDefault());

  // The loading bar follows the data package's download, which the
  // package loader reports as "... (loaded/total)".
  function setStatus(text) {
    const m = /\((\d+(?:\.\d+)?)\/(\d+)\)/.exec(text || '');
    if (m && Number(m[2]) > 0) {
      loadingFill.style.width = Math.round(100 * Number(m[1]) / Number(m[2])) + '%';
      loadingText.textContent = 'Loading ' + Math.round(Number(m[2]) / 1048576 * 10) / 10 + ' MB';
    } else if (text) {
      loadingText.textContent = text.replace(/\.\.\.$/, '');
    }
  }

  // When each step before the first frame ended, in ms after the
  // navigation began: the code and the data package downloaded and the code
  // compiled ("loaded"), the saves read, the game's main() called, its first
  // frame shown. A test prints them.
  const steps = {};
  const mark = (name) => {
    if (!(name in steps))
      steps[name] = Math.round(performance.now());
  };
  var Module = window.Module = {
    canvas: canvas,
    arguments: ['--data-dir', DATA_DIR, '--assets', '/assets'],
    preRun: [mountSaves],
    setStatus: setStatus,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    rhPersist: persist,
    rhOpenUrl: openUrl,
    loadSteps: steps,
    onRuntimeInitialized: () => mark('main'),
    // Called once the first frame's drawing is handed to the browser; it is
    // on screen by the next animation frame.
    rhFrameShown: () => {
      loadingFill.style.width = '100%';
      loading.style.display = 'none';
      requestAnimationFrame(() => {
        mark('first frame');
        Module.firstFrameMs = performance.now();
      });
    },
    // Whether every saved write has reached the browser's storage.
    savesSettled: () => !syncing && !syncAgain && pendingSyncs === 0,
    console: (line) => Module.ccall('rh_console', 'string', ['string'], [String(line)]),
    onAbort: (what) => {
      loading.style.display = 'flex';
      loadingText.textContent = 'The game stopped: ' + what;
    },
  };
  // A context lost (the phone reclaimed the GPU) cannot be rebuilt by the
  // game; the page starts it again, progress kept.
  canvas.addEventListener('webglcontextlost', (e) => {
    e.preventDefault();
    persist();
    setTimeout(() => location.reload(), 500);
  });
})();
