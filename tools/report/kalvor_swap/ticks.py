# SPDX-License-Identifier: GPL-2.0-or-later
"""The game's clock as the programs count it (swap/ticks.h): ticks of the PC timer, turned into
the game's seconds by its own rule of 18 ticks to a second, and the timings the programs share."""

RATE = 1193182.0 / 65536.0  # the PC timer's ticks a real second: 18.2065

PER_SECOND = 18     # the game's second
POLL = 10           # between two polls of the swap file
ANSWERING = 1080    # a deal's answering time on the server
LOGIN_WAIT = 72     # a login without a verdict this long gives up
FINISHING = 90      # with fewer left the player's answer line closes
TALK_BLOCK = 50     # after a chat line, the next waits this long


def seconds(tick_difference):
    """Whole seconds of a tick difference, truncated toward zero (negatives too)."""
    s = abs(tick_difference) // PER_SECOND
    return s if tick_difference >= 0 else -s


def of_seconds(whole_seconds):
    """The ticks of whole seconds."""
    return PER_SECOND * whole_seconds


def real_seconds(ticks):
    """The real time that many timer ticks take."""
    return ticks / RATE
