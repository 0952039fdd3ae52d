// The page's capped reader of answers (src/platform/capped_body.js), in node
// with real streams: an answer that never ends is refused as soon as it passes
// the cap and its download stops; a long one read for its end keeps exactly
// its newest bytes without ever holding much more than the cap.
'use strict';
const path = require('path');
const { inkclashCappedBody } = require(path.join(__dirname, '../../src/platform/capped_body.js'));

let failed = 0;
function check(ok, what, detail) {
  console.log(`${ok ? 'ok' : 'FAIL'}: ${what}${ok || !detail ? '' : ` (${detail})`}`);
  if (!ok) failed++;
}

// An answer of `total` bytes (Infinity: endless), in pieces of `piece` bytes;
// byte i is i % 251, so a kept end can be checked. `seen` counts what was pulled.
function answer(total, piece, seen) {
  let sent = 0;
  const body = new ReadableStream({
    pull(controller) {
      if (sent >= total) { controller.close(); return; }
      const n = Math.min(piece, total - sent);
      const chunk = new Uint8Array(n);
      for (let i = 0; i < n; i++) chunk[i] = (sent + i) % 251;
      sent += n;
      seen.pulled = sent;
      seen.peak = Math.max(seen.peak || 0, process.memoryUsage().arrayBuffers);
      controller.enqueue(chunk);
    },
    cancel() { seen.cancelled = true; },
  }, { highWaterMark: 0 });
  return new Response(body);
}

function endsRight(bytes, total) {
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] !== (total - bytes.length + i) % 251) return false;
  }
  return true;
}

(async () => {
  {
    const seen = {};
    let stopped = false;
    const out = await inkclashCappedBody(answer(Infinity, 4096, seen), 64 * 1024, false, () => { stopped = true; });
    check(out === null && seen.cancelled && stopped, 'an endless answer is refused once past the cap, and its download stopped');
    check(seen.pulled <= 64 * 1024 + 4096, 'no more than the cap and one piece was read', `${seen.pulled} bytes`);
  }
  {
    const seen = {};
    const total = 200 * 1024 * 1024;
    const before = process.memoryUsage().arrayBuffers;
    const out = await inkclashCappedBody(answer(total, 64 * 1024, seen), 512 * 1024, true, null);
    check(out && out.truncated && out.bytes.length === 512 * 1024 && endsRight(out.bytes, total),
          'a 200 MB answer read for its end keeps exactly its newest 512 KB');
    check(seen.peak - before < 32 * 1024 * 1024, 'and never held much more than the cap while it streamed',
          `${((seen.peak - before) / 1048576).toFixed(1)} MB at most`);
  }
  {
    const cases = [
      { total: 1000, max: 1000, keepTail: false, want: 1000, truncated: false },
      { total: 0, max: 10, keepTail: false, want: 0, truncated: false },
      { total: 1001, max: 1000, keepTail: false, want: null },
      { total: 5000, max: 1000, keepTail: true, want: 1000, truncated: true },
    ];
    for (const c of cases) {
      const out = await inkclashCappedBody(answer(c.total, 300, {}), c.max, c.keepTail, null);
      const ok = c.want === null ? out === null
        : out && out.bytes.length === c.want && out.truncated === c.truncated && endsRight(out.bytes, c.total);
      check(ok, `${c.total} bytes against a cap of ${c.max}${c.keepTail ? ', end kept' : ''}`);
    }
  }
  {
    // A browser without readable bodies: the whole answer, then the same cap.
    const whole = n => ({ body: null, arrayBuffer: async () => new Uint8Array(n).buffer });
    const small = await inkclashCappedBody(whole(10), 10, false, null);
    const large = await inkclashCappedBody(whole(11), 10, false, null);
    const tail = await inkclashCappedBody(whole(30), 10, true, null);
    check(small && small.bytes.length === 10 && large === null && tail && tail.truncated && tail.bytes.length === 10,
          'without a readable body the same caps hold');
  }
  console.log(failed ? `${failed} capped-body check(s) failed.` : 'All capped-body checks passed.');
  process.exit(failed ? 1 : 0);
})().catch(e => { console.log(`FAIL: ${e.stack || e}`); process.exit(1); });
