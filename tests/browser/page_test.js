// The browser build in headless Chromium, driven like a player: the page
// loads without console errors, a profile is made through the page's prompt,
// the studio takes a stroke, a solo match starts and runs, and after a reload
// the profile is still there (restored from the page's local storage). With
// a second page, the measuring build (INKCLASH_PAGE_MEASURE), the same way
// into a solo match, which then plays the heavy match of the frame benchmark.
//
// usage: node page_test.js URL [MEASURE_URL]   (pages served over http://127.0.0.1)
// Prints one line per check and the frame times measured in the page; exits
// non-zero when a check fails.
const { chromium } = require('playwright-core');

const url = process.argv[2];
const DB_KEY = 'inkclash_db_b64';
let failures = 0;

function check(ok, what, detail) {
  console.log(`${ok ? 'PASS' : 'FAIL'}: ${what}${detail ? ` (${detail})` : ''}`);
  if (!ok) failures++;
  return ok;
}

const sleep = ms => new Promise(r => setTimeout(r, ms));

// Measures the game's frames where the browser runs them: every animation
// callback's own run time, and the time between callbacks that did work.
const FRAME_PROBE = `
  (function () {
    const raf = window.requestAnimationFrame.bind(window);
    window.__inkclashFrames = [];
    window.requestAnimationFrame = function (cb) {
      return raf(function (t) {
        const s = performance.now();
        cb(t);
        window.__inkclashFrames.push([s, performance.now() - s]);
      });
    };
  })();`;

async function pixel(page, x, y) {
  return page.evaluate(([x, y]) => {
    const c = document.getElementById('canvas');
    const d = c.getContext('2d').getImageData(x, y, 1, 1).data;
    return [d[0], d[1], d[2]];
  }, [x, y]);
}

function near(p, r, g, b) {
  return Math.abs(p[0] - r) < 40 && Math.abs(p[1] - g) < 40 && Math.abs(p[2] - b) < 40;
}

async function waitFor(what, fn, timeoutMs = 20000) {
  const t0 = Date.now();
  while (Date.now() - t0 < timeoutMs) {
    if (await fn()) return check(true, what);
    await sleep(100);
  }
  return check(false, what, `not within ${timeoutMs} ms`);
}

// Waits until the game has started: the loader is hidden and frames run.
async function started(page) {
  return waitFor('the game starts and hides the loader', () => page.evaluate(() => {
    const box = document.getElementById('infobox');
    return box && getComputedStyle(box).display === 'none' && (window.__inkclashFrames || []).length > 10;
  }), 60000);
}

async function click(page, x, y) {
  await page.mouse.move(x, y);
  await page.mouse.down();
  await sleep(60);
  await page.mouse.up();
  await sleep(120);
}

async function drag(page, x0, y0, x1, y1) {
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  for (let i = 1; i <= 12; i++) {
    await page.mouse.move(x0 + (x1 - x0) * i / 12, y0 + (y1 - y0) * i / 12);
    await sleep(20);
  }
  await page.mouse.up();
  await sleep(150);
}

function frameStats(frames) {
  const work = frames.map(f => f[1]).sort((a, b) => a - b);
  const pick = q => work.length ? work[Math.min(work.length - 1, Math.floor(q * work.length))] : NaN;
  const span = frames.length > 1 ? frames[frames.length - 1][0] - frames[0][0] : 0;
  return { count: frames.length, median: pick(0.5), p95: pick(0.95),
           fps: span > 0 ? (frames.length - 1) * 1000 / span : 0 };
}

function frameLine(what, st) {
  return `frame time in the page (${what}): median ${st.median.toFixed(2)} ms, p95 ${st.p95.toFixed(2)} ms, ` +
         `${st.fps.toFixed(1)} frames per second over ${st.count} frames`;
}

// From a fresh page to a running solo match: a new profile, the studio's
// FIGHT! and Space.
async function intoSoloMatch(page) {
  if (!(await started(page))) throw new Error('no start');
  await click(page, 640, 642);
  await waitFor('the measuring page stores its new profile', () => page.evaluate(k => !!localStorage.getItem(k), DB_KEY));
  await click(page, 640, 429);
  await waitFor('the measuring page shows READY', async () => near(await pixel(page, 1020, 610), 255, 200, 0));
  await click(page, 1100, 627);
  await sleep(800);
  await click(page, 880, 665);
  await sleep(400);
  await page.keyboard.press('Space');
  await sleep(1000);
}

