// SPDX-License-Identifier: GPL-2.0-or-later
// What the programs' own code makes of a table of values and bytes, printed for the Python
// package's test (python_package_test.py), which makes the same with kalvor_swap and compares:
// the kind letters and the clock's constants, every body the encoders build and what the readers
// take back from it and from damaged bodies, the digit fields, and the records and reading
// places the scanner finds in damaged files.
//
// One line each; a value is a decimal number, or bytes as "x" and their hex digits:
//   kind NAME LETTER | reason NAME LETTER | tick NAME VALUE | framing NAME VALUE
//   body BUILDER IN... = BODY = OUT...       (OUT: what the reader takes back from BODY)
//   read READER BODY = OUT...
//   digits VALUE WIDTH = FIELD = READ_BACK
//   scan CASE LIST DATA = OFFSET FROM TO BODY ... = PLACE   (LIST x for every record)
//   takes LIST RECIPIENT = 0|1
//   sendable FROM TO BODY = FROM TO BODY | comma   (the fields as Send writes them)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/ticks.h"
#include "swap/messages.h"
#include "swap/scanner.h"
#include "swap/swap.h"

namespace {

using namespace messages;

// Prints what the C++ swap code makes of fixed inputs, so that another implementation can be held
// against it. main runs the groups one after another; each turns its inputs and results into words
// with hex and num, and line joins them with spaces. Nothing here judges a result: a value that
// comes back changed is printed like the others. Bytes go out as hex digits behind an x, so
// blanks, zero bytes and bytes above 0x7F cannot split a line, and an empty string still makes a
// word.
std::string hex(const std::string& bytes) {
    std::string out = "x";
    char two[3];
    // The bytes are taken as unsigned because a signed 0x80 would widen to ffffff80, and the
    // three-byte buffer would cut that to ff.
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// Ends at the first zero byte. Data that may contain zeros has to go through the std::string
// overload.
std::string hex(const char* s) { return hex(std::string(s)); }
// Takes the body's own length, so the words show what the encoder counted and not where a zero
// happens to stand.
std::string hex(const Body& b) { return hex(std::string(b.text, static_cast<size_t>(b.length))); }

std::string num(int64_t v) { return std::to_string(v); }

// Words must not be empty, or two blanks would run together and the fields could no longer be told
// apart. hex gives at least x, and num at least one digit.
void line(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    std::puts(out.c_str());
}

// The left side is taken by value and extended, so the chains in body and read can join
// temporaries and leave the named vectors unchanged.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What each reader takes back, as words.
std::vector<std::string> out_login(const char* f) { return {num(read_login_accepted(f))}; }
// Serves both for the deal handed to the encoder and for the one read back, so the two sides of a
// body line have the same layout. The number of words varies, with two for each of the topn
// entries. Names are taken as text that ends at a zero byte.
std::vector<std::string> deal_words(const Deal& d) {
    std::vector<std::string> w;
    for (int16_t n : d.num) w.push_back(num(n));
    w.push_back(num(d.players));
    w.push_back(num(d.topn));
    for (int16_t k = 0; k < d.topn; ++k) {
        w.push_back(hex(d.top[k].name));
        w.push_back(num(d.top[k].score));
    }
    w.push_back(num(d.seconds));
    return w;
}
std::vector<std::string> out_deal(const char* f) { return deal_words(read_deal(f)); }
std::vector<std::string> out_standing(const char* f) {
    const Standing s = read_standing(f);
    return {num(s.score), num(s.upper), num(s.lower), num(s.rank)};
}
std::vector<std::string> out_right(const char* f) {
    const Right r = read_right(f);
    return {num(r.points), num(r.place), num(r.later)};
}
// The value is printed only for kValue and is 0 otherwise, so the line does not depend on what the
// reader leaves there for other reasons. Without a reason the word is none, which has no x in
// front and cannot be taken for bytes.
std::vector<std::string> out_wrong(const char* f) {
    const Wrong w = read_wrong(f);
    return {w.reason ? hex(std::string(1, wrong_letter(*w.reason))) : "none",
            num(w.reason == WrongReason::kValue ? w.value : 0), num(w.points)};
}
std::vector<std::string> out_no_answer(const char* f) { return {num(says_no_answer(f) ? 1 : 0)}; }

using Reader = std::vector<std::string> (*)(const char*);

// The reader gets the text behind the kind letter, as the fields start there. A null reader leaves
// out the second equals sign and all that follows it, for bodies whose fields are not read back
// here.
void body(const char* builder, const std::vector<std::string>& in, const Body& b, Reader reader) {
    line(
        std::vector<std::string>{"body", builder} + in + std::vector<std::string>{"=", hex(b)} +
        (reader ? std::vector<std::string>{"="} + reader(b.text + 1) : std::vector<std::string>{}));
}

// bytes must hold at least the kind letter. When it holds nothing else, the reader gets an empty
// string.
void read(const char* reader_name, const std::string& bytes, Reader reader) {
    // The readers take the fields behind the kind letter.
    line(std::vector<std::string>{"read", reader_name, hex(bytes), "="} +
         reader(bytes.c_str() + 1));
}

// Each name is spelled out beside its value, since the program cannot get at an enumerator's name
// by itself. A constant added to the messages or ticks appears in the output only after it is
// added here too.
void kinds() {
    const std::pair<const char*, Kind> all[] = {{"kProbe", kProbe},
                                                {"kServerRunning", kServerRunning},
                                                {"kLogin", kLogin},
                                                {"kLoginAccepted", kLoginAccepted},
                                                {"kNameTaken", kNameTaken},
                                                {"kServerFull", kServerFull},
                                                {"kDeal", kDeal},
                                                {"kRollCall", kRollCall},
                                                {"kStanding", kStanding},
                                                {"kLostLine", kLostLine},
                                                {"kAnswer", kAnswer},
                                                {"kRight", kRight},
                                                {"kWrong", kWrong},
                                                {"kPossibleAnswer", kPossibleAnswer},
                                                {"kChat", kChat}};
    for (const auto& [name, kind] : all) line({"kind", name, hex(std::string(1, kind))});
    line({"kind", "kNoAnswerClaim", hex(std::string(1, kNoAnswerClaim))});
    line({"kind", "kExpression", hex(std::string(1, kExpression))});
    line({"kind", "kServer", hex(kServer)});
    line({"kind", "kAll", hex(kAll)});
    line({"kind", "kStartingServer", hex(kStartingServer)});
    const std::pair<const char*, WrongReason> reasons[] = {{"kBroken", WrongReason::kBroken},
                                                           {"kValue", WrongReason::kValue},
                                                           {"kClaim", WrongReason::kClaim},
                                                           {"kNumbers", WrongReason::kNumbers}};
    for (const auto& [name, r] : reasons)
        line({"reason", name, hex(std::string(1, wrong_letter(r)))});
    line({"tick", "kPerSecond", num(ticks::kPerSecond)});
    line({"tick", "kPoll", num(ticks::kPoll)});
    line({"tick", "kAnswering", num(ticks::kAnswering)});
    line({"tick", "kLoginWait", num(ticks::kLoginWait)});
    line({"tick", "kFinishing", num(ticks::kFinishing)});
    line({"tick", "kTalkBlock", num(ticks::kTalkBlock)});
    line({"tick", "kTimerCyclesPerSecond", num(ticks::kTimerCyclesPerSecond)});
    line({"tick", "kTimerCyclesPerTick", num(ticks::kTimerCyclesPerTick)});
    line({"tick", "kDealPauseSeconds", num(ticks::kDealPauseSeconds)});
    line({"tick", "kDealPause", num(ticks::kDealPause)});
    // Counts below zero matter here: C++ division rounds towards zero and Python's // rounds down,
    // so -1 divided by 18 is 0 in one and -1 in the other. The lines record what ticks::seconds
    // gives.
    for (int32_t d : {0, 17, 18, 35, -1, -18, -19, 1080}) {
        line({"seconds", num(d), "=", num(ticks::seconds(d))});
    }
    line({"framing", "kLongestRecord", num(kLongestRecord)});
    line({"framing", "kWrongPoints", num(kWrongPoints)});
    line({"framing", "kMostTop", num(kMostTop)});
}

// Takes its input as it is, without cutting: num4 needs four numbers, top may have no more entries
// than Deal has room for, and each name must fit its field. Names are copied by their length, and
// no closing zero is added here.
Deal make_deal(std::vector<int16_t> num4, int16_t players,
               std::vector<std::pair<std::string, int16_t>> top, int32_t seconds) {
    Deal d;
    for (int k = 0; k < 4; ++k) d.num[k] = num4[static_cast<size_t>(k)];
    d.players = players;
    d.topn = static_cast<int16_t>(top.size());
    for (size_t k = 0; k < top.size(); ++k) {
        std::memcpy(d.top[k].name, top[k].first.data(), top[k].first.size());
        d.top[k].score = top[k].second;
    }
    d.seconds = seconds;
    return d;
}

void bodies() {
    for (Kind k : {kProbe, kServerRunning, kLogin, kNameTaken, kServerFull, kRollCall, kLostLine}) {
        body("only", {hex(std::string(1, k))}, only(k), nullptr);
    }
    // The value given and the value read back are printed separately, so a number that does not
    // survive its digit field shows up as two different words on the line.
    for (int32_t s : {0, 59, 62, 499, 500, 999, -1, -3, -500, -501, 12345}) {
        body("login_accepted", {num(s)}, login_accepted(s), out_login);
    }
    // Beside ordinary deals there are empty top lists, a name of ten letters, a name with bytes
    // above 0x7F, scores below zero and of five digits, and negative seconds. deal_words prints
    // them as given, before the encoder has had its say.
    const std::vector<Deal> deals = {
        make_deal({3, 10, 12, 13}, 1, {{"Ann", 100}}, 62),
        make_deal({1, 2, 3, 4}, 0, {}, 63),
        make_deal({13, 13, 1, 1}, 200, {{"ABCDEFGHIJ", 9999}, {"Bo", 0}, {"x\xff\x80y", 42}}, 3),
        make_deal({5, 6, 7, 8}, 2, {{"neg", -3}, {"big", 12345}}, -7),
        make_deal({0, 255, 60, 9}, 255, {}, 1000),
    };
    for (const Deal& d : deals) body("deal", deal_words(d), deal(d), out_deal);
    for (const Standing& s : {Standing{100, 9999, 0, 1}, Standing{0, 0, 0, 200},
                              Standing{-1, 32767, 5, -7}, Standing{9999, 9999, 9998, 3}}) {
        body("standing", {num(s.score), num(s.upper), num(s.lower), num(s.rank)}, standing(s),
             out_standing);
    }
    for (const Right& r : {Right{50, 1, 0}, Right{10, 200, 59}, Right{1000, -1, 7}}) {
        body("right", {num(r.points), num(r.place), num(r.later)}, right(r), out_right);
    }
    for (WrongReason reason :
         {WrongReason::kBroken, WrongReason::kValue, WrongReason::kClaim, WrongReason::kNumbers}) {
        // Every reason is combined with every value, both ends of the int16_t range included. For
        // reasons other than kValue the line still shows which bytes wrong builds from the value,
        // although out_wrong prints 0.
        for (int16_t v : {int16_t{23}, int16_t{-5}, int16_t{32767}, int16_t{-32768}}) {
            body("wrong", {hex(std::string(1, wrong_letter(reason))), num(v)}, wrong(reason, v),
                 out_wrong);
        }
    }
    body("no_answer_claim", {}, no_answer_claim(), nullptr);
    const std::string long_text(150, 'z');
    // An ordinary expression, an empty text, one of 150 characters and one with a comma and bytes
    // above 0x7F go through all three encoders. They are passed as C strings, so a zero byte in
    // this list would cut its text short.
    for (const std::string& e :
         {std::string("((1+2)+3)*4"), std::string(), long_text, std::string("a,b\xff\x80")}) {
        body("answer", {hex(e)}, answer(e.c_str()), nullptr);
        body("possible_answer", {hex(e)}, possible_answer(e.c_str()), out_no_answer);
        body("chat", {hex(e)}, chat(e.c_str()), nullptr);
    }
    body("possible_answer", {hex("No Answer")}, possible_answer("No Answer"), out_no_answer);

    // Damaged bodies: the readers never read past the end and clamp what the body lacks.
    const std::string entry = std::string("Ann\xff\xff\xff\xff\xff\xff\xff", 10) + "00100";
    // A whole entry is 15 bytes: a name field of 10, filled up with 0xFF behind Ann, and 5 score
    // digits. The bodies break off after the letter, within the numbers, or 9 bytes into a second
    // entry, or have bytes that are not digits where the counts stand. The last two have names
    // that end in 0xFF early, one with the field cut short and one with other letters behind the
    // mark.
    for (const std::string& b :
         {std::string("g"), std::string("g1234"), std::string("g12341"), "g123433" + entry + "06",
          "g12343"
          "3" +
              entry + entry.substr(0, 9) + "062",
          "g1234\xff\xff" + entry + "062", "g1234/9" + entry + "062",
          "g1234"
          "22" +
              std::string("A\xff", 2) + "0012" + "062",
          std::string("g1234") + "1"
                                 "1"
                                 "Ann"
                                 "\xff"
                                 "xyzzyx"
                                 "00100"
                                 "062"}) {
        read("read_deal", b, out_deal);
    }
    // The bare letter leaves the reader an empty string. The others have too few digits, signs or
    // letters among them, or a long run of nines.
    for (const char* b : {"q", "q9", "q99", "qab1", "q-01", "q999999"}) {
        read("read_login_accepted", b, out_login);
    }
    for (const char* b : {"h", "h12", "h0010009999", "h00100099990000000199"}) {
        read("read_standing", b, out_standing);
    }
    for (const char* b : {"k", "k05", "k050001", "k05000100"}) read("read_right", b, out_right);
    for (const char* b : {"l", "lz10", "ln12", "ln", "lm", "lm1", "ln0002310", "lt99"}) {
        read("read_wrong", b, out_wrong);
    }
    // Single letters in both cases stand beside the full claim and an expression, so the lines
    // show how much of the text says_no_answer goes by.
    for (const char* b : {"v", "vN", "vNo Answer", "v(1+2)", "vn"}) {
        read("read_possible_answer", b, out_no_answer);
    }
}

// Writes each value at each width and reads the field back with the same width. Values that are
// negative or have more digits than the field are included on purpose, and the line shows what
// they turn into.
void digit_fields() {
    for (int16_t width : {2, 3, 5}) {
        for (int32_t v : {0,    7,     10,    49,    50, 63,  99,  499,  500,    999,    4999,
                          9999, 49999, 50000, 99999, -1, -50, -51, -500, -50000, -123456}) {
            char field[16] = {};
            // The writer and the reader each need a position of their own starting at 0, because
            // addnumber moves at along as it writes. field is zeroed for every value, so hex stops
            // right behind the digits.
            int16_t at = 0;
            addnumber(field, &at, v, width);
            int16_t back_at = 0;
            line({"digits", num(v), num(width), "=", hex(field), "=",
                  num(turnnumber(field, &back_at, width))});
        }
    }
}

// Files written by anybody: junk, damage, framing bytes where they do not belong (the cases of
// send_receive_test.cpp, and the record's longest).
std::string Record(const std::string& from, const std::string& to, const std::string& body) {
    // The framing adds 5 bytes to the three fields. Nothing is cleaned or checked, so a case can
    // put framing bytes and zeros inside a field.
    return "\x01\x02" + from + "\x03" + to + "\x04" + body + "\x05";
}

// Runs one scanner over the data from its start to the end and prints four words for each record
// found. A null list asks for all records.
void scan(const char* name, const std::string& data, const char* list) {
    std::vector<unsigned char> buf(data.begin(), data.end());
    // The buffer is longer than the data by kSlack zero bytes, while the scanner is told the
    // length of the data alone. The resize has to come before the scanner is made, since it may
    // move the bytes that the scanner gets a pointer to.
    buf.resize(data.size() + SwapScanner::kSlack, 0);
    SwapScanner scanner(buf.data(), data.size(), 0, 0);
    std::optional<RecipientList> recipients;
    if (list) recipients.emplace(list);
    // An empty list would print as x, just like no list at all, so the cases in scans all name at
    // least one recipient.
    std::vector<std::string> w = {"scan", name, list ? hex(list) : "x", hex(data), "="};
    SwapRecord rec;
    while (scanner.next(list ? &*recipients : nullptr, rec)) {
        w.push_back(num(rec.offset));
        w.push_back(hex(std::string(rec.from)));
        w.push_back(hex(std::string(rec.to)));
        w.push_back(hex(std::string(rec.body)));
    }
    w.push_back("=");
    // Asked for only after next has found nothing more, so this is the place reached by the whole
    // scan and not the one behind some record.
    w.push_back(num(scanner.place()));
    line(w);
}

// Puts every name to every list, 9 lists by 12 names, which makes 108 lines. The names include
// near misses of Bob: another case, a shorter and a longer one, and one with a zero byte inside,
// whose length is given because the constructor would stop at the zero. The lists have empty
// pieces, a piece of twelve letters and one with eleven pieces.
void recipients() {
    const char* const lists[] = {"Bob,ALL", "Bob", "BobBobBobBob,Al",         "SERVER", "x,B",
                                 "Bob,",    ",",   "a,b,c,d,e,f,g,h,i,j,Bob", ""};
    const std::string names[] = {"Bob",
                                 "bob",
                                 "Bo",
                                 "Bobby",
                                 "ALL",
                                 "",
                                 "BobBobBobB",
                                 "BobBobBobBob",
                                 std::string("Bob\0z", 5),
                                 "SERVER",
                                 "B",
                                 "j"};
    for (const char* list : lists) {
        const RecipientList r(list);
        for (const std::string& to : names) {
            // A reader keeps the first 10 bytes of a recipient.
            const bool takes = r.takes(to.data(), std::min<size_t>(to.size(), 10));
            line({"takes", hex(list), hex(to), "=", num(takes ? 1 : 0)});
        }
    }
}

// The fields as Send cuts and cleans them before it writes.
std::string sent_field(const std::string& field, int16_t width) {
    // Both calls work in place, so they get a copy. The cut comes first, so the width counts the
    // bytes as given, before the cleaning. The calls see only a pointer and cannot change the
    // string's size; returning c_str() makes a new string that ends at the first zero.
    std::string copy = field;
    Swp_cut(copy.data(), width);
    Swp_deleteerror(copy.data());
    return copy.c_str();
}

void sendables() {
    // Literals are split where a letter from a to f follows a hex escape, since \x03 directly
    // before b would be read as the single number 0x3b.
    const std::string fields[][3] = {
        {"Ann", "ALL", "shello"},
        {"ABCDEFGHIJKL", "SERVER", "o"},
        {"SERVER", "Bob", std::string(150, 'b')},
        {"Ann", "ALL",
         "sa\x03"
         "b\x01\x05\x02\x04,\x06\xff"},
        {"A\x01n\x05", "B\x03\x04", ""},
        {"Ann,", "ALL", "s"},
        {"Ann", "A,LL", "s"},
        {"ABCDEFGHIJ,", "ALL", "s, commas in a body are fine"},
    };
    for (const auto& f : fields) {
        const std::string from = sent_field(f[0], 10), to = sent_field(f[1], 10);
        std::vector<std::string> w = {"sendable", hex(f[0]), hex(f[1]), hex(f[2]), "="};
        // Commas separate the names in a recipient list, so sender and recipient are tested for
        // them and the body is not. The test looks at the fields after the cut: in ABCDEFGHIJ, the
        // comma is the eleventh byte, and it counts only if sent_field leaves it in.
        if (from.find(',') != std::string::npos || to.find(',') != std::string::npos) {
            w.push_back("comma");
        } else {
            w.push_back(hex(from));
            w.push_back(hex(to));
            w.push_back(hex(sent_field(f[2], 100)));
        }
        line(w);
    }
}

// kA and kB are whole records, addressed to Bob and to ALL. Most cases set one of them beside the
// damage, so the output shows whether the scanner finds its way back to it.
void scans() {
    const std::string kA = Record("SERVER", "Bob", "h1");
    const std::string kB = Record("Ann", "ALL", "s2");
    // The cut lengths follow from the framing. Record("X", "Bob", "dead") has 8 bytes before its
    // body, so substr(0, 9) ends after the d. A record from S to Bob has 9 bytes besides its body,
    // so a body of kLongestRecord - 9 makes exactly the longest record, and one byte more goes
    // past it. The unfinished records have 4 bytes before the filling and come to kLongestRecord -
    // 1 and kLongestRecord bytes.
    const struct {
        const char* name;
        std::string bytes;
        const char* list;
    } cases[] = {
        {"junk_between_records", "xx" + kA + "\x05\x03\x04zz" + kB + "tail", "Bob,ALL"},
        {"stray_0x01", "\x01x" + kA, "Bob"},
        {"byte_after_stray_0x01_begins_a_record", "\x01" + kA + "\x01\x05" + kB, "Bob,ALL"},
        {"0x01_in_sender", "\x01\x02SE" + kA, "Bob"},
        {"0x01_in_recipient",
         "\x01\x02S\x03"
         "Bo" +
             kA,
         "Bob"},
        {"0x01_in_body", Record("X", "Bob", "dead").substr(0, 9) + kA, "Bob"},
        {"cut_by_the_end", kA + "\x01\x02SERV", "Bob"},
        {"lone_0x01_at_the_end", kA + "\x01", "Bob"},
        {"cut_record_for_somebody_else",
         kA + "\x01\x02S\x03"
              "Al\x04h",
         "Bob"},
        {"stray_0x01_before_the_end", kA + "\x01zz", "Bob"},
        {"framing_bytes_inside_fields",
         "\x01\x02"
         "A\x04\x05"
         "B\x03"
         "Bob\x04"
         "m\x02\x03\x04y\x05",
         "Bob"},
        {"long_fields", Record("ABCDEFGHIJKLMN", "BobBobBobBob", std::string(150, 'z')),
         "Al,BobBobBobBo"},
        {"long_list", Record("S", "Al", "1") + Record("S", "Bob", "2"), "a,b,c,d,e,f,g,h,i,j,Bob"},
        {"empty_recipient_and_piece", Record("S", "", "1") + kA, "Bob,"},
        {"nothing_but_junk", "\x05\x04\x03\x02junk", "Bob"},
        {"zero_bytes_in_fields",
         Record(std::string("SERVER\0xy", 9), std::string("Bob\0z", 5),
                std::string("h1\0"
                            "2",
                            4)),
         "Bob"},
        {"longest_record_kept",
         Record("S", "Bob", std::string(static_cast<size_t>(kLongestRecord) - 9, 'b')) + kA, "Bob"},
        {"longer_record_broken_off",
         Record("S", "Bob", std::string(static_cast<size_t>(kLongestRecord) - 8, 'b')) + kA, "Bob"},
        {"long_cut_record_waits",
         kA + "\x01\x02S\x03" + std::string(static_cast<size_t>(kLongestRecord) - 5, 'b'), "Bob"},
        {"longer_cut_record_does_not",
         kA + "\x01\x02S\x03" + std::string(static_cast<size_t>(kLongestRecord) - 4, 'b'), "Bob"},
    };
    // Each case runs with its list and then without one, so records meant for somebody else show
    // up in the second line. Both lines have the same name, and the list word tells them apart.
    for (const auto& c : cases) {
        scan(c.name, c.bytes, c.list);
        scan(c.name, c.bytes, nullptr);
    }
}

}  // namespace

// The groups share no state, so their order matters only for the order of the lines.
int main() {
    kinds();
    bodies();
    digit_fields();
    scans();
    recipients();
    sendables();
    return 0;
}
