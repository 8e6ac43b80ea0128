// SPDX-License-Identifier: GPL-2.0-or-later
// The calls on the file run in a small process of the program's own, not in a thread: a thread
// stuck in a call on a hanging FUSE share that the share's server has already taken cannot be
// ended, not even by SIGKILL, and it keeps its whole program from ending with it; a process
// stuck so keeps only itself. The two share one page of memory: a queue of jobs, the answers,
// one lock.
#include "swap/worker.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "swap/appending.h"
#include "swap/failure.h"
#include "swap/file_memory.h"
#include "swap/read_window.h"
#include "swap/ride_out.h"
#include "swap/swap.h"

namespace swap_detail {
namespace {

constexpr int64_t kMs = 1'000'000;  // in nanoseconds

// Well above what a call costs on a network file system that works (a few milliseconds on
// sshfs), and well below a poll: a share that stops answering costs the loop this once, and
// then nothing while it stays silent.
constexpr int64_t kCallWait = 200 * kMs;

// Records queued; a record beyond these is lost, as on a full disk.
constexpr size_t kMostQueued = 1024;

// Handing a call over and back costs two wake-ups, more than the call itself on a local disk:
// the program first looks for its answer this long before it goes to sleep, and the helper for
// the next call a shorter while (a poll's calls come one right after another). Longer looks cost
// a busy room's many programs more than they save.
constexpr int64_t kAnswerSpin = 150'000;
constexpr int64_t kWorkSpin = 10'000;

// A program that ends gives the records it has queued this long to go out.
constexpr int64_t kExitWait = 500 * kMs;

// A recipient list longer than this (only an operator's follow can have one) is cut.
constexpr size_t kLongestList = 4096;

enum Kind : uint8_t { kAppend, kRead, kMeasure, kFlush };

struct Slot {
    uint64_t serial;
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
    char read_list[kLongestList + 1];
    char read_from[11];
    char read_body[101];
    int64_t measure_length;
    int flush_sent;  // the last flush left nothing waiting
    char reason[1024];
    // What the last read took from the file: the helper fills it, the program takes a poll's
    // next records from it while the helper has nothing to do.
    ReadWindow window;
    alignas(64) unsigned char window_room[ReadWindow::kRoom];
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
void follow_directory(const char* home) {
    static char last[4096];
    char now[4096];
    const ssize_t n = readlink(home, now, sizeof now - 1);
    if (n < 0) return;
    now[n] = 0;
    if (std::strcmp(now, last) == 0) return;
    if (chdir(home) == 0) std::memcpy(last, now, static_cast<size_t>(n) + 1);
}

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
    close_range(3, ~0U, 0);
    set_failing_by_throw(true);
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
        const void* reader = reinterpret_cast<const void*>(s.read_reader);
        int64_t place = s.read_place;
        if (job.kind == kRead) list = s.read_list;
        pthread_mutex_unlock(&s.mutex);

