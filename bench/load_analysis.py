# SPDX-License-Identifier: GPL-2.0-or-later
"""What the records of a load run say, with no program running: analyse() takes every record
with the moment it was first seen and works out the deals, the server's pace, how long records
waited for their replies and whether each was judged in its own deal; report() gives that as
text, figure_lines() as "figure NAME VALUE" lines that bench/figures.sh reads.

A record is (time, offset, sender, recipient, body), in file order."""

import bisect
import statistics

from kalvor_swap import ALL, DEAL, LOGIN, LOGIN_ACCEPTED, LOST_LINE, NAME_TAKEN, POSSIBLE_ANSWER, \
    ROLL_CALL, ANSWER, SERVER, SERVER_FULL, STANDING, STARTING_SERVER as STARTING, VERDICTS, \
    kind, only, read_deal, ticks

GIVE_UP = ticks.real_seconds(ticks.LOGIN_WAIT)  # a player's program waits this long for a verdict
LATECOMER = b"latecomer"  # the login beyond a full table


def is_deal(r):
    return r[2] == SERVER and r[3] == ALL and kind(r[4]) == DEAL


def is_reply(r):
    return r[2] == SERVER and r[3] not in (ALL, STARTING)


def kept_players(r):
    """The players a deal broadcast says the server kept."""
    return read_deal(r[4]).players


def analyse(recs, records_before, t_bots, bot_count, kalvor):
    """recs: every record of the run; the bots came at t_bots, when records_before of them had
    been seen. bot_count bots, and one real player when kalvor."""
    run_recs = recs[records_before:]
    an = {"t_bots": t_bots, "bot_count": bot_count, "kalvor": kalvor}
    gs = [i for i, r in enumerate(run_recs) if is_deal(r)]
    # The server handles the records addressed to it in the order they were written, and answers
    # each (o, e, f, w) with one reply: the k-th reply answers the k-th record written to it.
    asked = [r[0] for r in recs if r[3] == SERVER and r[2] != STARTING]
    asked_kind = [kind(r[4]) for r in recs if r[3] == SERVER and r[2] != STARTING]
    login_waits = []
    deal_starts = [r[0] for r in recs if is_deal(r)]
    wait_of, late_of = {}, {}
    k = 0
    for i, r in enumerate(recs):
        if is_reply(r):
            if k < len(asked):
                wait_of[i - records_before] = r[0] - asked[k]
                if asked_kind[k] == LOGIN and i >= records_before:
                    login_waits.append(r[0] - asked[k])
                # A verdict on an answer written before this deal began: judged against the
                # numbers of a deal the player was not answering.
                late_of[i - records_before] = (kind(r[4]) in VERDICTS and bisect.bisect_right(
                    deal_starts, asked[k]) < bisect.bisect_right(deal_starts, r[0]))
            k += 1

    deals, open_deal = [], None
    written = handled = 0
    marker = 0
    for k, gi in enumerate(gs):
        for r in run_recs[marker:gi]:
            written += r[3] == SERVER
            handled += r[2] == SERVER and r[3] != ALL
        marker = gi
        waiting = written - handled
        kept = kept_players(run_recs[gi])
        start = run_recs[gi][0] - t_bots
        end_i = gs[k + 1] if k + 1 < len(gs) else None
        if end_i is None:
            open_deal = {"number": k + 1, "start": start, "kept": kept, "waiting": waiting}
            break
        span = run_recs[gi:end_i]
        v = [r for r in span if r[2] == SERVER and r[3] == ALL and kind(r[4]) == POSSIBLE_ANSWER]
        t_v = v[0][0] if v else span[-1][0]
        replies = [r for r in span if r[2] == SERVER and r[3] != ALL]
        in_answering = [r for r in replies if r[0] <= t_v]
        answering = t_v - run_recs[gi][0]
        deals.append({
            "number": k + 1, "start": start, "answering": answering, "kept": kept,
            "handled": len(replies), "in_answering": len(in_answering),
            "rate": len(in_answering) / answering if answering > 0 else 0,
            "to_server": sum(1 for r in span if r[3] == SERVER), "waiting": waiting,
            "waits": sorted(wait_of[i] for i in range(gi, end_i) if i in wait_of),
            "verdicts": sum(1 for r in replies if kind(r[4]) in VERDICTS),
            "late": sum(1 for i in range(gi, end_i) if late_of.get(i)),
            "forgot": sum(1 for r in replies if kind(r[4]) == LOST_LINE),
        })
    an["deals"], an["open_deal"] = deals, open_deal

    if deals:
        longest = ticks.real_seconds(ticks.ANSWERING)
        full = [d["handled"] for d in deals if d["answering"] >= longest - 1]
        busy = sum(d["in_answering"] for d in deals) / max(1e-9, sum(d["answering"] for d in deals))
        an["pace"] = {"full": full, "per_second": busy}
    if len(gs) >= 2:
        span = run_recs[gs[0]:gs[-1]]
        replies = sum(1 for r in span if r[2] == SERVER and r[3] != ALL)
        an["overall"] = {"deals": len(gs) - 1,
                         "per_second": replies / (run_recs[gs[-1]][0] - run_recs[gs[0]][0])}
    an["login_waits"] = sorted(login_waits)
    # Gaps between replies while records were waiting: the poll period.
    times = [r[0] for r in run_recs if r[2] == SERVER and r[3] != ALL]
    an["gaps"] = sorted(t1 - t0 for t0, t1 in zip(times, times[1:]) if t1 - t0 < 0.8)
    an.update(judged_in_own_deal(recs, records_before, bot_count, kalvor))
    if kalvor:
        mine = [r for r in run_recs if r[3] == b"human" or r[2] == b"human"]
        an["real_player"] = {
            "rolls": sum(1 for r in mine if r[2] == b"human" and r[4] == only(ROLL_CALL)),
            "standings": sum(1 for r in mine if r[3] == b"human" and kind(r[4]) == STANDING),
            "dropped": any(r[3] == b"human" and kind(r[4]) == LOST_LINE for r in mine)}
    return an


