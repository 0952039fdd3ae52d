// Sessions with the page in them, through the real relay on loopback: the
// page joins a desktop game by its room code, a desktop game joins a page
// that hosts, and two pages play each other. Each runs a co-op match from
// the party lobby through the drawing phase to its end, booked on both sides,
// then a restart, and the host leaving (the guest is told so). Then online
// matchmaking on the real inkclash-pubsub: the page finds a desktop host on
// the notice board, and a desktop finds a page host, both through the relay
// room the host announced, into a duel.
// The desktop game is the real program under Xvfb, driven with xdotool.
//
// usage: node session_test.js PAGE_URL WS_RELAY TCP_RELAY RELAY_LOG BUILD_DIR DISPLAY PUBSUB_URL
// Prints "session NAME: ok" for each session that passed; exits non-zero
// when one failed.
const { chromium } = require('playwright-core');
const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [pageUrl, wsRelay, tcpRelay, relayLog, buildDir, display, pubsubUrl] = process.argv.slice(2);
const sleep = ms => new Promise(r => setTimeout(r, ms));
const near = (p, r, g, b) => Math.abs(p[0] - r) < 40 && Math.abs(p[1] - g) < 40 && Math.abs(p[2] - b) < 40;
// INKCLASH_SESSION_SHOTS=folder keeps screenshots of each session's screens.
const shots = process.env.INKCLASH_SESSION_SHOTS || '';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'inkclash-sessions-'));

async function until(what, fn, timeoutMs = 20000) {
  const t0 = Date.now();
  while (Date.now() - t0 < timeoutMs) {
    if (await fn()) return;
    await sleep(200);
  }
  if (await fn()) return;
  throw new Error(`${what} (not within ${timeoutMs} ms)`);
}

// Rooms the relay opened, in order (its log names each one).
function roomsOpened() {
  const text = fs.existsSync(relayLog) ? fs.readFileSync(relayLog, 'utf8') : '';
  return [...text.matchAll(/room ([A-Z0-9]{6}) opened/g)].map(m => m[1]);
}
async function newRoom(before) {
  let room = null;
  await until('the host opens a relay room', () => {
    const rooms = roomsOpened();
    if (rooms.length > before) room = rooms[rooms.length - 1];
    return room !== null;
  });
  return room;
}

// One value from a player's database (empty when there is none yet).
function queryIn(dbFile, sql) {
  try {
    return dbFile ? execFileSync('sqlite3', [dbFile, sql]).toString().trim() : '';
  } catch (e) {
    return '';
  }
}

function gamesIn(dbFile) {
  try {
    return Number(execFileSync('sqlite3', [dbFile, 'SELECT COALESCE(SUM(total_games), 0) FROM progress']).toString().trim());
  } catch (e) {
    return 0;
  }
}

