# SPDX-License-Identifier: GPL-2.0-or-later
"""The projector's view while the game runs: the deal's numbers in large type, the time left,
how many have answered, the top ten and the last deal's answer.

The page is written once; what it shows comes from a small script beside it, FILE.js, that the
report rewrites whole (a new file renamed over the old) whenever what it shows changes. The page
loads that script again twice a second and changes only the texts that differ, in a layout whose
sizes never depend on the texts, so nothing flickers or moves. Every text from the swap file is
data (JSON, put into the page as text), never markup."""

import hashlib
from html import escape
import base64
import json
import os

from .charset import pc_text
from .standings import numbers_text, standings

TOP = 10
RELOAD_MS = 500
# A deal that has not ended this long after its time: the server has stopped (it ends a deal
# within a poll of its time, and the report reads within half a second).
LATE_MS = 10000


def data_name(page):
    return page + ".js"


SLOTS = 15  # names of who has answered; beyond them "and N more"


def in_table(tally, p):
    """Whether the server still has the player: it drops, at a deal's start, whoever neither
    logged in nor answered the roll call in the deal before (a word of the server to the player
    in a deal says it had the player then)."""
    n = len(tally.deals)
    return max(p.last_roll_call, p.let_in_deal, p.last_seen) >= n - 1


def board_data(tally, number):
    """What the board shows of game `number`, as plain values."""
    by_name = {p.name: p for p in tally.players.values()}
    kept = [s for s in standings(tally)
            if s.score is not None and in_table(tally, by_name[s.raw_name])][:TOP]
    top, above = [], 0
    for i, s in enumerate(kept):  # ranks among those still playing
        if i and s.score != kept[i - 1].score:
            above = i
        top.append([above + 1, s.name, s.score])
    data = {"game": number, "deal": 0, "numbers": [], "players": 0, "answered": 0,
            "names": [], "more": 0, "ends_at": None, "over": False, "top": top, "last": None}
    deals = tally.deals
    if deals:
        d = deals[-1]
        students = {p.name for p in tally.players.values() if p.let_in}
        judged = [pc_text(n) for n in d.judged if n in students]
        shown = judged if len(judged) <= SLOTS else judged[:SLOTS - 1]
        data.update(deal=d.number, numbers=list(d.numbers), players=d.players,
                    answered=d.right + d.wrong, over=d.possible_answer is not None,
                    names=shown, more=len(judged) - len(shown))
        if d.seen_at is not None:
            data["ends_at"] = int((d.seen_at + max(0, d.seconds)) * 1000)
        ended = d if d.possible_answer is not None else (deals[-2] if len(deals) > 1 else None)
        if ended is not None:
            answer = ended.possible_answer
            data["last"] = {
                "deal": ended.number, "numbers": numbers_text(ended.numbers),
                "answer": "" if answer is None else pc_text(answer),
                "fastest": "" if ended.first_name is None else pc_text(ended.first_name)}
    return data


def board_script(data):
    # ensure_ascii: the text is plain ASCII, and "<" as \u003c, whatever the names hold.
    text = json.dumps(data, ensure_ascii=True, separators=(",", ":")).replace("<", "\\u003c")
    return f"kalvorBoard({text});\n"