def judged_in_own_deal(recs, records_before, bot_count, kalvor):
    """Every record to SERVER paired with its reply (the server answers them in the order they
    were written, one reply each), by file offset against the deal broadcasts: the waits, the
    late verdicts, and the list of what a full room must never see."""
    g_offsets = [r[1] for r in recs if is_deal(r)]
    asked = [r for r in recs if r[3] == SERVER and r[2] != STARTING]
    replies = [r for r in recs if is_reply(r)]
    start = recs[records_before][1] if records_before < len(recs) else 0
    pairs = [(q, r) for q, r in zip(asked, replies) if q[1] >= start]
    deal = lambda rec: bisect.bisect_right(g_offsets, rec[1])  # noqa: E731
    out = {"judged": [], "misses": [], "late_login": None, "kept_once_in": None}
    for what, label in ((ROLL_CALL, "roll-call answers"), (ANSWER, "answers")):
        mine = [(q, r) for q, r in pairs if kind(q[4]) == what]
        if not mine:
            continue
        waits = sorted(r[0] - q[0] for q, r in mine)
        late = sum(1 for q, r in mine if deal(r) != deal(q))
        # One written just before a deal's end waits out the pause: apart, the poll's own wait.
        own = [r[0] - q[0] for q, r in mine if deal(r) == deal(q)]
        out["judged"].append({"label": label, "count": len(mine),
                              "median": statistics.median(waits),
                              "most": waits[-1], "late": late,
                              "most_in_own_deal": max(own, default=0.0)})
        if late:
            out["misses"].append("%d %s judged in a later deal" % (late, label))
    forgot = [r for q, r in pairs if kind(r[4]) == LOST_LINE]
    if forgot:
        out["misses"].append('%d players told "r" (dropped)' % len(forgot))
    slow = [q for q, r in pairs if kind(q[4]) == LOGIN and r[0] - q[0] > GIVE_UP]
    if slow:
        out["misses"].append("%d logins answered later than 72 ticks" % len(slow))
    # A real player takes a seat too: beyond 200 the last bot is told the table is full.
    seated = bot_count + (1 if kalvor else 0)
    everybody = min(200, seated)
    refused = [r for q, r in pairs if kind(q[4]) == LOGIN and q[2] != LATECOMER
               and kind(r[4]) != LOGIN_ACCEPTED]
    if refused and seated <= 200:
        out["misses"].append("%d logins refused" % len(refused))
    late_login = [r for q, r in pairs if q[2] == LATECOMER]
    if late_login:
        out["late_login"] = late_login[0][4]
        if kind(late_login[0][4]) != SERVER_FULL:
            out["misses"].append("the login beyond a full table was not refused")
    # Players kept at every deal start once everybody was in.
    logged = [r for q, r in pairs
              if kind(q[4]) == LOGIN and q[2] != LATECOMER and kind(r[4]) == LOGIN_ACCEPTED]
    out["everybody"] = everybody
    if logged:
        all_in = max(r[1] for r in logged)
        kept = [kept_players(r) for r in recs if is_deal(r) and r[1] > all_in]
        out["kept_once_in"] = kept
        if not kept or any(k != everybody for k in kept):
            out["misses"].append("a deal start kept fewer than all %d players" % everybody)
    return out


