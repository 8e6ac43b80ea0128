#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A page in a tab the player has left (another tab in front: the page is hidden, and the browser
holds its timers to one a second, later one a minute) still answers every roll call within
seconds, long before its deal ends: each record from the gateway wakes the game, and a deal comes
after the pause between deals, when the game's poll is due. This test plays the server, through a
real kalvor-web, in headless chromium.
Usage: page_hidden.py --bin DIR
Skips where chromium, or the page (emscripten), is missing."""

import tempfile
import time
from pathlib import Path

from devtools import BrowserError, Chromium, need_chromium
from gateway_process import Gateway, need_page
from kalvor_harness import SWAP, Failure, Scenarios, read_bytes, records, run_with_bin, wait_for
from kalvor_swap import ALL, LOGIN, ROLL_CALL, SERVER, login_accepted, only, send, standing
from kalvor_swap import deal as make_deal

DEALS = 4


def scenario_page_hidden(bin_dir):
    need_chromium()
    page_files = need_page(bin_dir)
    failures = []
    with tempfile.TemporaryDirectory(prefix="kalvor-page-hidden-") as tmp:
        game = Path(tmp)
        swap = game / SWAP
        swap.write_bytes(b"")
        gateway = Gateway(bin_dir / "kalvor-web", game, page_files)

        def written(since, wanted):
            return wanted in [(s, r, b) for _, s, r, b in records(read_bytes(swap), since)]

        try:
            with Chromium() as browser:
                browser.open(gateway.url)
                browser.pump(1)
                browser.type("hidden")
                browser.key("Enter")
                wait_for("the login", lambda: written(0, (b"hidden", SERVER, only(LOGIN))),
                         timeout=10)
                send(swap, SERVER, b"hidden", login_accepted(59))
                wait_for("the player in the game", lambda: "hidden joins" in gateway.stderr(),
                         timeout=10)
                time.sleep(3)  # the login's tune and its second's wait
                front = browser.call("Target.createTarget", url="about:blank")["targetId"]
                browser.call("Target.activateTarget", targetId=front)
                browser.wait_for("document.visibilityState === 'hidden'", 5, "the page hidden")
                took = []
                for deal in range(DEALS):
                    since = len(read_bytes(swap))
                    start = time.monotonic()
                    send(swap, SERVER, ALL, make_deal((1 + deal, 2, 3, 4), 1, seconds=62))
                    wait_for(f"the roll-call answer to deal {deal + 1}",
                             lambda: written(since, (b"hidden", SERVER, only(ROLL_CALL))),
                             timeout=5)
                    took.append(time.monotonic() - start)
                    # As the server answers a roll call: the player stays in the next deal.
                    send(swap, SERVER, b"hidden", standing(100, 9999, 0, 1))
                    time.sleep(3.5)  # a real server's pause between deals, and a little more
                # A deal read just after a poll waits for the next one: a timer, held to a
                # second in a hidden tab.
                if max(took) > 3.0:
                    failures.append(f"the hidden page answered the roll calls after {took} s")
                if browser.evaluate("document.visibilityState") != "hidden":
                    failures.append("the page was not hidden all along")
        except (Failure, BrowserError) as e:
            failures.append(f"{e}\nkalvor-web: {gateway.stderr()}")
        finally:
            gateway.stop()
    if failures:
        raise Failure("\n".join(failures))


SCENARIOS = Scenarios()
SCENARIOS.add("page_hidden", timeout=120)(scenario_page_hidden)

if __name__ == "__main__":
    run_with_bin(SCENARIOS)
