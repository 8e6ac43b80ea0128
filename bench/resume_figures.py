#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The figures of a page that comes back, side by side in one run, on the loopback:
  - a reload in the middle of a deal to the playing screen with the score back (the server's
    standing for the name in the file, the page on its playing screen), RELOADS times;
  - the page's bytes on the wire and its first frame, cold (no cache), as it was served before (no
    gzip, its program fetched only once the socket is open), and warm (a reload: 304s), against a
    one-canvas page served by Python; on the loopback and on a busy room's network (emulated);
  - 200 raw clients connecting at once (every upgrade asked before any answer is read): the time
    until the server has welcomed them all.

  bench/resume_figures.py [BIN-DIR [RELOADS]]   (defaults: build/bin, 5)

Run it with the tests' Python path: . bench/python_path.sh first.
"""

import functools
import http.server
import signal
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

from devtools import Chromium
from gateway_process import Gateway, page_dir
from gateway_resume import crowd_in_a_room
from kalvor_swap import SERVER, STANDING, kind, read_standing
from page_resume import NAME, Room
from window_session import PLAYING_SCREEN

ROOT = Path(__file__).resolve().parent.parent

# Put into every page before its scripts: the moment of the first frame drawn into a canvas.
FIRST_FRAME = """
(() => {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...a) {
    if (window.__firstFrame === undefined) window.__firstFrame = performance.now();
    return put.apply(this, a);
  };
})();
"""

ONE_CANVAS = b"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>one canvas</title></head>
<body><canvas id="c" width="640" height="480"></canvas><script>
const x = document.getElementById('c').getContext('2d');
x.putImageData(x.createImageData(640, 480), 0, 0);
</script></body></html>
"""


def reload_times(bin_dir, reloads):
    times = []
    with tempfile.TemporaryDirectory(prefix="kalvor-resume-figures-") as tmp:
        room = Room(bin_dir, tmp)
        try:
            with Chromium() as browser:
                room.start(browser)
                for _ in range(reloads):
                    since = room.g.end()
                    start = time.monotonic()
                    browser.evaluate("location.reload()")
                    room.g.wait_record("anna's standing", since, lambda s, r, b: s == SERVER
                                       and r == NAME and kind(b) == STANDING
                                       and read_standing(b).score == room.score, timeout=20)
                    room.g.wait_screen("the playing screen", lambda s: s.shows(PLAYING_SCREEN))
                    times.append(time.monotonic() - start)
                    time.sleep(1)
        finally:
            room.close()
    return times


# A busy room's network: 50 ms there and back, 10 Mbit/s.
BUSY = dict(offline=False, latency=50, downloadThroughput=1_250_000, uploadThroughput=1_250_000)
LOOPBACK = dict(offline=False, latency=0, downloadThroughput=-1, uploadThroughput=-1)


def load_figures(browser, url, network, cache=False):
    """(bytes on the wire, first frame in ms since the navigation's start) of one load."""
    browser.page("Network.enable")
    browser.page("Network.setCacheDisabled", cacheDisabled=not cache)
    browser.page("Network.emulateNetworkConditions", **network)
    browser.events.clear()
    browser.open(url)
    browser.wait_for("window.__firstFrame !== undefined", 20, "the first frame")
    browser.pump(0.5)
    wire = sum(e["params"].get("encodedDataLength", 0) for e in browser.events
               if e.get("method") == "Network.loadingFinished")
    first = browser.evaluate("window.__firstFrame")  # performance.now(): since the navigation
    browser.page("Network.disable")
    return wire, first


def page_as_before(page, out):
    """The page as the gateway served it before: no gzip beside its files, nothing preloaded."""
    out.mkdir()
    for f in page.iterdir():
        if f.suffix != ".gz":
            (out / f.name).write_bytes(f.read_bytes())
    html = (out / "index.html").read_text()
    (out / "index.html").write_text("\n".join(line for line in html.splitlines()
                                              if 'rel="preload"' not in line) + "\n")
    return out


def page_figures(bin_dir):
    rows = []
    page = page_dir(bin_dir)
    with tempfile.TemporaryDirectory(prefix="kalvor-load-figures-") as tmp:
        game = Path(tmp) / "game"
        game.mkdir()
        gateway = Gateway(bin_dir / "kalvor-web", game, page)
        before_game = Path(tmp) / "before-game"
        before_game.mkdir()
        before = Gateway(bin_dir / "kalvor-web", before_game,
                         page_as_before(page, Path(tmp) / "before"))
        plain = Path(tmp) / "plain"
        plain.mkdir()
        (plain / "index.html").write_bytes(ONE_CANVAS)
        handler = functools.partial(Quiet, directory=str(plain))
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            cases = (("the page, cold", gateway.url, False),
                     ("the page as before (no gzip, no preload), cold", before.url, False),
                     ("the page, reloaded (304s)", gateway.url, True),
                     ("a one-canvas page, cold", f"http://127.0.0.1:{server.server_port}/", False))
            for network_name, network in (("loopback", LOOPBACK), ("50 ms, 10 Mbit/s", BUSY)):
                for what, url, cache in cases:
                    runs = []
                    for _ in range(5):
                        with Chromium() as browser:
                            browser.before_each_page(FIRST_FRAME)
                            if cache:
                                load_figures(browser, url, network)
                            runs.append(load_figures(browser, url, network, cache))
                    wire = statistics.median(r[0] for r in runs)
                    first = statistics.median(r[1] for r in runs)
                    rows.append((f"{network_name}: {what}",
                                 f"{wire / 1024:.1f} KiB on the wire, first frame {first:.0f} ms"
                                 " (median of 5)"))
        finally:
            server.shutdown()
            gateway.stop(signal.SIGKILL)
            before.stop(signal.SIGKILL)
    return rows


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def crowd_figure(bin_dir):
    joined, refused, took = crowd_in_a_room(bin_dir)
    return f"{len(joined)} of 200 joined in {took:.2f} s, {len(refused)} refused"


def main():
    bin_dir = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "bin").resolve()
    reloads = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if page_dir(bin_dir) is None:
        sys.exit("resume_figures: no page beside the programs (build with emscripten installed)")
    rows = []
    times = reload_times(bin_dir, reloads)
    rows.append(("reload to the playing screen, score back",
                 f"median {statistics.median(times):.2f} s, worst {max(times):.2f} s"
                 f" of {len(times)}"))
    rows += page_figures(bin_dir)
    rows.append(("200 clients connecting at once", crowd_figure(bin_dir)))
    width = max(len(r[0]) for r in rows)
    for what, figure in rows:
        print(f"{what.ljust(width)}  {figure}")


if __name__ == "__main__":
    main()
