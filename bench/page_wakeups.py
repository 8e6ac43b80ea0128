#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""How often the page's renderer wakes while the game waits for a deal, against a blank page in
the same headless chromium: every thread of chromium's renderer processes (the page's, and the
few chromium keeps beside it, which a blank page has too), their voluntary and nonvoluntary
context switches over SECONDS, RUNS times each; the medians, and each run's.

  bench/page_wakeups.py [--bin DIR] [--seconds 60] [--runs 3] [--phone]

Run it with the tests' Python path: . bench/python_path.sh first."""

import argparse
import statistics
import sys
import tempfile
import time
from pathlib import Path

from gateway_process import Gateway, page_dir
from kalvor_swap import FILE_NAME as SWAP
from test_scope import descendants
from web_figures import PHONE, browser_on, page_waiting

HERE = Path(__file__).resolve().parent


def renderers(browser):
    """chromium's renderer processes (--type=renderer; chromium writes its arguments over its
    command line as one string)."""
    found = []
    for pid in descendants(browser.process.pid):
        try:
            if b"--type=renderer" in Path(f"/proc/{pid}/cmdline").read_bytes():
                found.append(pid)
        except OSError:
            pass
    return found


def switches(pids):
    """Context switches, voluntary and not, of every thread of the processes."""
    total = 0
    for pid in pids:
        for task in Path(f"/proc/{pid}/task").glob("*"):
            try:
                for line in (task / "status").read_text().splitlines():
                    if line.startswith(("voluntary_ctxt_switches:",
                                        "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
            except OSError:
                pass
    return total


def wakeups_a_second(browser, seconds):
    pids = renderers(browser)
    t0, s0 = time.monotonic(), switches(pids)
    time.sleep(seconds)
    return (switches(pids) - s0) / (time.monotonic() - t0)


def blank(seconds, device):
    with browser_on(device) as browser:
        browser.open("about:blank")
        time.sleep(3)
        return wakeups_a_second(browser, seconds)


def main():
    p = argparse.ArgumentParser(prog="bench/page_wakeups.py", description=__doc__.split("\n")[0])
    p.add_argument("--bin", default=str(HERE.parent / "build" / "bin"))
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--phone", action="store_true", help="a phone's viewport, touch only")
    a = p.parse_args()
    bin_dir = Path(a.bin).resolve()
    page = page_dir(bin_dir)
    if page is None:
        sys.exit("page_wakeups: no page beside the programs (build with emscripten installed)")
    device = PHONE if a.phone else None
    blanks, pages = [], []
    with tempfile.TemporaryDirectory(prefix="kalvor-page-wakeups-") as tmp:
        game = Path(tmp)
        (game / SWAP).write_bytes(b"")
        gateway = Gateway(bin_dir / "kalvor-web", game, page)
        try:
            for run in range(a.runs):
                blanks.append(blank(a.seconds, device))
                pages.append(page_waiting(gateway.url, game, a.seconds, device, f"idle{run}",
                                          lambda b: wakeups_a_second(b, a.seconds)))
                print(f"run {run + 1}: blank page {blanks[-1]:.2f} wake-ups/s, the page waiting "
                      f"for a deal {pages[-1]:.2f}", flush=True)
        finally:
            gateway.stop()
    b, w = statistics.median(blanks), statistics.median(pages)
    print(f"medians over {a.runs} runs of {a.seconds:g} s: blank page {b:.2f} wake-ups/s, the page "
          f"waiting for a deal {w:.2f} ({w - b:+.2f} against the blank page)")


if __name__ == "__main__":
    main()