// The heavy match in the measuring page: the fighter walks right and fires,
// as in the frame benchmark; the frames of four seconds are measured.
async function heavyMatch(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  await context.addInitScript(FRAME_PROBE);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('dialog', async d => { if (d.type() === 'prompt') await d.accept('Heavy'); else await d.dismiss(); });
  try {
    await page.goto(url, { waitUntil: 'load' });
    await intoSoloMatch(page);
    const hook = await page.evaluate(() => typeof Module._inkclash_heavy_field === 'function');
    if (!check(hook, 'the measuring page can set up the heavy match')) return;
    const light = await page.screenshot({ clip: { x: 40, y: 40, width: 1200, height: 640 } });
    await page.evaluate(() => Module._inkclash_heavy_field());
    await page.keyboard.down('KeyD');
    await page.mouse.move(900, 300);
    await page.mouse.down();
    await sleep(500);
    const heavy = await page.screenshot({ clip: { x: 40, y: 40, width: 1200, height: 640 } });
    const start = await page.evaluate(() => window.__inkclashFrames.length);
    await sleep(4000);
    const frames = await page.evaluate(s => window.__inkclashFrames.slice(s), start);
    await page.mouse.up();
    await page.keyboard.up('KeyD');
    check(frames.length > 120 && !light.equals(heavy), 'the heavy match runs in the measuring page', `${frames.length} frames in 4 s`);
    console.log(frameLine('heavy match', frameStats(frames)));
    check(errors.length === 0, 'no console errors in the measuring page', errors.slice(0, 5).join(' | '));
  } catch (e) {
    check(false, 'the heavy match completes', e.message);
  } finally {
    await context.close();
  }
}

// A browser that will not store anything for the site (its storage switched
// off or full): the game still plays, and the menu says the changes will not last.
async function refusedStorage(browser, url) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  await context.addInitScript(FRAME_PROBE);
  await context.addInitScript(() => {
    Storage.prototype.setItem = function () { throw new DOMException('full', 'QuotaExceededError'); };
  });
  const page = await context.newPage();
  page.on('dialog', async d => { if (d.type() === 'prompt') await d.accept('Nomad'); else await d.dismiss(); });
  try {
    await page.goto(url, { waitUntil: 'load' });
    if (!(await started(page))) throw new Error('no start');
    await click(page, 640, 642);
    await sleep(500);
    await click(page, 640, 429);
    await waitFor('the menu opens without storage', async () => near(await pixel(page, 1020, 610), 255, 200, 0));
    const fill = await pixel(page, 5, 700);
    const text = await page.evaluate(() => {
      const c = document.getElementById('canvas');
      const d = c.getContext('2d').getImageData(0, 688, c.width, 24).data;
      let n = 0;
      for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i] - 180) < 30 && d[i + 1] < 70 && d[i + 2] < 90) n++;
      return n;
    });
    check(near(fill, 255, 226, 230) && text > 300, 'a browser that stores nothing: the menu says changes are lost at closing',
          `banner ${fill.join(',')}, ${text} text pixels`);
    await page.screenshot({ path: process.env.STORAGE_SHOT || '/tmp/inkclash-storage-refused.png' });
  } catch (e) {
    check(false, 'the run without storage completes', e.message);
  } finally {
    await context.close();
  }
}