_SCRIPT = """
"use strict";
var shown = null;
function put(id, text) {
  var e = document.getElementById(id);
  text = String(text);
  if (e.textContent !== text) e.textContent = text;
}
function tick() {
  if (!shown) return;
  var left = "";
  if (shown.over) left = "deal over";
  else if (shown.ends_at !== null && Date.now() > shown.ends_at + LATE_MS)
    left = "no word from the server";
  else if (shown.ends_at !== null)
    left = Math.max(0, Math.ceil((shown.ends_at - Date.now()) / 1000)) + " s left";
  put("left", left);
}
function kalvorBoard(d) {
  shown = d;
  put("deal", d.deal ? "Deal " + d.deal : "No deal yet");
  for (var i = 0; i < 4; i++) put("n" + i, d.numbers.length === 4 ? d.numbers[i] : "");
  put("answered", d.deal ? d.answered + " of " + d.players + " answered" : "");
  for (var j = 0; j < SLOTS; j++) {
    var last = j === SLOTS - 1 && d.more;
    put("a" + j, last ? "and " + d.more + " more" : (d.names[j] || ""));
  }
  for (var k = 0; k < 10; k++) {
    var t = d.top[k];
    put("r" + k, t ? t[0] : "");
    put("p" + k, t ? t[1] : "");
    put("s" + k, t ? t[2] : "");
  }
  var l = d.last;
  put("lastdeal", l ? "Deal " + l.deal + ": " + l.numbers : "");
  put("last", l ? (l.answer === "No Answer" ? "no answer" : l.answer) : "");
  put("fastest", l && l.fastest ? "fastest: " + l.fastest : "");
  tick();
}
function load() {
  var s = document.createElement("script");
  s.src = DATA + "?" + Date.now();
  function done() { s.remove(); }
  s.onload = done;
  s.onerror = done;
  document.head.appendChild(s);
}
load();
setInterval(load, RELOAD);
setInterval(tick, 250);
"""

# Every size is a share of the screen's width or height, whichever is smaller for it, and every
# text but the numbers is in a monospaced font: the longest text each place can hold (ten
# characters for a name, two digits for a number) fits whatever the screen, so nothing is cut and
# nothing moves when a text changes.
_STYLE = """
html, body { margin: 0; height: 100%; background: #000; color: #fff; overflow: hidden; }
body { font-family: "DejaVu Sans Mono", monospace; }
#board { display: grid; grid-template-columns: 62vw 38vw;
  grid-template-rows: 9vh 30vh 29vh 14vh 18vh; height: 100vh; }
#board > div { overflow: hidden; }
.t { white-space: pre; overflow: hidden; }
#head { grid-column: 1; grid-row: 1; display: grid; grid-template-columns: 24vw 36vw;
  padding: 0 1vw; align-items: center; }
#deal { font-size: min(6vh, 2.9vw); color: #ffff55; height: 8vh; line-height: 8vh; }
#left { font-size: min(5vh, 2.2vw); color: #55ffff; text-align: right; height: 8vh;
  line-height: 8vh; }
#numbers { grid-column: 1; grid-row: 2; display: grid;
  grid-template-columns: repeat(4, 15.5vw); align-items: center; justify-items: center; }
#numbers span { font-family: "DejaVu Sans", sans-serif; font-weight: bold;
  font-size: min(26vh, 9.5vw); line-height: 1; justify-self: stretch; text-align: center; }
#answers { grid-column: 1; grid-row: 3; padding: 0 1vw; }
#answered { font-size: min(4vh, 2.2vw); height: 5vh; line-height: 5vh; color: #dddddd; }
#names { display: grid; grid-template-columns: repeat(3, 20vw); grid-auto-rows: 4.6vh; }
#names div { font-size: min(3.4vh, 3vw); line-height: 4.6vh; }
#lastbox { grid-column: 1; grid-row: 4; padding: 0 1vw; color: #dddddd;
  font-size: min(3.6vh, 2.2vw); }
#lastbox div { height: 4.5vh; line-height: 4.5vh; }
#joinbox { grid-column: 1; grid-row: 5; padding: 0 1vw; }
#joinwords { font-size: min(3.6vh, 2.2vw); color: #ffff55; height: 5vh; line-height: 5vh; }
#join { font-size: JOIN_SIZE; font-weight: bold; line-height: 1.2; }
#top { grid-column: 2; grid-row: 1 / 4; padding: 1vh 1vw 0 0; }
#top h2 { font-size: min(4.5vh, 2.6vw); margin: 0 0 1vh; font-weight: normal; color: #ffff55;
  height: 5vh; line-height: 5vh; }
table { border-collapse: collapse; table-layout: fixed; width: 36vw;
  font-size: min(4.8vh, 2.6vw); }
td { height: 5.9vh; padding: 0; }
td.rank { width: 4ch; text-align: right; color: #aaaaaa; padding-right: 1ch; }
td.name { width: 11ch; }
td.score { text-align: right; }
#qr { grid-column: 2; grid-row: 4 / 6; display: flex; align-items: center;
  justify-content: center; }
#qr svg { height: 30vh; width: 30vh; max-width: 36vw; max-height: 36vw; }
"""


