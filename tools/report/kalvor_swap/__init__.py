# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor_swap: the swap file in Python, as the game's programs write and read it (swap/).

Framing (kalvor_swap.framing)
  START, AFTER_START, END_SENDER, END_RECIPIENT, END_BODY, FRAMING: the framing bytes 0x01..0x05
  FILE_NAME: "kalvor.swp", the swap file's name in the game's directory
  NAME_WIDTH, BODY_WIDTH, LONGEST_SENT, LONGEST_RECORD: 10, 100, 125 and 65536 bytes
  SERVER, ALL, STARTING_SERVER: the reserved names b"SERVER", b"ALL", b"$$$$$$$"
  record(sender, recipient, body) -> bytes: one record, the fields as given
  sendable(sender, recipient, body) -> bytes: one record as Send writes it (cut, cleaned)
  record_end(offset, sender, recipient, body) -> int: behind a record read whole (whole=True):
      where reading goes on; record_end(*rec)
  takes(statname, recipient) -> bool: whether a reader with that recipient list takes it

Reading (kalvor_swap.reader)
  Record(offset, sender, recipient, body): a record (a NamedTuple)
  parse(data, base=0, start=0, whole=False, selection=None) -> (records, offset to go on at)
  records(data, start=0, whole=False) -> [Record]: the complete records in data from start on
  tiles(data, start=0) -> bool: the bytes from start on are complete records and nothing else
  read_file(path) -> bytes: a file of one's own, its bytes, b"" when it is missing
  read_records(fd, place, end=None, block=BLOCK, stopping=None, whole=False, selection=None):
      generator of Records from an open file; its return value is the offset to go on at
  Selection(senders, kinds): a fast search for some senders' records of some kinds, for parse
      and read_records
  Fields are as the programs keep them (10, 10, 100 bytes, up to a zero byte), or whole=True.

Opening a game directory's file (kalvor_swap.opening)
  open_swap(path, write=False, who="kalvor_swap") -> fd: through no link, never waiting on a
      FIFO, only a regular file with no other name; else SwapFileRefused (an OSError) and its
      sentence; refusal(path, st, who, reading=True) -> that sentence or None

Writing (kalvor_swap.writer)
  append(path, data, lock_wait=1.0): bytes in one write at the end, under the programs' lock,
      opened with open_swap
  send(path, sender, recipient, body, lock_wait=1.0): one record so appended
  lock(fd, wait=1.0) -> bool: the append lock on an open file, as the programs take it (False:
      none to be had in time); unlock(fd)

Messages (kalvor_swap.messages)
  PROBE w, SERVER_RUNNING x, LOGIN o, LOGIN_ACCEPTED q, NAME_TAKEN p, SERVER_FULL y, DEAL g,
  ROLL_CALL e, STANDING h, LOST_LINE r, ANSWER f, RIGHT k, WRONG l, POSSIBLE_ANSWER v, CHAT s;
  KINDS (all of them), VERDICTS (RIGHT, WRONG)
  NO_ANSWER_CLAIM i, EXPRESSION j (after "f"); NO_ANSWER b"No Answer" (after "v")
  BROKEN m, VALUE n, CLAIM t, NUMBERS u (after "l"); REASONS
  WRONG_POINTS 10, MOST_TOP 3, MOST_SCORE 9999
  kind(body) -> bytes: the kind letter, b"" for an empty body
  digits(value, width) -> bytes: a digit field (ten's complement for negatives, clamped)
  BodyReader(body, at=1): byte_field(), letter(), name_field(), digits(width), rest(),
      remaining(): lenient field reads
  only(kind) -> bytes: a body of the letter alone
  login_accepted(seconds_left) -> bytes; read_login_accepted(body) -> int
  deal(numbers, players, top=(), seconds=0) -> bytes, top (name, score) pairs, seconds the
      seconds left plus 3; read_deal(body) -> Deal(numbers, players, top, seconds)
  standing(score, upper, lower, rank) -> bytes; read_standing(body) -> Standing(...)
  right(points, place, later) -> bytes; read_right(body) -> Right(points, place, later)
  wrong(reason, value=0) -> bytes; read_wrong(body) -> Wrong(reason, value or None, points)
  no_answer_claim() -> bytes; answer(expression) -> bytes; claims_no_answer(body) -> bool;
      read_answer(body) -> bytes: the expression as the server takes it
  possible_answer(text) -> bytes; says_no_answer(body) -> bool; read_possible_answer(body)
  chat(text) -> bytes; read_chat(body) -> bytes

Clock (kalvor_swap.ticks)
  RATE: the PC timer's ticks a real second (1193182 / 65536); PER_SECOND 18, the game's second
  POLL 10, ANSWERING 1080, LOGIN_WAIT 72, FINISHING 90, TALK_BLOCK 50: ticks
  seconds(tick_difference) -> int: truncated toward zero; of_seconds(s) -> int: ticks
  real_seconds(ticks) -> float: the real time that many ticks take

Everything but the clock is also here at the top (kalvor_swap.record, kalvor_swap.DEAL, ...);
the clock is kalvor_swap.ticks. From the shell: python3 -m kalvor_swap --help."""

from . import framing, messages, opening, reader, ticks, writer  # noqa: F401
from .framing import *  # noqa: F401,F403
from .messages import *  # noqa: F401,F403
from .reader import *  # noqa: F401,F403
from .writer import *  # noqa: F401,F403
from .opening import *  # noqa: F401,F403
