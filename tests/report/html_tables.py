# SPDX-License-Identifier: GPL-2.0-or-later
"""A page's tables read back as a browser would show their cells, for the report's tests."""

from html.parser import HTMLParser


class Tables(HTMLParser):
    """The cell texts of every table, by its id; every element's tag seen; and the text of
    every element with an id (its own and its children's)."""

    def __init__(self):
        super().__init__()
        self.tables, self.tags, self.texts = {}, [], {}
        self._rows = self._cell = None
        self._open = []  # (tag, id) of the elements open, for texts

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        ident = dict(attrs).get("id")
        if tag not in ("meta", "br", "img", "link", "input"):
            self._open.append((tag, ident))
            if ident is not None:
                self.texts[ident] = ""
        if tag == "table":
            self._rows = self.tables.setdefault(ident, [])
        elif tag == "tr" and self._rows is not None:
            self._rows.append([])
        elif tag in ("td", "th") and self._rows is not None:
            self._cell = []

    def handle_endtag(self, tag):
        while self._open:
            if self._open.pop()[0] == tag:
                break
        if tag in ("td", "th") and self._cell is not None:
            self._rows[-1].append("".join(self._cell))
            self._cell = None
        elif tag == "table":
            self._rows = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell.append(data)
        for _, ident in self._open:
            if ident is not None:
                self.texts[ident] += data


def read_tables(html):
    t = Tables()
    t.feed(html)
    return t
