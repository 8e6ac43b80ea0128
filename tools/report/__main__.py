# SPDX-License-Identifier: GPL-2.0-or-later
# What the packed kalvor-report runs.
import sys

from kalvor_report.cli import main

sys.exit(main())
