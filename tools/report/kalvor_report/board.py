# SPDX-License-Identifier: GPL-2.0-or-later
"""The projector's view while the game runs: the deal's numbers in large type, the time left,
how many have answered, the top ten and the last deal's answer.

The page is written once; what it shows comes from a small script beside it, FILE.js, that the
report rewrites whole (a new file renamed over the old) whenever what it shows changes. The page
loads that script again twice a second and changes only the texts that differ, in a layout whose
sizes never depend on the texts, so nothing flickers or moves. Every text from the swap file is
data (JSON, put into the page as text), never markup."""

import hashlib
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


def board_data(tally, number):
    """What the board shows of game `number`, as plain values."""
    rows = [s for s in standings(tally) if s.score is not None][:TOP]
    data = {"game": number, "deal": 0, "numbers": [], "players": 0, "answered": 0,
            "ends_at": None, "over": False, "top": [[s.rank, s.name, s.score] for s in rows],
            "last": None}
    deals = tally.deals
    if deals:
        d = deals[-1]
        data.update(deal=d.number, numbers=list(d.numbers), players=d.players,
                    answered=d.right + d.wrong, over=d.possible_answer is not None)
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
  put("deal", d.deal ? "Deal " + d.deal : "Waiting for the first deal");
  for (var i = 0; i < 4; i++) put("n" + i, d.numbers.length === 4 ? d.numbers[i] : "");
  put("answered", d.deal ? d.answered + " of " + d.players + " answered" : "");
  for (var k = 0; k < 10; k++) {
    var t = d.top[k];
    put("r" + k, t ? t[0] : "");
    put("p" + k, t ? t[1] : "");
    put("s" + k, t ? t[2] : "");
  }
  var l = d.last;
  put("last", l ? "Deal " + l.deal + " (" + l.numbers + "): " +
      (l.answer === "No Answer" ? "no answer" : l.answer) : "");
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

_STYLE = """
html, body { margin: 0; height: 100%; background: #000; color: #fff; overflow: hidden;
  font-family: "DejaVu Sans", sans-serif; font-variant-numeric: tabular-nums; }
#board { display: grid; grid-template-columns: 58vw 42vw; grid-template-rows: 9vh 40vh 12vh 39vh;
  height: 100vh; }
#deal, #left, #answered, #last, #fastest { white-space: pre; overflow: hidden; }
#deal { grid-column: 1; grid-row: 1; font-size: 6vh; height: 7vh; padding: 1vh 2vw;
  color: #ffff55; }
#numbers { grid-column: 1; grid-row: 2; display: grid;
  grid-template-columns: repeat(4, minmax(0, 1fr));
  align-items: center; text-align: center; }
#numbers span { font-size: 26vh; font-weight: bold; line-height: 1; }
#status { grid-column: 1; grid-row: 3; display: grid;
  grid-template-columns: minmax(0, 1fr) minmax(0, 1fr);
  font-size: 7vh; padding: 0 2vw; align-items: center; }
#status div { height: 9vh; line-height: 9vh; }
#left { color: #55ffff; }
#lastbox { grid-column: 1; grid-row: 4; padding: 2vh 2vw; font-size: 4.5vh; color: #dddddd; }
#lastbox div { height: 6vh; line-height: 6vh; }
#top { grid-column: 2; grid-row: 1 / 5; padding: 1vh 1vw; }
#top h2 { font-size: 5vh; margin: 1vh 0 2vh; font-weight: normal; color: #ffff55; }
table { border-collapse: collapse; table-layout: fixed; width: 100%; font-size: 5.4vh; }
td { height: 8vh; white-space: pre; overflow: hidden; padding: 0 0.5vw; }
td.rank { width: 12%; text-align: right; color: #aaaaaa; }
td.name { width: 60%; }
td.score { width: 28%; text-align: right; }
"""


def _sha256(text):
    return base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode("ascii")


def board_page(page_path):
    """The board's page; it shows what FILE.js beside it says."""
    script = (f"var DATA = {json.dumps(os.path.basename(data_name(page_path)))};\n"
              f"var RELOAD = {RELOAD_MS};\nvar LATE_MS = {LATE_MS};\n" + _SCRIPT)
    # Only this script and the data beside the page may run; nothing else is fetched.
    policy = (f"default-src 'none'; script-src 'sha256-{_sha256(script)}' 'self' file:; "
              "style-src 'unsafe-inline'")
    numbers = "".join(f'<span id="n{k}"></span>' for k in range(4))
    rows = "\n".join(f'<tr><td class="rank" id="r{k}"></td><td class="name" id="p{k}"></td>'
                     f'<td class="score" id="s{k}"></td></tr>' for k in range(TOP))
    return f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="{policy}">
<title>Kalvor</title>
<style>{_STYLE}</style>
</head>
<body>
<div id="board">
<div id="deal">Waiting for the game</div>
<div id="numbers">{numbers}</div>
<div id="status"><div id="left"></div><div id="answered"></div></div>
<div id="lastbox"><div>Last deal</div><div id="last"></div><div id="fastest"></div></div>
<div id="top"><h2>Top ten</h2><table>
{rows}
</table></div>
</div>
<script>{script}</script>
</body>
</html>
"""