// The real desktop game on the X server, with a data folder of its own.
class Desktop {
  constructor(name) {
    this.name = name;
    this.dir = fs.mkdtempSync(path.join(work, `${name}-`));
    this.log = fs.openSync(path.join(this.dir, 'game.log'), 'w');
  }
  async start() {
    const env = Object.assign({}, process.env, {
      DISPLAY: display, HOME: this.dir, XDG_DATA_HOME: path.join(this.dir, 'xdg'),
      INKCLASH_DATA_DIR: path.join(this.dir, 'data'), INKCLASH_RELAY_URL: tcpRelay, INKCLASH_PUBSUB_URL: pubsubUrl,
      INKCLASH_LOBBY_URL: 'http://127.0.0.1:9/lobby', INKCLASH_WEBSITE_URL: 'http://127.0.0.1:9',
      SDL_AUDIODRIVER: 'dummy',
    });
    this.proc = spawn(path.join(buildDir, 'inkclash'), [], { env, stdio: ['ignore', this.log, this.log] });
    await until(`the ${this.name} game opens its window`, () => {
      try {
        this.win = execFileSync('xdotool', ['search', '--pid', String(this.proc.pid), '--onlyvisible', '--name', '^Inkclash$'],
                                { env }).toString().trim().split('\n')[0];
      } catch (e) {
        this.win = '';
      }
      return !!this.win;
    }, 30000);
    this.env = env;
    // No window manager on the X server: focusing is enough (as the e2e driver falls back to).
    try { this.x('windowactivate', '--sync', this.win); } catch (e) {
      try { this.x('windowfocus', '--sync', this.win); } catch (e2) {}
    }
    await sleep(500);
  }
  x(...args) { return execFileSync('xdotool', args, { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] }).toString(); }
  async click(x, y) {
    this.x('mousemove', '--window', this.win, String(x), String(y));
    await sleep(50);
    this.x('click', '--window', this.win, '1');
    await sleep(400);
  }
  async drag(x0, y0, x1, y1) {
    this.x('mousemove', '--window', this.win, String(x0), String(y0));
    this.x('mousedown', '--window', this.win, '1');
    for (let i = 1; i <= 12; i++) {
      this.x('mousemove', '--window', this.win, String(x0 + (x1 - x0) * i / 12 | 0), String(y0 + (y1 - y0) * i / 12 | 0));
      await sleep(20);
    }
    this.x('mouseup', '--window', this.win, '1');
    await sleep(200);
  }
  async key(k) { this.x('key', '--window', this.win, k); await sleep(300); }
  async type(t) { this.x('type', '--window', this.win, '--delay', '60', t); await sleep(300); }
  async pixel(x, y) {
    const out = execFileSync('import', ['-window', this.win, '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-'],
                             { env: this.env }).toString();
    const m = /\((\d+),(\d+),(\d+)/.exec(out.split('\n').filter(Boolean).pop() || '');
    return m ? [Number(m[1]), Number(m[2]), Number(m[3])] : [0, 0, 0];
  }
  shot(file) {
    try { execFileSync('import', ['-window', this.win, file], { env: this.env }); } catch (e) {}
  }
  dbFile() {
    const dir = path.join(this.dir, 'data');
    const db = fs.existsSync(dir) ? fs.readdirSync(dir).find(f => f.endsWith('.db')) : null;
    return db ? path.join(dir, db) : '';
  }
  games() {
    const db = this.dbFile();
    return db ? gamesIn(db) : 0;
  }
  query(sql) { return queryIn(this.dbFile(), sql); }
  async newProfile(name) {
    await this.click(640, 642); await this.type(name); await this.key('Return'); await this.click(640, 429);
    await sleep(800);
  }
  stop() { if (this.proc) this.proc.kill('SIGKILL'); }
}