def report(an):
    """The analysis as the lines load.sh prints."""
    lines = ["deals (times in seconds from the bots' start; handled = the server's replies; wait "
             "= from a record to SERVER to its reply, median and most; verdicts: on answers, late: "
             "on answers written in an earlier deal; r: players told they were dropped):",
             "  deal  start  answering  kept  handled  /s answering  written to SERVER  waiting at "
             "start   wait median   most  verdicts  late    r"]
    for d in an["deals"]:
        waits = d["waits"]
        wait_text = ("%10.1f s %6.1f s" % (statistics.median(waits), waits[-1])) if waits else \
            "%21s" % ""
        wait_text += "  %8d  %4d  %3d" % (d["verdicts"], d["late"], d["forgot"])
        lines.append("  %4d %6.1f  %7.1f s  %4d  %7d  %12.2f  %17d  %16d %s"
                     % (d["number"], d["start"], d["answering"], d["kept"], d["handled"],
                        d["rate"], d["to_server"], d["waiting"], wait_text))
    o = an["open_deal"]
    if o:
        lines.append("  %4d %6.1f  (started: players kept %d, %d records waiting for the server)"
                     % (o["number"], o["start"], o["kept"], o["waiting"]))
    if "pace" in an:
        full = an["pace"]["full"]
        lines.append("server's pace: %s; %.2f a second of answering time over all deals (one per "
                     "10 ticks is %.2f)"
                     % ("%.1f records a deal that ran its full time (%d such deals; most %d)"
                        % (statistics.mean(full), len(full), max(full)) if full
                        else "no deal ran its full time", an["pace"]["per_second"],
                        ticks.RATE / ticks.POLL))
    if "overall" in an:
        lines.append("  over all %d whole deals, pauses included: %.2f records a second"
                     % (an["overall"]["deals"], an["overall"]["per_second"]))
    w = an["login_waits"]
    if w:
        lines.append("logins: %d answered, wait for the verdict median %.1f s, most %.1f s; %d of "
                     "them later than the %.2f s (72 ticks) a player's program waits"
                     % (len(w), statistics.median(w), w[-1], sum(1 for x in w if x > GIVE_UP),
                        GIVE_UP))
    gaps = an["gaps"]
    if len(gaps) > 10:
        lines.append("  time between replies in a busy stretch: median %.3f s, 5th percentile "
                     "%.3f s (10 ticks are %.3f s)"
                     % (statistics.median(gaps), gaps[len(gaps) // 20],
                        ticks.real_seconds(ticks.POLL)))
    for j in an["judged"]:
        lines.append("%s: %d judged, from the send to the verdict median %.2f s, most %.2f s "
                     "(%.2f s of those judged in their own deal); %d judged in a later deal than "
                     "the one they were sent in"
                     % (j["label"], j["count"], j["median"], j["most"], j["most_in_own_deal"],
                        j["late"]))
    if an["late_login"] is not None:
        said = {SERVER_FULL: 'told "Server is full." (y)', LOGIN_ACCEPTED: "let in (q)",
                NAME_TAKEN: "told the name is used"}
        lines.append("a login beyond the %d players: %s" % (an["everybody"], said.get(
            kind(an["late_login"]), repr(an["late_login"]))))
    if an["kept_once_in"] is not None:
        lines.append("players kept at each deal start once all %d were in: %s"
                     % (an["everybody"], " ".join(map(str, an["kept_once_in"]))
                        or "(no deal started since)"))
    return lines


def real_player_report(an):
    p = an.get("real_player")
    if not p:
        return []
    return ["the real player: %d roll-call answers sent, %d standings back, %s"
            % (p["rolls"], p["standings"],
               'dropped (told "r")' if p["dropped"] else "never dropped")]


def figure_lines(an):
    """The figures as "figure NAME VALUE" lines, for scripts."""
    out = []
    if "pace" in an:
        out.append("figure pace_per_second %.2f" % an["pace"]["per_second"])
    for j in an["judged"]:
        name = "answers" if j["label"] == "answers" else "roll_calls"
        out += ["figure %s_judged %d" % (name, j["count"]),
                "figure %s_in_own_deal %d" % (name, j["count"] - j["late"]),
                "figure %s_wait_median_s %.2f" % (name, j["median"]),
                "figure %s_wait_most_s %.2f" % (name, j["most"]),
                "figure %s_wait_most_in_own_deal_s %.2f" % (name, j["most_in_own_deal"])]
    w = an["login_waits"]
    if w:
        out += ["figure logins_answered %d" % len(w),
                "figure login_wait_most_s %.1f" % w[-1],
                "figure logins_later_than_72_ticks %d" % sum(1 for x in w if x > GIVE_UP)]
    if an["late_login"] is not None:
        out.append("figure late_login %s" % kind(an["late_login"]).decode("latin-1"))
    if an["kept_once_in"]:
        out += ["figure everybody %d" % an["everybody"],
                "figure kept_once_in_least %d" % min(an["kept_once_in"])]
    return out
