#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The figures of the game in a browser, side by side in one run: the page's size gzipped; the
page's idle CPU (every chromium process, the game waiting at its name entry or for a deal)
against a blank page, in a desktop's window and on a phone's viewport; an idle gateway's CPU
and wake-ups; and with PLAYERS players through the gateway (the load client of tests/web, with
the real server dealing and the players answering), the gateway's CPU and how long a record
takes from the file to the players (a probe's chat lines, five a second).
Each player answers within THINK seconds of a deal (a deal ends once all have answered).

  bench/web_figures.py [BIN-DIR [PLAYERS [SECONDS [THINK]]]]   (defaults: build/bin, 200, 60, 20)

Run it with the tests' Python path: . bench/python_path.sh first.
"""

import gzip
import statistics
import sys
import tempfile
import time
from pathlib import Path

from devtools import Chromium
from gateway_process import Gateway, page_dir
from kalvor_harness import HZ, Terminal
from kalvor_swap import ALL, FILE_NAME as SWAP, LOGIN, SERVER, chat, kind, login_accepted, only, \
    read_chat, read_file, records, send
from load_client import Playing, Room, Solver
from test_scope import descendants

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def cpu_seconds(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / HZ


def wakeups(pids):
    """Voluntary context switches of every thread: how often the processes went to sleep, as
    the harness's Watched counts them (switches forced by other work are left out)."""
    total = 0
    for pid in pids:
        try:
            tasks = list(Path(f"/proc/{pid}/task").iterdir())
        except FileNotFoundError:
            continue
        for task in tasks:
            try:
                for line in (task / "status").read_text().splitlines():
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
            except FileNotFoundError:
                pass
    return total


def tree(pid):
    """pid and all its descendants."""
    return [pid, *descendants(pid)]


def share(pids_of, seconds):
    """Share of a core and wake-ups a second of the processes over `seconds`."""
    t0, c0, w0 = time.monotonic(), cpu_seconds(pids_of()), wakeups(pids_of())
    time.sleep(seconds)
    took = time.monotonic() - t0
    return (cpu_seconds(pids_of()) - c0) / took, (wakeups(pids_of()) - w0) / took


def figure(measured, blank=None):
    cpu, wake = measured
    text = f"{cpu * 100:.2f} % of a core, {wake:.1f} wake-ups/s"
    if blank is not None:
        text += f" ({(cpu - blank[0]) * 100:+.2f} %, {wake - blank[1]:+.1f} wake-ups/s against " \
                "the blank page)"
    return text


# A phone upright, touch only: the page shows its keypad under the frame.
PHONE = dict(width=390, height=844, deviceScaleFactor=3, mobile=True)


def browser_on(device):
    browser = Chromium()
    if device:
        browser.page("Emulation.setDeviceMetricsOverride", **device)
        browser.page("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
    return browser


def page_idle(url, seconds, device=None):
    with browser_on(device) as browser:
        browser.open(url)
        time.sleep(3)  # loaded, started, settled
        return share(lambda: tree(browser.process.pid), seconds)


def page_waiting(url, game, seconds, device=None, name="idle", measure=None):
    """The page logged in and waiting for a deal (this plays the server's part); on a touch
    device the name goes in through the system keyboard's path, so the keypad stays. `measure`
    (the browser): what is counted then; by default share() of every chromium process."""
    with browser_on(device) as browser:
        browser.open(url)
        time.sleep(2)
        if device:
            for kind_of_touch, points in (("touchStart", [{"x": 195, "y": 100}]),
                                          ("touchEnd", [])):
                browser.page("Input.dispatchTouchEvent", type=kind_of_touch, touchPoints=points)
            browser.page("Input.insertText", text=name)
            browser.page("Input.insertText", text="\n")
        else:
            browser.type(name)
            browser.key("Enter")
        deadline = time.monotonic() + 10
        while not any(r.sender == name.encode() and r.recipient == SERVER
                      and kind(r.body) == LOGIN for r in records(read_file(game / SWAP))):
            if time.monotonic() > deadline:
                sys.exit("web_figures: the page's login did not come")
            time.sleep(0.05)
        # Let in with -1 seconds left ("q999"): the page waits for the next deal.
        send(game / SWAP, SERVER, name.encode(), login_accepted(-1))
        time.sleep(4)  # the login's tune and its second's wait
        if measure is not None:
            return measure(browser)
        return share(lambda: tree(browser.process.pid), seconds)


def main():
    bin_dir = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "bin").resolve()
    players = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60
    think = float(sys.argv[4]) if len(sys.argv) > 4 else 20
    page = page_dir(bin_dir)
    if page is None:
        sys.exit("web_figures: no page beside the programs (build with emscripten installed)")
    rows = []
    sizes = {f: len(gzip.compress((page / f).read_bytes(), 9)) for f in
             ("kalvor.wasm", "kalvor.js", "page.js", "page.css", "index.html")}
    program = sizes["kalvor.wasm"] + sizes["kalvor.js"]
    rows.append(("page, .wasm and .js gzipped", f"{program / 1024:.1f} KiB"
                 f" (all its files {sum(sizes.values()) / 1024:.1f} KiB)"))

    with tempfile.TemporaryDirectory(prefix="kalvor-web-figures-") as tmp:
        game = Path(tmp) / "game"
        game.mkdir()
        (game / SWAP).write_bytes(b"")
        gateway = Gateway(bin_dir / "kalvor-web", game, page)
        try:
            # The gateway and the swap file's helper process it starts.
            pid = gateway.process.pid
            idle, idle_wake = share(lambda: tree(pid), seconds)
            rows.append(("idle gateway, CPU", f"{idle * 100:.3f} % of a core, "
                         f"{idle_wake:.2f} wake-ups/s"))
            blank = page_idle("about:blank", seconds)
            entry = page_idle(gateway.url, seconds)
            waiting = page_waiting(gateway.url, game, seconds)
            rows.append(("blank page in chromium, CPU", figure(blank)))
            rows.append(("the page waiting for a deal, CPU", figure(waiting, blank)))
            rows.append(("the page at its name entry (its cursor blinks), CPU",
                         figure(entry, blank)))
            phone_blank = page_idle("about:blank", seconds, PHONE)
            phone_waiting = page_waiting(gateway.url, game, seconds, PHONE, "phone")
            rows.append(("blank page on a phone's viewport, CPU", figure(phone_blank)))
            rows.append(("the page waiting for a deal on it (keypad shown), CPU",
                         figure(phone_waiting, phone_blank)))
        finally:
            gateway.stop()

        term = Terminal(tmp, session="figures")
        game2 = Path(tmp) / "room"
        game2.mkdir()
        term.start("server", bin_dir / "server", game2)
        term.wait_text("server", "Can a group of numbers be NoAnswer(Y/N)")
        term.keys("server", "n")
        term.wait_text("server", "* KALVOR SERVER *", timeout=15)
        gateway = Gateway(bin_dir / "kalvor-web", game2, page)
        room = None
        try:
            names = [b"p%03d" % i for i in range(players)]
            room = Room(gateway.port, names)
            playing = Playing(Solver(bin_dir / "kalvor-24"), think=think)
            sent = {}
            on_record = playing
            for p in room.players:
                p.send(SERVER, only(LOGIN))
            room.run(30, on_record, lambda: len(playing.kept) == len(names))
            room.run(5, on_record)
            pid = gateway.process.pid
            # The game alone: deals, roll calls, answers and verdicts.
            c0, w0, t0 = cpu_seconds(tree(pid)), wakeups(tree(pid)), time.monotonic()
            judged0 = sum(playing.judged.values())
            room.run(seconds, on_record)
            took = time.monotonic() - t0
            cpu = (cpu_seconds(tree(pid)) - c0) / took
            wake = (wakeups(tree(pid)) - w0) / took
            judged = sum(playing.judged.values()) - judged0
            rows.append((f"gateway with {players} players (answers within {think:g} s), CPU",
                         f"{cpu * 100:.2f} % of a core, {wake:.0f} wake-ups/s ({len(playing.kept)} "
                         f"let in; {judged} answers in {took:.0f} s, all judged in their deal: "
                         f"{'yes' if not playing.late else 'no, %d later' % len(playing.late)})"))
            # And a probe's chat line to everybody five times a second, as the file shows it.
            c0, t0 = cpu_seconds(tree(pid)), time.monotonic()
            probe = 0
            while time.monotonic() - t0 < seconds:
                probe += 1
                sent[probe] = time.monotonic()
                send(game2 / SWAP, b"probe", ALL, chat(b"%d" % probe))
                room.run(0.2, on_record)
            with_probes = (cpu_seconds(tree(pid)) - c0) / (time.monotonic() - t0)
            room.run(1, on_record)
            latency = []
            for p in room.players:
                for t, s, r, b in p.heard:
                    text = read_chat(b)
                    if s == b"probe" and text.isdigit() and int(text) in sent:
                        latency.append(t - sent[int(text)])
            latency.sort()
            if latency:
                rows.append((f"record from the file to {players} players",
                             f"median {statistics.median(latency) * 1000:.1f} ms, "
                             f"99th percentile {latency[int(len(latency) * 0.99)] * 1000:.1f} ms "
                             f"({len(latency)} of {probe * players} seen; the gateway's CPU "
                             f"meanwhile {with_probes * 100:.2f} % of a core)"))
        finally:
            if room is not None:
                room.close()
            gateway.stop()
            term.close()

    width = max(len(r[0]) for r in rows)
    for name, value in rows:
        print(f"{name:<{width}}  {value}")


if __name__ == "__main__":
    main()