        int16_t got = 0;
        char from[11] = {}, body[101] = {};
        int64_t length = 0;
        bool failed = false;
        follow_directory(home);
        RideOut::set_bound(std::chrono::milliseconds(bound));
        try {
            switch (job.kind) {
                case kAppend:
                    append_record(job.record, job.len);
                    break;
                case kRead:
                    got = receive_now(s.window, reader, from, list.c_str(), body, &place);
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

        pthread_mutex_lock(&s.mutex);
        switch (job.kind) {
            case kAppend:
                --s.queued_records;
                break;
            case kRead:
                s.read_place = place;
                s.read_got = got;
                std::memcpy(s.read_from, from, sizeof from);
                std::memcpy(s.read_body, body, sizeof body);
                break;
            case kMeasure:
                s.measure_length = length;
                break;
            case kFlush:
                s.flush_sent = got;
                break;
        }
        s.last_length = last;
        s.busy = 0;
        if (failed) {
            std::snprintf(s.reason, sizeof s.reason, "%s", Swp_reason());
            s.failed = 1;
        }
        store(s.finished, job.serial);
        pthread_cond_broadcast(&s.done);
        // Nothing more is done after a failure: the program ends at its next call.
        while (failed) pthread_cond_wait(&s.work, &s.mutex);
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
bool measuring = false;
uint64_t measure_serial = 0;

// A child of the program (a test's) starts a helper of its own at its first call.
void after_fork_in_child() {
    shared = nullptr;
    helper = -1;
    reading = measuring = false;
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

class Lock {
public:
    explicit Lock(Shared& s) : s_(s) { pthread_mutex_lock(&s_.mutex); }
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
        pthread_mutex_lock(&s_.mutex);
        held_ = true;
    }

private:
    Shared& s_;
    bool held_ = true;
};

bool done(const Shared& s, uint64_t serial) { return s.finished >= serial; }

// The helper has been in one call longer than a call waits for it.
bool late(const Shared& s) { return s.busy != 0 && now() - s.busy_since >= kCallWait; }

// Ends the program, on its own side, for a failure the helper met, a share that has not answered
// for the whole ride-out bound, or a helper that is gone.
void settle(Shared& s, Lock& lock, const char* doing) {
    if (s.failed != 0) {
        set_reason(s.reason);
        lock.unlock();
        Swp_wrong();
    }
    const int64_t bound = RideOut::bound().count();
    if (s.busy != 0 && now() - s.busy_since >= bound * kMs) {
        lock.unlock();
        char why[96];
        std::snprintf(why, sizeof why, "the file system has not answered for %g seconds",
                      static_cast<double>(bound) / 1000.0);
        fail(doing, why);
    }
    int status;
    if (waitpid(helper, &status, WNOHANG) == helper) {
        lock.unlock();
        fail(doing, "the process that reads and writes it for the program has ended");
    }
}

uint64_t push(Shared& s, Kind kind) {
    Slot& slot = s.ring[(s.head + s.count) % kRing];
    slot.kind = kind;
    slot.serial = s.pushed + 1;
    ++s.count;
    s.bound_ms = RideOut::bound().count();
    store(s.pushed, slot.serial);
    pthread_cond_signal(&s.work);
    return slot.serial;
}

// Waits for the job as long as a call waits, unless the helper is already late: true when done.
bool await(Shared& s, Lock& lock, uint64_t serial, const char* doing) {
    if (!done(s, serial) && !late(s)) {
        lock.unlock();
        spin_for(kAnswerSpin, [&s, serial] { return load(s.finished) >= serial; });
        lock.lock();
    }
    if (!done(s, serial) && !late(s)) {
        const timespec until = at(now() + kCallWait);
        while (!done(s, serial) && s.failed == 0 &&
               pthread_cond_timedwait(&s.done, &s.mutex, &until) == 0) {
        }
    }
    settle(s, lock, doing);
    return done(s, serial);
}

int16_t deliver(const Shared& s, char* fromname, char* message, int64_t* filelastplace) {
    *filelastplace = s.read_place;
    if (s.read_got != 1) return 0;
    std::memcpy(fromname, s.read_from, std::strlen(s.read_from) + 1);
    std::memcpy(message, s.read_body, std::strlen(s.read_body) + 1);
    return 1;
}

void drain_at_exit() {
    Shared* s = shared;
    if (s == nullptr) return;
    pthread_mutex_lock(&s->mutex);
    const timespec until = at(now() + kExitWait);
    while (s->failed == 0 && s->queued_records != 0 &&
           pthread_cond_timedwait(&s->done, &s->mutex, &until) == 0) {
    }
    pthread_mutex_unlock(&s->mutex);
}

}  // namespace

void queue_record(const char* record, size_t len) {
    Shared& s = swap_helper();
    Lock lock(s);
    settle(s, lock, kAppending);
    if (s.queued_records == kMostQueued) return;
    Slot& slot = s.ring[(s.head + s.count) % kRing];
    slot.len = static_cast<uint8_t>(len);
    std::memcpy(slot.record, record, len);
    ++s.queued_records;
    await(s, lock, push(s, kAppend), kAppending);
}

int16_t receive_record(char* fromname, const char* statname, char* message,
                       int64_t* filelastplace) {
    Shared& s = swap_helper();
    Lock lock(s);
    settle(s, lock, kReading);
    // The poll's next record is in memory already: no need to ask the helper. (It has nothing to
    // do now, and starts nothing while the lock is held.)
    if (!reading && s.busy == 0 && s.count == 0 &&
        receive_from_window(s.window, filelastplace, fromname, statname, message, filelastplace)) {
        return 1;
    }
    if (reading) {
        const bool mine =
            read_reader == filelastplace && read_start == *filelastplace && read_list == statname;
        if (mine) {
            if (!await(s, lock, read_serial, kReading)) return 0;
            reading = false;
            return deliver(s, fromname, message, filelastplace);
        }
        // Another reader's, or from a place this reader has left: what it found is read again
        // when it is asked for. Only one read is on its way at a time; where reads are shared
        // (swap/read_window.h), what it brings may serve this reader too.
        if (!done(s, read_serial) && !(reads_shared() && await(s, lock, read_serial, kReading))) {
            return 0;
        }
        reading = false;
        if (reads_shared() && receive_from_window(s.window, filelastplace, fromname, statname,
                                                  message, filelastplace)) {
            return 1;
        }
    }
    read_list = statname;
    s.read_reader = reinterpret_cast<uintptr_t>(filelastplace);
    s.read_place = *filelastplace;
    const size_t n = std::min(read_list.size(), kLongestList);
    std::memcpy(s.read_list, statname, n);
    s.read_list[n] = 0;
    reading = true;
    read_reader = filelastplace;
    read_start = *filelastplace;
    read_serial = push(s, kRead);
    if (!await(s, lock, read_serial, kReading)) return 0;
    reading = false;
    return deliver(s, fromname, message, filelastplace);
}

int64_t measure_file() {
    Shared& s = swap_helper();
    Lock lock(s);
    settle(s, lock, kReading);
    if (measuring && !done(s, measure_serial)) return s.last_length;
    measuring = true;
    measure_serial = push(s, kMeasure);
    if (!await(s, lock, measure_serial, kReading)) return s.last_length;
    measuring = false;
    return s.measure_length;
}

void flush_records(std::chrono::milliseconds most) {
    const int64_t until = most.count() < 0 ? INT64_MAX : now() + most.count() * kMs;
    Shared& s = swap_helper();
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

}  // namespace swap_detail
