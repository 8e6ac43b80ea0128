// SPDX-License-Identifier: GPL-2.0-or-later
// The calls on a network file system run in a small process of the program's own, not in a
// thread: a thread stuck in a call on a hanging FUSE share that the share's server has already
// taken cannot be ended, not even by SIGKILL, and it keeps its whole program from ending with it;
// a process stuck so keeps only itself. The two share one page of memory: a queue of jobs, the
// answers, one lock. Where the helper has found the program's directory on a local file system,
// which does not hang, the program makes its calls itself while the helper has nothing in hand:
// a hand-over costs two wake-ups and more than the call on a local disk. A record whose append
// lock another process holds still goes to the helper, which waits for the holder.
#include "swap/worker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "swap/appending.h"
#include "swap/backend.h"
#include "swap/failure.h"
#include "swap/file_memory.h"
#include "swap/network_file_system.h"
#include "swap/opening_kept.h"
#include "swap/read_window.h"
#include "swap/record_places.h"
#include "swap/ride_out.h"
#include "swap/swap.h"

namespace swap_detail {
namespace {

constexpr int64_t kMs = 1'000'000;  // in nanoseconds

// Well above what a call costs on a network file system that works (a few milliseconds on
// sshfs) and above a lost packet's retransmission (200 ms at the least on Linux), so that loss
// only delays a call: a share that stops answering costs the loop this once, and then nothing
// while it stays silent. A program that must not wait at all sets none.
constexpr int64_t kCallWait = 1000 * kMs;
int64_t call_wait = kCallWait;

// Records queued; a record beyond these is lost, as on a full disk.
constexpr size_t kMostQueued = 1024;

// Handing a call over and back costs two wake-ups, more than the call itself on a local disk:
// the program first looks for its answer this long before it goes to sleep, and the helper for
// the next call a shorter while (a poll's calls come one right after another). Longer looks cost
// a busy room's many programs more than they save.
constexpr int64_t kAnswerSpin = 150'000;
constexpr int64_t kWorkSpin = 10'000;

// The looks and openings due at a poll's end are done then; a poll does them only once they are
// this late (a program that polls without a pause, or one whose helper had no moment).
constexpr std::chrono::milliseconds kLookGrace{1000};
// A program that ends gives the records it has queued this long to go out.
constexpr int64_t kExitWait = 500 * kMs;

// A recipient list longer than this (only an operator's follow can have one) is cut.
constexpr size_t kLongestList = 4096;

// A directory's name as the kernel gives it (/proc/PID/cwd).
constexpr size_t kLongestPath = 4096;

// How often a program that makes its calls itself looks whether its helper still lives.
constexpr int64_t kLookAtHelper = 1000 * kMs;

enum Kind : uint8_t { kAppend, kRead, kMeasure, kFlush };

struct Slot {
    uint64_t serial;
    uint64_t ticket;  // a record's (Swp_ticket)
    int64_t pushed_at;
    uint8_t kind;
    uint8_t len;
    char record[125];
};

// What both processes look at. Changed under the lock only; the two counters are also looked at
// without it while spinning.
struct Shared {
    pthread_mutex_t mutex;
    pthread_cond_t work;         // a job was queued
    pthread_cond_t done;         // a job was done
    uint64_t pushed;             // the serial of the last job queued
    uint64_t finished;           // of the last job done: jobs are done in order
    Slot ring[kMostQueued + 4];  // the records, and at most one read, measure and flush
    size_t head;
    size_t count;
    size_t queued_records;
    int failed;  // the helper met a swap-file failure; its sentence is in reason
    int busy;
    int64_t busy_since;
    int64_t last_length;  // the length last seen of the file, -1 before any
    int64_t bound_ms;     // the ride-out bound, as the program has it
    // The one read on its way, and what it found: where the reader goes on, the record.
    uintptr_t read_reader;
    int64_t read_place;
    int16_t read_got;
    int read_every;  // every record, whoever it is for
    char read_list[kLongestList + 1];
    SwapRecord read_rec;
    size_t held_back;    // records a passing error holds back in the helper
    int64_t held_since;  // since when some are
    int64_t measure_length;
    int flush_sent;  // the last flush left nothing waiting
    char reason[1024];
    // The program's directory as the helper last went there, and whether its file system is a
    // local one (it asked, where a share that hangs holds only it).
    char dir_name[kLongestPath];
    int dir_local;
    int lock_seen_free;  // the program took the append lock itself since the helper last did
    int exact_places;    // the program asks where its records land (Swp_written)
    // What the last read took from the file: the helper fills it, the program takes a poll's
    // next records from it while the helper has nothing to do.
    ReadWindow window;
    alignas(64) unsigned char window_room[ReadWindow::kRoom];
    RecordPlaces places;  // where the records went: the helper notes, the program asks
};
constexpr size_t kRing = sizeof(Shared::ring) / sizeof(Slot);

int64_t now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

timespec at(int64_t when) {
    return timespec{static_cast<time_t>(when / 1'000'000'000),
                    static_cast<long>(when % 1'000'000'000)};
}

uint64_t load(uint64_t& counter) { return std::atomic_ref<uint64_t>(counter).load(); }
void store(uint64_t& counter, uint64_t value) { std::atomic_ref<uint64_t>(counter).store(value); }

void pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits up to `spin` nanoseconds, without the lock, for test() to hold.
template <typename Test>
void spin_for(int64_t spin, Test test) {
    const int64_t until = now() + spin;
    while (!test() && now() < until) pause_a_moment();
}

// ---- The helper process

void wait_for_work(Shared& s) {
    if (s.count == 0) {
        const uint64_t seen = s.pushed;
        pthread_mutex_unlock(&s.mutex);
        spin_for(kWorkSpin, [&s, seen] { return load(s.pushed) != seen; });
        pthread_mutex_lock(&s.mutex);
    }
    // The records went out through one descriptor: it is let go once the program has sent
    // nothing for a while. A close can hang like any call on the file.
    if (s.count == 0 && keeps_descriptor()) {
        const timespec until = at(now() + std::chrono::nanoseconds(kept_while_quiet()).count());
        while (s.count == 0 && pthread_cond_timedwait(&s.work, &s.mutex, &until) == 0) {
        }
        if (s.count == 0) {
            s.busy = 1;
            s.busy_since = now();
            pthread_mutex_unlock(&s.mutex);
            close_kept_descriptor();
            pthread_mutex_lock(&s.mutex);
            s.busy = 0;
        }
    }
    while (s.count == 0) pthread_cond_wait(&s.work, &s.mutex);
}

// Goes where the program is when it has moved (its directory's name says so, from the kernel's
// memory, without asking the file system: on a network share every look is a round trip, and
// one that hangs or fails, a GlusterFS volume out of quorum, must not stop the helper). A move
// that fails is tried again at the next call; the calls meanwhile meet the share's trouble.
char followed[kLongestPath];
bool followed_local = false;
void follow_directory(const char* home) {
    char now[kLongestPath];
    const ssize_t n = readlink(home, now, sizeof now - 1);
    if (n < 0) return;
    now[n] = 0;
    if (std::strcmp(now, followed) == 0) return;
    if (chdir(home) != 0) return;
    std::memcpy(followed, now, static_cast<size_t>(n) + 1);
    struct statfs fs;
    followed_local =
        statfs(".", &fs) == 0 && !network_file_system(static_cast<unsigned long>(fs.f_type));
}

// ---- Where records went (Swp_written): the helper notes them after each job, under the lock.

std::vector<std::pair<uint64_t, int64_t>> written_in_job;
void note_in_job(uint64_t ticket, int64_t end) { written_in_job.emplace_back(ticket, end); }
void note_written(Shared& s) {
    for (const auto& [ticket, end] : written_in_job) s.places.note(ticket, end);
    written_in_job.clear();
}

// The program's side: every record queued gets the next ticket.
uint64_t tickets = 0;
uint64_t last_ticket = 0;  // the last Send's, 0 when its record was lost

[[noreturn]] void serve(Shared& s, pid_t parent) {
    // Ends with the program, and takes none of its signals (a Ctrl+C goes to the whole group).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    prctl(PR_SET_NAME, "kalvor-swap-io");
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    // The program's terminal, window and pipes are none of its business: stuck on the share, it
    // must not keep them open.
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
    // The program's own calls may have left it descriptors kept for appending and reading: not
    // the helper's.
    close_kept_descriptor();
    close_kept_reading();
    close_range(3, ~0U, 0);
    set_failing_by_throw(true);
    set_written_hook(note_in_job);
    leave_looks_between_polls(kLookGrace);
    // The program's directory, wherever it goes (the tests move from one to the next).
    char home[48];
    std::snprintf(home, sizeof home, "/proc/%d/cwd", static_cast<int>(parent));

    std::string list;
    pthread_mutex_lock(&s.mutex);
    for (;;) {
        wait_for_work(s);
        const Slot job = s.ring[s.head];
        s.head = (s.head + 1) % kRing;
        --s.count;
        s.busy = 1;
        s.busy_since = now();
        const int64_t bound = s.bound_ms;
        const bool exact = s.exact_places != 0;
        if (s.lock_seen_free != 0) forget_stuck_lock();
        s.lock_seen_free = 0;
        const void* reader = reinterpret_cast<const void*>(s.read_reader);
        int64_t place = s.read_place;
        const bool every = s.read_every != 0;
        if (job.kind == kRead) list = s.read_list;
        pthread_mutex_unlock(&s.mutex);

        int16_t got = 0;
        SwapRecord rec;
        int64_t length = 0;
        bool failed = false;
        follow_directory(home);
        RideOut::set_bound(std::chrono::milliseconds(bound));
        if (exact) want_exact_places();
        try {
            switch (job.kind) {
                case kAppend:
                    append_record(job.record, job.len, job.ticket);
                    break;
                case kRead:
                    got = receive_now(s.window, reader, every ? nullptr : list.c_str(), rec, &place)
                              ? 1
                              : 0;
                    break;
                case kMeasure:
                    length = measure_now();
                    break;
                case kFlush:
                    got = send_waiting_records() ? 1 : 0;
                    break;
            }
        } catch (const FailureOnWorker&) {
            failed = true;
        }
        const int64_t last = last_known_length();
        const size_t held = records_held_back();

        pthread_mutex_lock(&s.mutex);
        switch (job.kind) {
            case kAppend:
                --s.queued_records;
                break;
            case kRead:
                s.read_place = place;
                s.read_got = got;
                s.read_rec = rec;
                break;
            case kMeasure:
                s.measure_length = length;
                break;
            case kFlush:
                s.flush_sent = got;
                break;
        }
        note_written(s);
        s.last_length = last;
        std::memcpy(s.dir_name, followed, sizeof followed);
        s.dir_local = followed_local ? 1 : 0;
        if (held != 0 && s.held_back == 0) s.held_since = now();
        s.held_back = held;
        s.busy = 0;
        if (failed) {
            std::snprintf(s.reason, sizeof s.reason, "%s", Swp_reason());
            s.failed = 1;
        }
        store(s.finished, job.serial);
        pthread_cond_broadcast(&s.done);
        // Nothing more is done after a failure: the program ends at its next call.
        while (failed) pthread_cond_wait(&s.work, &s.mutex);
        // A poll has ended (its last read found nothing new): the looks at the name and the
        // opening anew that its next poll would wait a round trip for are done now, while the
        // program has nothing to ask. Not busy meanwhile: the program may take records from the
        // window and see its records all out; a job it hands over waits, and is timed, as one
        // the helper has not taken up.
        if (job.kind == kRead && got == 0 && s.count == 0) {
            pthread_mutex_unlock(&s.mutex);
            look_ahead_kept_reading(std::chrono::milliseconds(0));
            look_ahead_kept_appending(std::chrono::milliseconds(0));
            pthread_mutex_lock(&s.mutex);
        }
    }
}

// ---- The program's side

Shared* shared = nullptr;
pid_t helper = -1;

// The read on its way: whose, from where, for which list.
bool reading = false;
uint64_t read_serial = 0;
const int64_t* read_reader = nullptr;
int64_t read_start = 0;
std::string read_list;
bool read_every = false;
bool measuring = false;
uint64_t measure_serial = 0;
// A call the program makes itself is under way (an exit from within it must not wait on the lock
// it holds); when it last looked at its helper, and whether it found it gone.
bool working_here = false;
int64_t helper_looked_at = 0;
bool helper_gone = false;

// A child of the program (a test's) starts a helper of its own at its first call.
void after_fork_in_child() {
    shared = nullptr;
    helper = -1;
    reading = measuring = working_here = helper_gone = false;
    helper_looked_at = 0;
}

void drain_at_exit();

[[noreturn]] void cannot_start(int err) { fail_with(kReading, err); }

Shared& swap_helper() {
    if (shared != nullptr) return *shared;
    static bool registered = false;
    if (!registered) {
        registered = true;
        pthread_atfork(nullptr, nullptr, after_fork_in_child);
        std::atexit(drain_at_exit);
    }
    void* memory =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) cannot_start(errno);
    // The memory comes zeroed; the window's room is touched only as far as reads fill it.
    auto* s = static_cast<Shared*>(memory);
    new (&s->window) ReadWindow;
    s->window.attach(s->window_room);
    pthread_mutexattr_t ma;
    pthread_mutexattr_init(&ma);
    pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
    // A helper killed while it holds the lock must not leave the program waiting for it.
    pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&s->mutex, &ma);
    pthread_condattr_t ca;
    pthread_condattr_init(&ca);
    pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
    pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
    pthread_cond_init(&s->work, &ca);
    pthread_cond_init(&s->done, &ca);
    s->last_length = -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) cannot_start(errno);
    if (pid == 0) serve(*s, parent);
    helper = pid;
    shared = s;
    return *s;
}

// The lock; one whose holder died is taken over as it stands (every change under it is whole
// before the next field is touched, and the program then finds the helper gone).
void lock_shared(Shared& s) {
    if (pthread_mutex_lock(&s.mutex) == EOWNERDEAD) pthread_mutex_consistent(&s.mutex);
}

class Lock {
public:
    explicit Lock(Shared& s) : s_(s) { lock_shared(s_); }
    ~Lock() {
        if (held_) pthread_mutex_unlock(&s_.mutex);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void unlock() {
        pthread_mutex_unlock(&s_.mutex);
        held_ = false;
    }
    void lock() {
        lock_shared(s_);
        held_ = true;
    }

private:
    Shared& s_;
    bool held_ = true;
};

bool done(const Shared& s, uint64_t serial) { return s.finished >= serial; }

// How long the oldest job not done has waited: in the helper's hands, or not yet taken up.
int64_t oldest_wait(const Shared& s) {
    if (s.busy != 0) return now() - s.busy_since;
    if (s.count != 0) return now() - s.ring[s.head].pushed_at;
    return 0;
}

// A job older than a call's wait: the file, or the helper, is taken for one that does not answer
// for now, and a call does not wait for it again until it has answered.
bool late(const Shared& s) { return oldest_wait(s) >= call_wait; }

// Ends the program, on its own side, for a failure the helper met, a share that has not answered
// for the whole ride-out bound, or a helper that is gone.
void settle(Shared& s, Lock& lock, const char* doing) {
    if (s.failed != 0) {
        set_reason(s.reason);
        lock.unlock();
        Swp_wrong();
    }
    const int64_t bound = RideOut::bound().count();
    int status;
    if (helper_gone || waitpid(helper, &status, WNOHANG) == helper) {
        helper_gone = true;
        lock.unlock();
        fail(doing, "the process that reads and writes it for the program has ended");
    }
    if (oldest_wait(s) >= bound * kMs) {
        // In a call on the file, or stopped before it took the job up (SIGSTOP).
        const bool in_call = s.busy != 0;
        lock.unlock();
        char why[128];
        std::snprintf(why, sizeof why,
                      in_call ? "the file system has not answered for %g seconds"
                              : "the process that reads and writes it for the program has not "
                                "answered for %g seconds",
                      static_cast<double>(bound) / 1000.0);
        fail(doing, why);
    }
}

uint64_t push(Shared& s, Kind kind) {
    Slot& slot = s.ring[(s.head + s.count) % kRing];
    slot.kind = kind;
    slot.serial = s.pushed + 1;
    slot.pushed_at = now();
    ++s.count;
    s.bound_ms = RideOut::bound().count();
    store(s.pushed, slot.serial);
    pthread_cond_signal(&s.work);
    return slot.serial;
}

// Waits for the job as long as a call waits, unless the helper is already late: true when done.
bool await(Shared& s, Lock& lock, uint64_t serial, const char* doing) {
    if (!done(s, serial) && !late(s) && call_wait > 0) {
        lock.unlock();
        spin_for(std::min(kAnswerSpin, call_wait),
                 [&s, serial] { return load(s.finished) >= serial; });
        lock.lock();
    }
    if (!done(s, serial) && !late(s) && call_wait > 0) {
        const timespec until = at(now() + call_wait);
        while (!done(s, serial) && s.failed == 0 &&
               pthread_cond_timedwait(&s.done, &s.mutex, &until) == 0) {
        }
    }
    settle(s, lock, doing);
    return done(s, serial);
}

int16_t deliver(const Shared& s, SwapRecord& rec, int64_t* filelastplace) {
    *filelastplace = s.read_place;
    if (s.read_got != 1) return 0;
    rec = s.read_rec;
    return 1;
}

// Whether the program makes this call itself: its directory is where the helper found a local
// file system, and the helper has nothing in hand. A look at where the program is, from the
// kernel's memory; and about once a second one at whether the helper still lives, so that a
// helper gone is a failure even while it has nothing to do.
bool helper_idle(const Shared& s) {
    return s.failed == 0 && s.count == 0 && s.busy == 0 && s.held_back == 0;
}

// settle, for a program whose helper has nothing in hand only about once a second.
void look_at_helper(Shared& s, Lock& lock, const char* doing) {
    if (s.dir_local != 0 && helper_idle(s) && !helper_gone) {
        const int64_t t = now();
        if (t - helper_looked_at < kLookAtHelper) return;
        helper_looked_at = t;
    }
    settle(s, lock, doing);
}

bool every_call_handed_over = false;  // a test's (swap/backend.h)

bool call_here(Shared& s, Lock& lock, const char* doing) {
    if (measuring && done(s, measure_serial)) measuring = false;  // its answer is not wanted
    if (every_call_handed_over) return false;
    if (s.dir_local == 0 || !helper_idle(s) || reading || measuring) return false;
    char here[kLongestPath];
    const ssize_t n = readlink("/proc/self/cwd", here, sizeof here - 1);
    if (n < 0) return false;
    here[n] = 0;
    if (std::strcmp(here, s.dir_name) != 0) return false;
    look_at_helper(s, lock, doing);
    return true;
}

// A call the program makes itself, under the lock: the length it saw is the one last seen.
class CallHere {
public:
    explicit CallHere(Shared& s) : s_(s), seen_(last_known_length()) {
        working_here = true;
        set_written_hook(note_in_job);
    }
    ~CallHere() {
        // Where this call's records went, as the helper notes its own (Swp_written).
        note_written(s_);
        // Only a length this call saw: one from another directory's file is nobody's now.
        if (last_known_length() != seen_) s_.last_length = last_known_length();
        working_here = false;
    }
    CallHere(const CallHere&) = delete;
    CallHere& operator=(const CallHere&) = delete;

private:
    Shared& s_;
    int64_t seen_;
};

void drain_at_exit() {
    Shared* s = shared;
    if (s == nullptr || working_here) return;
    lock_shared(*s);
    const timespec until = at(now() + kExitWait);
    while (s->failed == 0 && s->queued_records != 0 &&
           pthread_cond_timedwait(&s->done, &s->mutex, &until) == 0) {
    }
    pthread_mutex_unlock(&s->mutex);
}

}  // namespace

void queue_record(const char* record, size_t len) {
    last_ticket = 0;
    Shared& s = swap_helper();
    Lock lock(s);
    if (call_here(s, lock, kAppending)) {
        const CallHere call(s);
        const uint64_t ticket = ++tickets;
        if (append_record_unless_locked(record, len, ticket)) {
            s.lock_seen_free = 1;
            last_ticket = ticket;
            return;
        }
        // The lock has a holder: the helper waits for it, and the calls after go to the helper
        // until it has nothing in hand, so that they stay in order.
    }
    if (s.queued_records == kMostQueued) return settle(s, lock, kAppending);
    Slot& slot = s.ring[(s.head + s.count) % kRing];
    slot.ticket = last_ticket = ++tickets;
    slot.len = static_cast<uint8_t>(len);
    std::memcpy(slot.record, record, len);
    ++s.queued_records;
    const uint64_t serial = push(s, kAppend);
    // Queued before a failure is told: a program that carries on (Swp_restart) still sends it.
    settle(s, lock, kAppending);
    await(s, lock, serial, kAppending);
}

int16_t receive_record(const char* statname, SwapRecord& rec, int64_t* filelastplace) {
    Shared& s = swap_helper();
    Lock lock(s);
    look_at_helper(s, lock, kReading);
    // The poll's next record is in memory already: no need to ask the helper. (It has nothing to
    // do now, and starts nothing while the lock is held.)
    if (!reading && s.busy == 0 && s.count == 0 &&
        receive_from_window(s.window, filelastplace, statname, rec, filelastplace)) {
        return 1;
    }
    const char* list = statname != nullptr ? statname : "";
    if (reading) {
        const bool mine = read_reader == filelastplace && read_start == *filelastplace &&
                          read_every == (statname == nullptr) && read_list == list;
        if (mine) {
            if (!await(s, lock, read_serial, kReading)) return 0;
            reading = false;
            return deliver(s, rec, filelastplace);
        }
        // Another reader's, or from a place this reader has left: what it found is read again
        // when it is asked for. Only one read is on its way at a time; where reads are shared
        // (swap/read_window.h), what it brings may serve this reader too.
        if (!done(s, read_serial) && !(reads_shared() && await(s, lock, read_serial, kReading))) {
            return 0;
        }
        reading = false;
        if (reads_shared() &&
            receive_from_window(s.window, filelastplace, statname, rec, filelastplace)) {
            return 1;
        }
    }
    if (call_here(s, lock, kReading)) {
        const CallHere call(s);
        return receive_now(s.window, filelastplace, statname, rec, filelastplace) ? 1 : 0;
    }
    read_list = list;
    read_every = statname == nullptr;
    s.read_reader = reinterpret_cast<uintptr_t>(filelastplace);
    s.read_place = *filelastplace;
    s.read_every = read_every ? 1 : 0;
    const size_t n = std::min(read_list.size(), kLongestList);
    std::memcpy(s.read_list, list, n);
    s.read_list[n] = 0;
    reading = true;
    read_reader = filelastplace;
    read_start = *filelastplace;
    read_serial = push(s, kRead);
    if (!await(s, lock, read_serial, kReading)) return 0;
    reading = false;
    return deliver(s, rec, filelastplace);
}

int64_t measure_file() {
    Shared& s = swap_helper();
    Lock lock(s);
    look_at_helper(s, lock, kReading);
    if (measuring && !done(s, measure_serial)) return s.last_length;
    measuring = false;
    if (call_here(s, lock, kReading)) {
        const CallHere call(s);
        return measure_now();
    }
    measuring = true;
    measure_serial = push(s, kMeasure);
    if (!await(s, lock, measure_serial, kReading)) return s.last_length;
    measuring = false;
    return s.measure_length;
}

void flush_records(std::chrono::milliseconds most) {
    const int64_t until = most.count() < 0 ? INT64_MAX : now() + most.count() * kMs;
    Shared& s = swap_helper();
    {
        // The records held back in the program's own calls are older than any the helper has.
        Lock lock(s);
        while (records_held_back() != 0) {
            {
                const CallHere call(s);
                if (send_waiting_records()) break;
            }
            if (now() >= until) return;
            lock.unlock();
            const timespec pause{0, 50 * kMs};
            nanosleep(&pause, nullptr);
            lock.lock();
        }
        look_at_helper(s, lock, kAppending);
        if (helper_idle(s)) return;
    }
    for (;;) {
        Lock lock(s);
        settle(s, lock, kAppending);
        const uint64_t serial = push(s, kFlush);
        // Behind every record queued; the hang bound is looked at every tenth of a second.
        while (!done(s, serial) && now() < until) {
            const timespec next = at(std::min(until, now() + 100 * kMs));
            while (!done(s, serial) && s.failed == 0 &&
                   pthread_cond_timedwait(&s.done, &s.mutex, &next) == 0) {
            }
            settle(s, lock, kAppending);
        }
        if (!done(s, serial) || s.flush_sent == 1 || now() >= until) return;
        lock.unlock();
        // Held back by a passing error: again in a moment, until it passes or outlasts its bound.
        const timespec pause{0, 50 * kMs};
        nanosleep(&pause, nullptr);
    }
}

namespace {

// Helpers let go by a restart, killed, to be reaped once the kernel lets them end (one stuck in
// a call on a hung share ends when the share answers).
pid_t let_go[16];
size_t let_go_count = 0;

void reap_let_go() {
    for (size_t i = 0; i < let_go_count;) {
        int status;
        if (waitpid(let_go[i], &status, WNOHANG) == let_go[i]) {
            let_go[i] = let_go[--let_go_count];
        } else {
            ++i;
        }
    }
}

}  // namespace

int64_t unanswered_ns() {
    reap_let_go();
    Shared* s = shared;
    if (s == nullptr) return 0;
    Lock lock(*s);
    int64_t wait = oldest_wait(*s);
    if (s->held_back != 0) wait = std::max(wait, now() - s->held_since);
    return wait;
}

void restart_helper() {
    reap_let_go();
    Shared* s = shared;
    if (s == nullptr) return;
    // The records not taken up yet, in their order; one in the helper's hands may have been
    // written, and is not sent again.
    std::vector<Slot> records;
    {
        Lock lock(*s);
        for (size_t i = 0; i < s->count; ++i) {
            const Slot& slot = s->ring[(s->head + i) % kRing];
            if (slot.kind == kAppend) records.push_back(slot);
        }
    }
    kill(helper, SIGKILL);
    int status;
    if (waitpid(helper, &status, WNOHANG) != helper && let_go_count < std::size(let_go)) {
        let_go[let_go_count++] = helper;
    }
    munmap(s, sizeof(Shared));
    shared = nullptr;
    helper = -1;
    reading = measuring = helper_gone = false;
    Shared& fresh = swap_helper();
    Lock lock(fresh);
    for (const Slot& r : records) {
        Slot& slot = fresh.ring[(fresh.head + fresh.count) % kRing];
        slot.len = r.len;
        slot.ticket = r.ticket;
        std::memcpy(slot.record, r.record, r.len);
        ++fresh.queued_records;
        push(fresh, kAppend);
    }
}

void set_call_wait(int64_t ns) { call_wait = ns; }
void hand_every_call_over(bool on) { every_call_handed_over = on; }

uint64_t queued_ticket() {
    // Asked for by a program that will want its records' places: the helper keeps them exact.
    if (Shared* s = shared; s != nullptr && s->exact_places == 0) {
        Lock lock(*s);
        s->exact_places = 1;
        want_exact_places();
    }
    return last_ticket;
}

int16_t record_written(uint64_t ticket, int64_t* end) {
    Shared* s = shared;
    if (s == nullptr || ticket == 0) return ticket == 0 ? -1 : 0;
    Lock lock(*s);
    return s->places.find(ticket, end);
}

bool pending() {
    Shared* s = shared;
    if (s == nullptr) return false;
    Lock lock(*s);
    return s->finished != s->pushed;
}

}  // namespace swap_detail

void Swp_setcallwait(int32_t ms) { swap_detail::set_call_wait(int64_t{ms} * 1'000'000); }
int64_t Swp_unanswered() { return swap_detail::unanswered_ns() / 1'000'000; }
void Swp_restart() { swap_detail::restart_helper(); }
bool Swp_pending() { return swap_detail::pending(); }