def qr_svg(text):
    """The QR code of `text` as an SVG picture, or "" where python3-qrcode is not installed."""
    try:
        import qrcode
    except ImportError:
        return ""
    q = qrcode.QRCode(border=4, error_correction=qrcode.constants.ERROR_CORRECT_M)
    q.add_data(text)
    q.make(fit=True)
    m = q.get_matrix()
    size = len(m)
    dots = "".join(f"M{x} {y}h1v1h-1z" for y, row in enumerate(m) for x, on in enumerate(row)
                   if on)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {size} {size}" '
            f'shape-rendering="crispEdges"><rect width="{size}" height="{size}" fill="#fff"/>'
            f'<path d="{dots}" fill="#000"/></svg>')


def refusal(folder):
    """Why the board may not be written in `folder`, or None: a folder that somebody else can
    write (or one above it) lets them put a script of their own beside the page."""
    folder = os.path.abspath(folder)
    while True:
        try:
            st = os.stat(folder)
        except OSError as e:
            return f"cannot look at {folder}: {e.strerror}"
        others = st.st_mode & 0o022 and not st.st_mode & 0o1000
        if others or st.st_uid not in (os.geteuid(), 0):
            return (f"{folder} may be written by others, who could put a script of theirs on "
                    "the projector: give the board a folder that only you can write")
        parent = os.path.dirname(folder)
        if parent == folder:
            return None
        folder = parent


def _sha256(text):
    return base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii")


def board_page(page_path, join=None):
    """The board's page; it shows what FILE.js beside it says, and `join`, the address to join
    at, in large type and as a QR code."""
    script = (f"var DATA = {json.dumps(os.path.basename(data_name(page_path)))};\n"
              f"var RELOAD = {RELOAD_MS};\nvar LATE_MS = {LATE_MS};\nvar SLOTS = {SLOTS};\n"
              + _SCRIPT)
    # Only this script and the data beside the page may run; nothing else is fetched.
    policy = (f"default-src 'none'; script-src 'sha256-{_sha256(script)}' 'self' file:; "
              "style-src 'unsafe-inline'")
    numbers = "".join(f'<span id="n{k}"></span>' for k in range(4))
    names = "".join(f'<div id="a{k}" class="t"></div>' for k in range(SLOTS))
    join = join or ""
    # The address's size from its length: the whole of it on one line of the column.
    style = _STYLE.replace("JOIN_SIZE", f"min(7vh, {58 / (0.61 * max(len(join), 12)):.2f}vw)")
    rows = "\n".join(f'<tr><td class="rank t" id="r{k}"></td><td class="name t" id="p{k}"></td>'
                     f'<td class="score t" id="s{k}"></td></tr>' for k in range(TOP))
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="{policy}">
<title>Kalvor</title>
<style>{style}</style>
</head>
<body>
<div id="board">
<div id="head"><div id="deal" class="t">No deal yet</div><div id="left" class="t"></div></div>
<div id="numbers">{numbers}</div>
<div id="answers"><div id="answered" class="t"></div><div id="names">{names}</div></div>
<div id="lastbox"><div id="lastdeal" class="t"></div><div id="last" class="t"></div>
<div id="fastest" class="t"></div></div>
<div id="joinbox"><div id="joinwords" class="t">{"Join the game at" if join else ""}</div>
<div id="join" class="t">{escape(join)}</div></div>
<div id="top"><h2 class="t">Top ten</h2><table>
{rows}
</table></div>
<div id="qr">{qr_svg(join) if join else ""}</div>
</div>
<script>{script}</script>
</body>
</html>
"""
