#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Packs the kalvor_report package, and the kalvor_swap package it reads with, into one
executable file, run by Debian's Python (where
python3-matplotlib puts matplotlib). Usage: build_zipapp.py SOURCE_DIR OUTPUT INTERPRETER"""

import pathlib
import sys
import zipapp

source, output, interpreter = sys.argv[1:4]


def wanted(p):
    return p.suffix == ".py" and (p.parts[0] in ("kalvor_report", "kalvor_swap")
                                  or p.name == "__main__.py")


zipapp.create_archive(source, output, interpreter=interpreter, filter=wanted)
pathlib.Path(output).chmod(0o755)
