// SPDX-License-Identifier: GPL-2.0-or-later
// Put into the page before its own scripts by the golden tests: the page's clock and timers
// move only when the test moves them (window.__clock), and the socket's records are counted
// (window.__received), so that every frame can be taken at the tick the window's golden tests
// take it.
(() => {
  let now = 0;
  let next = 1;
  const timers = new Map();
  performance.now = () => now;
  window.setTimeout = (fn, ms, ...args) => {
    const id = next++;
    timers.set(id, { at: now + Math.max(0, Number(ms) || 0), fn, args });
    return id;
  };
  window.clearTimeout = (id) => { timers.delete(id); };
  window.__received = 0;
  const Real = window.WebSocket;
  window.WebSocket = class extends Real {
    constructor(...a) {
      super(...a);
      // Records only: the gateway's words to its page (text) are no record.
      this.addEventListener('message', (e) => {
        if (typeof e.data !== 'string') window.__received += 1;
      });
    }
  };
  window.__clock = {
    now: () => now,
    pending: () => timers.size,
    // Runs every timer due before t, in order, then stands at t.
    setTo: (t) => {
      for (let guard = 0; guard < 100000; ++guard) {
        let best = null;
        for (const [id, x] of timers) {
          if (x.at < t && (best === null || x.at < best[1].at || (x.at === best[1].at && id < best[0]))) {
            best = [id, x];
          }
        }
        if (best === null) break;
        timers.delete(best[0]);
        now = Math.max(now, best[1].at);
        best[1].fn(...best[1].args);
      }
      now = Math.max(now, t);
      return now;
    },
  };
})();