// The page in a browser context of its own (its own local storage).
class Page {
  constructor(name) { this.name = name; this.answer = name; this.errors = []; this.log = []; }
  async start(browser) {
    this.context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    this.page = await this.context.newPage();
    this.page.on('console', m => {
      this.log.push(`[${m.type()}] ${m.text()}`);
      if (m.type() === 'error') this.errors.push(m.text());
    });
    this.page.on('pageerror', e => { this.log.push(`[pageerror] ${e.message}`); this.errors.push(e.message); });
    this.page.on('dialog', async d => { if (d.type() === 'prompt') await d.accept(this.answer); else await d.dismiss(); });
    await this.page.goto(`${pageUrl}?relay=${encodeURIComponent(wsRelay)}&pubsub=${encodeURIComponent(pubsubUrl)}`,
                         { waitUntil: 'load' });
    await until(`the ${this.name} page starts`, () => this.page.evaluate(() => {
      const box = document.getElementById('infobox');
      return box && getComputedStyle(box).display === 'none';
    }), 60000);
    await sleep(500);
  }
  async click(x, y) {
    await this.page.mouse.move(x, y); await this.page.mouse.down(); await sleep(60); await this.page.mouse.up();
    await sleep(400);
  }
  async drag(x0, y0, x1, y1) {
    await this.page.mouse.move(x0, y0); await this.page.mouse.down();
    for (let i = 1; i <= 12; i++) { await this.page.mouse.move(x0 + (x1 - x0) * i / 12, y0 + (y1 - y0) * i / 12); await sleep(20); }
    await this.page.mouse.up(); await sleep(200);
  }
  async key(k) { await this.page.keyboard.press(k); await sleep(300); }
  async type(t) { await this.page.keyboard.type(t, { delay: 60 }); await sleep(300); }
  pixel(x, y) {
    return this.page.evaluate(([x, y]) => {
      const d = document.getElementById('canvas').getContext('2d').getImageData(x, y, 1, 1).data;
      return [d[0], d[1], d[2]];
    }, [x, y]);
  }
  async shot(file) { await this.page.screenshot({ path: file }).catch(() => {}); }
  // As a tab in the background: no animation turns for `ms` (the browser holds
  // them, as it does for a hidden page), then they come again.
  async hide(ms) {
    await this.page.evaluate(ms => new Promise(resolve => {
      const real = window.requestAnimationFrame;
      const held = [];
      window.requestAnimationFrame = cb => { held.push(cb); return 0; };
      setTimeout(() => { window.requestAnimationFrame = real; held.forEach(cb => real(cb)); resolve(); }, ms);
    }), ms);
  }
  // The database as the page last stored it in its local storage.
  async dbFile() {
    const b64 = await this.page.evaluate(() => localStorage.getItem('inkclash_db_b64') || '');
    if (!b64) return '';
    const file = path.join(work, `${this.name}.db`);
    fs.writeFileSync(file, Buffer.from(b64, 'base64'));
    return file;
  }
  async games() {
    const file = await this.dbFile();
    return file ? gamesIn(file) : 0;
  }
  async query(sql) { return queryIn(await this.dbFile(), sql); }
  async newProfile() {
    await this.click(640, 642);
    await this.click(640, 429);
    await until(`the ${this.name} page shows the menu`, async () => near(await this.pixel(1020, 610), 255, 200, 0));
  }
  async stop() { if (this.context) await this.context.close(); }
}

// The health bar in the HUD strip under the arena, lit while a match runs
// (the game-over screen dims it).
const hudLive = async p => { const px = await p.pixel(70, 691); return near(px, 230, 60, 80) || near(px, 50, 200, 100); };

// Both press FIGHT! (the guest first) and the host starts the match with Space.
async function fightAndStart(host, guest, what) {
  await guest.click(880, 665);
  await sleep(500);
  await host.click(880, 665);
  await sleep(800);
  await host.key(host instanceof Page ? 'Space' : 'space');
  await until(`the ${what} runs on the host`, () => hudLive(host));
  await until(`the ${what} runs on the guest`, () => hudLive(guest));
}

// The host leaves from its pause menu: the guest is told and both reach the menu.
async function hostLeaves(host, guest, keep) {
  await host.key('Escape');
  await host.click(640, 408);
  await until('the guest is told the host left', async () => near(await guest.pixel(640, 271), 60, 120, 255));
  if (keep) await keep(guest, 'guest-host-left');
  await guest.key('Escape');
  const menu = async p => near(await p.pixel(1020, 610), 255, 200, 0);
  await until('the guest is back in the menu', () => menu(guest));
  await until('the host is back in the menu', () => menu(host));
}

