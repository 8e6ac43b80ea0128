# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-report: a game's standings, deals and chat, read from the swap file."""

VERSION = "1.0.0"
