// The page's reader of a fetch() answer's body, piece by piece, so a server
// that sends far more than the game asked for (or never stops) costs at most
// the cap in memory: past `max` bytes the answer is refused at once and its
// download stopped, or, with `keepTail`, only its newest `max` bytes are
// kept as it streams in. Resolves to {bytes, truncated}, or to null for an
// answer refused as too large. Loaded ahead of the program's own code; the
// tests load this file as it is.
var inkclashCappedBody = function(res, max, keepTail, stop) {
  var joined = function(chunks, total) {
    var bytes = new Uint8Array(total);
    var at = 0;
    chunks.forEach(function(c) { bytes.set(c, at); at += c.length; });
    return bytes;
  };
  var fit = function(bytes, truncated) {
    if (bytes.length <= max) return {bytes: bytes, truncated: truncated};
    if (!keepTail) return null;
    return {bytes: bytes.slice(bytes.length - max), truncated: true};
  };
  if (!res.body || typeof res.body.getReader !== "function") {
    return res.arrayBuffer().then(function(buffer) { return fit(new Uint8Array(buffer), false); });
  }
  var reader = res.body.getReader();
  var chunks = [];
  var kept = 0;
  var truncated = false;
  var next = function() {
    return reader.read().then(function(part) {
      if (part.done) return fit(joined(chunks, kept), truncated);
      var piece = part.value instanceof Uint8Array ? part.value : new Uint8Array(part.value);
      chunks.push(piece);
      kept += piece.length;
      if (kept > max) {
        if (!keepTail) {
          chunks = [];
          reader.cancel().catch(function() {});
          if (stop) stop();
          return null;
        }
        // Whole pieces that lie wholly before the newest `max` bytes go.
        while (chunks.length > 1 && kept - chunks[0].length >= max) {
          kept -= chunks[0].length;
          chunks.shift();
        }
        truncated = true;
      }
      return next();
    });
  };
  return next();
};
if (typeof module !== "undefined" && module.exports) module.exports = {inkclashCappedBody: inkclashCappedBody};