// One session: `host` hosts, `guest` joins by the room code, co-op to the end.
async function coopSession(name, host, guest) {
  const keep = async (who, what) => { if (shots) await who.shot(path.join(shots, `${name}-${what}.png`)); };
  const before = roomsOpened().length;
  await host.click(724, 30); await sleep(800);
  await host.click(630, 631);
  const room = await newRoom(before);
  await sleep(300);
  await keep(host, 'host-hosting');
  await guest.click(724, 30); await sleep(800);
  await guest.type(room);
  await guest.key(guest instanceof Page ? 'Enter' : 'Return');
  // The guest's party lobby (its dark header band); the host's START is live.
  await until('the guest is in the party lobby', async () => near(await guest.pixel(100, 80), 35, 35, 45));
  await until("the host's START is live", async () => near(await host.pixel(1100, 670), 50, 200, 100));
  await keep(guest, 'guest-lobby');
  // Co-op (left from Solo wraps to Co-op Survival), START, both draw and submit.
  await host.click(423, 468);
  await host.click(1150, 681);
  await sleep(1500);
  await guest.drag(500, 395, 620, 395);
  await host.drag(500, 395, 620, 420);
  await fightAndStart(host, guest, 'match');
  await keep(guest, 'guest-match');
  // A page guest sent to a background tab for longer than a silent peer is
  // given keeps its session: the match goes on to its end on both sides.
  if (guest instanceof Page) await guest.hide(14000);
  // Nobody fights back: the bots end the match for both, and both book it.
  await until('the co-op match ends on the host', async () => (await host.games()) === 1, 90000);
  await until('the co-op match ends on the guest', async () => (await guest.games()) === 1, 20000);
  await sleep(500);
  await keep(host, 'host-over');
  await keep(guest, 'guest-over');
  // RETRY on the host: a new match on both sides.
  await host.click(565, 422);
  await sleep(1500);
  await until('the host restarts the match', () => hudLive(host));
  await until('the guest follows the restart', () => hudLive(guest));
  await hostLeaves(host, guest, keep);
}

// What the notice board holds now (the game's topic, its last 45 seconds).
async function announcements() {
  const res = await fetch(`${pubsubUrl}/inkclash_pvp_matchmaking/json?poll=1&since=45s`);
  if (!res.ok) throw new Error(`the notice board answered ${res.status}`);
  return (await res.text()).split('\n').filter(Boolean).map(l => JSON.parse(l).message);
}

// Online matchmaking: `host` presses READY with ONLINE MATCHMAKING first,
// finds nobody and hosts; `guest` searches, finds its announcement (matched
// by `announced(room)`) on the notice board and joins its relay room. A duel
// starts and the host leaves.
async function matchmakingSession(name, host, guest, announced) {
  const keep = async (who, what) => { if (shots) await who.shot(path.join(shots, `${name}-${what}.png`)); };
  // The mode card goes round from SOLO SHOWDOWN to ONLINE MATCHMAKING, then READY.
  const matchmake = async (p, cardClicks = 3) => {
    for (let i = 0; i < cardClicks; i++) await p.click(195, 350);
    await p.click(1100, 627);
  };
  const hostRoom = async cardClicks => {
    const before = roomsOpened().length;
    await matchmake(host, cardClicks);
    const room = await newRoom(before);
    await until(`the host announces ${announced(room)}`, async () => (await announcements()).some(m => announced(room).test(m)));
    return room;
  };
  let room = await hostRoom(3);
  await keep(host, 'host-hosting');
  if (host instanceof Page) {
    // CANCEL stops the search: the room closes and READY is back; then again.
    await host.click(1100, 627);
    await until('a cancel closes the room', () => fs.readFileSync(relayLog, 'utf8').includes(`room ${room} closed`));
    await host.page.mouse.move(640, 300);  // off the button, which lights up under the pointer
    await until('READY is back after the cancel', async () => near(await host.pixel(1020, 610), 255, 200, 0));
    room = await hostRoom(0);  // the card still shows ONLINE MATCHMAKING
  }
  await matchmake(guest);
  // Both land in the drawing phase of a duel; the guest came through the room.
  await until('the guest joins the room on the relay', () => fs.readFileSync(relayLog, 'utf8').includes(`room ${room} joined`));
  await sleep(1500);
  await keep(guest, 'guest-draw');
  await guest.drag(500, 395, 620, 395);
  await host.drag(500, 395, 620, 420);
  // Both offer their drawings with the studio's TRADE button: the lockers swap
  // on both sides, and each keeps what it gave away as "Before trade".
  const charOf = p => p.query("SELECT hex(art_data) FROM drawn_art WHERE art_type = 'char'");
  // The TRADE tab opens the trade centre; Escape comes back to the drawing,
  // and leaving the studio stored the strokes.
  for (const p of [guest, host]) {
    await p.click(892, 30);
    await until(`the ${p.name} opens the trade centre`, async () => near(await p.pixel(540, 225), 40, 200, 180));
    await p.key('Escape');
    await sleep(1200);
  }
  const [hostChar, guestChar] = [await charOf(host), await charOf(guest)];
  if (!hostChar || !guestChar || hostChar === guestChar) throw new Error('the two drawings were not stored apart');
  await guest.click(680, 665);
  await host.click(680, 665);
  await until('the lockers are swapped on both sides', async () => {
    const [h, g] = [await charOf(host), await charOf(guest)];
    return h !== '' && g !== '' && h !== hostChar && g !== guestChar;
  });
  for (const p of [host, guest]) {
    await until(`the ${p.name} keeps "Before trade"`, async () =>
      (await p.query("SELECT count(*) FROM presets WHERE name = 'Before trade' AND is_builtin = 0")) === '1');
  }
  await keep(host, 'host-traded');
  await fightAndStart(host, guest, 'duel');
  await keep(guest, 'guest-match');
  await hostLeaves(host, guest);
}

