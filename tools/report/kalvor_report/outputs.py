# SPDX-License-Identifier: GPL-2.0-or-later
"""Writing the CSV files and the page of one game, each file replaced whole."""

import atexit
import importlib.util
import os

from .board import board_data, board_page, board_script, data_name, refusal
from .csv_files import deals_csv, standings_csv, students_csv
from .errors import ReportError, os_reason
from .files import write_atomically


def write_csv_files(folder, texts, force=False):
    """texts: {file name: text}. Without force, a folder that holds one of the files already is
    left as it is: a second report into it would replace another lesson's grades."""
    try:
        if not force:
            there = [n for n in texts if os.path.lexists(os.path.join(folder, n))]
            if there:
                raise ReportError(f"{folder} holds {' and '.join(there)} already: give --force "
                                  "to replace them, or another folder.")
        os.makedirs(folder, exist_ok=True)
        for name, text in texts.items():
            write_atomically(os.path.join(folder, name), text)
    except OSError as e:
        raise ReportError(f"cannot write the CSV files in {folder}: {os_reason(e)}.")


def write_csv(tally, folder, force=False):
    write_csv_files(folder, {"standings.csv": standings_csv(tally), "deals.csv": deals_csv(tally),
                             "students.csv": students_csv(tally)}, force)


class PageMaker:
    """The page, with its charts drawn by a process started now, before the file is read."""

    def __init__(self):
        from . import page
        from .chart_process import ChartDrawer
        self.page, self.charts = page, ChartDrawer()
        atexit.register(self.charts.close)

    def render(self, tally, number, games, source, refresh=None):
        return self.page.render(tally, number, games, source, refresh, self.charts)


def load_page_maker():
    """The page's maker, or a sentence when matplotlib, which draws its charts, is missing."""
    if importlib.util.find_spec("matplotlib") is None:
        raise ReportError("the page needs matplotlib for its charts, and it is not installed "
                          "(on Debian: apt-get install python3-matplotlib).")
    return PageMaker()


def write_html(page, tally, number, games, source, path, refresh=None):
    try:
        write_atomically(path, page.render(tally, number, games, source, refresh))
    except OSError as e:
        raise ReportError(f"cannot write {path}: {os_reason(e)}.")


def write_board_page(path, join=None):
    why = refusal(os.path.dirname(os.path.abspath(path)))
    if why is not None:
        raise ReportError(f"the board is not written: {why}.")
    try:
        write_atomically(path, board_page(path, join))
    except OSError as e:
        raise ReportError(f"cannot write {path}: {os_reason(e)}.")


class BoardWriter:
    """Rewrites the board's data beside its page whenever what it shows changes."""

    def __init__(self, path):
        self.path = path
        self.shown = None

    def __call__(self, number, tally):
        text = board_script(board_data(tally, number))
        if text == self.shown:
            return
        try:
            write_atomically(data_name(self.path), text)
        except OSError as e:
            raise ReportError(f"cannot write {data_name(self.path)}: {os_reason(e)}.")
        self.shown = text