(async () => {
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--no-first-run', '--mute-audio',
           '--autoplay-policy=user-gesture-required'],
  });
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
  await context.addInitScript(FRAME_PROBE);
  const page = await context.newPage();
  const errors = [];
  const log = [];
  page.on('console', m => {
    log.push(`[${m.type()}] ${m.text()}`);
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', e => { log.push(`[pageerror] ${e.message}`); errors.push(e.message); });
  page.on('requestfailed', r => { log.push(`[requestfailed] ${r.url()}`); errors.push(`request failed: ${r.url()}`); });
  const prompts = [];
  page.on('dialog', async d => {
    prompts.push(`${d.type()}: ${d.message()}`);
    if (d.type() === 'prompt') await d.accept('Webby'); else await d.dismiss();
  });

  try {
    const t0 = Date.now();
    await page.goto(url, { waitUntil: 'load' });
    if (!(await started(page))) throw new Error('no start');
    console.log(`page start: ${Date.now() - t0} ms`);
    const size = await page.evaluate(() => [document.getElementById('canvas').width,
                                            document.getElementById('canvas').height]);
    check(size[0] === 1280 && size[1] === 720, 'a 1280 x 720 page gives a 1280 x 720 game', size.join(' x '));

    // The profile screen: "+ New Profile" opens the page's prompt.
    await click(page, 640, 642);
    check(prompts.includes('prompt: Enter Profile Name:'), 'the profile button opens the prompt', prompts.join('; '));
    await waitFor('the new profile is stored in the page', () =>
      page.evaluate(k => { const v = localStorage.getItem(k); return !!v && atob(v).includes('Webby'); }, DB_KEY));
    // The 2D/3D choice, PROCEED: a new profile has starter art, so the menu opens.
    await click(page, 640, 429);
    await waitFor('the menu shows READY', async () => near(await pixel(page, 1020, 610), 255, 200, 0));
    // Loading the profile asks the lobby server in the background: no threads in the page.
    check(log.some(l => l.includes('WARNING: Threading is not supported on Wasm! Bypassed thread start for target: ')),
          'background tasks print the thread warning instead of starting');

    // READY with SOLO SHOWDOWN opens the studio; a stroke on the character.
    await click(page, 1100, 627);
    await sleep(800);
    await drag(page, 500, 395, 620, 395);
    const stroke = await pixel(page, 560, 395);
    check(near(stroke, 20, 20, 20), 'the studio takes a stroke', stroke.join(','));

    // FIGHT! saves the locker and shows the ready overlay; Space starts the match.
    await click(page, 880, 665);
    await sleep(400);
    await page.keyboard.press('Space');
    await sleep(1000);
    const matchStart = await page.evaluate(() => window.__inkclashFrames.length);
    const before = await page.screenshot({ clip: { x: 40, y: 40, width: 1200, height: 640 } });
    await page.keyboard.down('KeyD');
    await sleep(3000);
    await page.keyboard.up('KeyD');
    const after = await page.screenshot({ clip: { x: 40, y: 40, width: 1200, height: 640 } });
    const frames = await page.evaluate(s => window.__inkclashFrames.slice(s), matchStart);
    check(frames.length > 60 && !before.equals(after), 'a solo match starts and runs', `${frames.length} frames in 3 s`);
    const st = frameStats(frames);
    console.log(frameLine('match', st));

    // Reload: the database comes back from local storage with the profile.
    const stored = await page.evaluate(k => (localStorage.getItem(k) || '').length, DB_KEY);
    log.length = 0;
    await page.reload({ waitUntil: 'load' });
    if (!(await started(page))) throw new Error('no start after reload');
    check(log.some(l => l.includes('[Inkclash] Restored persistent database from localStorage!')),
          'the reload restores the database from local storage', `${stored} characters stored`);
    // The first row is the profile made before the reload; choosing it leads on to the menu.
    await click(page, 640, 169);
    await click(page, 640, 429);
    await waitFor('the profile made before the reload opens the menu', async () =>
      near(await pixel(page, 1020, 610), 255, 200, 0));
    check(prompts.length === 1, 'no prompt was needed after the reload', prompts.join('; '));
  } catch (e) {
    check(false, 'the run completes', e.message);
  }
  check(errors.length === 0, 'no console errors', errors.slice(0, 5).join(' | '));
  if (failures) {
    await page.screenshot({ path: process.env.FAIL_SHOT || '/tmp/inkclash-browser-fail.png' }).catch(() => {});
    console.log('--- page console ---\n' + log.join('\n'));
  }
  await refusedStorage(browser, url);
  if (process.argv[3]) await heavyMatch(browser, process.argv[3]);
  await browser.close();
  console.log(failures ? `${failures} browser check(s) failed` : 'All browser checks passed.');
  process.exit(failures ? 1 : 0);
})();