(async () => {
  let failures = 0;
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
           '--disable-sync', '--no-first-run', '--mute-audio', '--autoplay-policy=user-gesture-required',
           '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
           '--disable-backgrounding-occluded-windows'],
  });
  const sessions = [
    ['page-joins-desktop', async () => [new Desktop('host'), new Page('Webguest')]],
    ['desktop-joins-page', async () => [new Page('Webhost'), new Desktop('guest')]],
    ['page-vs-page', async () => [new Page('Webhost'), new Page('Webguest')]],
    // The desktop announces its join code and room; the page goes to the room.
    ['page-matchmaking', async () => [new Desktop('host'), new Page('Webguest')],
     room => new RegExp(`^Desky:[0-9A-Z]{1,7}:pvp:${room}$`)],
    // The page announces its room only; the desktop goes straight there.
    ['desktop-matches-page', async () => [new Page('Webhost'), new Desktop('guest')],
     room => new RegExp(`^Webhost::pvp:${room}$`)],
  ];
  const only = process.env.INKCLASH_SESSIONS ? process.env.INKCLASH_SESSIONS.split(',') : null;
  for (const [name, make, announced] of sessions) {
    if (only && !only.includes(name)) continue;
    const [host, guest] = await make();
    try {
      for (const p of [host, guest]) {
        if (p instanceof Page) { await p.start(browser); await p.newProfile(); }
        else { await p.start(); await p.newProfile(p.name === 'host' ? 'Desky' : 'Deskguest'); }
      }
      if (announced) await matchmakingSession(name, host, guest, announced);
      else await coopSession(name, host, guest);
      const errors = [host, guest].flatMap(p => p.errors || []);
      if (errors.length) throw new Error(`console errors: ${errors.slice(0, 3).join(' | ')}`);
      console.log(`session ${name}: ok`);
    } catch (e) {
      failures++;
      console.log(`session ${name}: FAIL (${e.message})`);
      for (const p of [host, guest]) {
        if (p instanceof Page && p.page) {
          await p.page.screenshot({ path: path.join(os.tmpdir(), `inkclash-${name}-${p.name}.png`) }).catch(() => {});
          console.log(`--- ${p.name} console\n${p.log.slice(-40).join('\n')}`);
        } else if (p.win) {
          p.shot(path.join(os.tmpdir(), `inkclash-${name}-${p.name}.png`));
          console.log(`--- desktop ${p.name} log\n${fs.readFileSync(path.join(p.dir, 'game.log'), 'utf8').split('\n').slice(-40).join('\n')}`);
        }
      }
    }
    for (const p of [host, guest]) await p.stop();
  }
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(failures ? 1 : 0);
})();
