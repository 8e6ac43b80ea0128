# SPDX-License-Identifier: GPL-2.0-or-later
"""The records the report reads: every record of a game (kalvor_swap's reader), or only those
that split a file into games and sum each game up, found fast."""

from kalvor_swap import (BLOCK, DEAL, LOGIN_ACCEPTED, PROBE, SERVER, SERVER_RUNNING,
                         STARTING_SERVER, Selection, read_records)

__all__ = ["BLOCK", "SPLITTING", "read_records"]

# The server's deals, logins and answers to a probe, and a starting server's probe.
SPLITTING = Selection((SERVER, STARTING_SERVER), (DEAL, LOGIN_ACCEPTED, SERVER_RUNNING, PROBE))
