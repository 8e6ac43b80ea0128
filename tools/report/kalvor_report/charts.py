# SPDX-License-Identifier: GPL-2.0-or-later
"""The page's pictures, drawn by matplotlib as SVG. Names reach the pictures only as drawn
glyphs (text is turned into paths), never as markup."""

import io
import warnings

import matplotlib

from .standings import runs

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (the backend must be chosen first)

matplotlib.rcParams.update({
    "svg.fonttype": "path",       # text as outlines: nothing in the file is read as text
    "svg.hashsalt": "kalvor",     # the same game gives the same picture
    "text.parse_math": False,     # a "$" in a name is a dollar sign, not mathematics
    "font.size": 11,
    "axes.spines.top": False,
    "axes.spines.right": False,
})


def _deal_axis(ax, deals):
    """Every chart spans the same deals, 1 to the last."""
    ax.set_xlabel("deal")
    ax.set_xlim(0.5, max(deals, 1) + 0.5)
    ax.xaxis.get_major_locator().set_params(integer=True)


def _svg(fig):
    out = io.StringIO()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a glyph the font lacks is drawn as a box, not a fault
        fig.savefig(out, format="svg", bbox_inches="tight", metadata={"Date": None})
    plt.close(fig)
    return out.getvalue()


def _legend(ax, handles, names):
    """A legend that shows every name as it is. matplotlib leaves out of a legend every label
    that starts with "_" (and, when it picks them itself, an empty one), even when handles and
    labels are given: the entries are made with stand-ins and then given the names."""
    legend = ax.legend(handles, ["x"] * len(handles), loc="upper left",
                       bbox_to_anchor=(1.01, 1), frameon=False)
    for text, name in zip(legend.get_texts(), names):
        text.set_text(name)
    return legend


def score_figure(series, deals):
    """series: [(name, [(deal, score), ...])] for the leading players, best first. A player's
    line starts at the first deal it played and breaks off where it left."""
    fig, ax = plt.subplots(figsize=(10, 4.2))
    handles, names = [], []
    for name, points in series:
        if points:
            colour = None
            for run in runs(points):
                xs, ys = zip(*run)
                line, = ax.plot(xs, ys, marker="o", markersize=3, linewidth=1.6, color=colour)
                if colour is None:
                    colour = line.get_color()
                    handles.append(line)
            names.append(name)
    _deal_axis(ax, deals)
    ax.set_ylabel("score")
    ax.grid(True, alpha=0.3)
    if handles:
        _legend(ax, handles, names)
    return fig


def score_chart(series, deals):
    return _svg(score_figure(series, deals))


def verdict_chart(deals):
    """Right and wrong verdicts per deal, stacked."""
    fig, ax = plt.subplots(figsize=(10, 3.2))
    xs = [d.deal for d in deals]
    right = [d.right for d in deals]
    ax.bar(xs, right, color="#2e8b57", label="right")
    ax.bar(xs, [d.wrong for d in deals], bottom=right, color="#cd5c5c", label="wrong")
    _deal_axis(ax, len(deals))
    ax.set_ylabel("answers")
    ax.yaxis.get_major_locator().set_params(integer=True)
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1), frameon=False)
    return _svg(fig)


def later_chart(deals):
    """Seconds behind the first right answer, every right answer of every deal."""
    fig, ax = plt.subplots(figsize=(10, 3.2))
    xs, ys = [], []
    for d in deals:
        for later in d.laters:
            xs.append(d.deal)
            ys.append(later)
    ax.scatter(xs, ys, s=14, alpha=0.6, color="#4169e1")
    _deal_axis(ax, len(deals))
    ax.set_ylabel("seconds behind the first")
    ax.grid(True, alpha=0.3)
    return _svg(fig)
