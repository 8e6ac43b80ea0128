// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/worker.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <pthread.h>
#include <signal.h>

#include "swap/appending.h"
#include "swap/failure.h"
#include "swap/file_memory.h"
#include "swap/ride_out.h"
#include "swap/swap.h"

namespace swap_detail {
namespace {

using Clock = std::chrono::steady_clock;

// Well above what a call costs on a network file system that works (a few milliseconds on
// sshfs), and well below a poll: a share that stops answering costs the loop this once, and
// then nothing while it stays silent.
std::chrono::milliseconds the_call_wait{200};

// Records queued for the thread; a record beyond these is lost, as on a full disk.
constexpr size_t kMostQueued = 1024;

// Handing a call to the thread and back costs two wake-ups, more than the call itself on a local
// disk: each side first looks for the other this long before it goes to sleep. A poll's calls
// come one right after another, so most of them find the thread awake.
constexpr std::chrono::microseconds kSpin{50};

// How long the descriptor of a poll's records stays open after the last of them.
constexpr std::chrono::milliseconds kKeepDescriptor{20};

// A program that ends gives the records it has queued this long to go out.
constexpr std::chrono::milliseconds kExitWait{500};

enum class Kind : uint8_t { kAppend, kRead, kMeasure, kFlush };

struct Job {
    explicit Job(Kind k) : kind(k) {}
    const Kind kind;
    std::atomic<bool> done{false};  // set under the lock; looked at without it while spinning
    // kAppend: the record.
    size_t len = 0;
    char record[125] = {};
    // kRead: whose read it is (the reader's position variable), its list and where it started;
    // when done, where the reader goes on and what it found. kFlush: got is 1 when nothing waits.
    const int64_t* reader = nullptr;
    std::string list;
    int64_t start = 0;
    int64_t place = 0;
    int16_t got = 0;
    char from[11] = {};
    char body[101] = {};
    // kMeasure.
    int64_t length = 0;
};

struct SwapThread {
    std::atomic<uint64_t> pushed{0};  // jobs queued so far
    std::mutex mutex;
    std::condition_variable work;  // a job was queued
    std::condition_variable done;  // a job was done
    std::deque<std::shared_ptr<Job>> queue;
    size_t queued_records = 0;
    bool failed = false;  // the thread met a swap-file failure; its sentence is Swp_reason()
    bool busy = false;
    Clock::time_point busy_since;
    std::shared_ptr<Job> read;     // the read last asked for, until its reader collects it
    std::shared_ptr<Job> measure;  // a measure that did not come back in time
    int64_t last_length = -1;      // the length last seen of the file, -1 before any
};

// Never freed: a program may end while the thread is stuck in a call on a hanging share, and the
// thread must find its state still there until the end takes it too.
SwapThread* the_thread = nullptr;
// One a fork left behind in the child, where its thread does not run; kept, not leaked.
SwapThread* left_by_fork = nullptr;

void run(Job& job) {
    switch (job.kind) {
        case Kind::kAppend: append_record(job.record, job.len); break;
        case Kind::kRead: job.got = receive_now(job.reader, job.from, job.list.c_str(), job.body, &job.place);
            break;
        case Kind::kMeasure: job.length = measure_now(); break;
        case Kind::kFlush: job.got = send_waiting_records() ? 1 : 0; break;
    }
}

void pause_a_moment() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits up to kSpin without the lock for test() to hold; whether it did.
template <typename Test>
bool spin_for(Test test) {
    const auto until = Clock::now() + kSpin;
    do {
        if (test()) return true;
        pause_a_moment();
    } while (Clock::now() < until);
    return test();
}

void serve(SwapThread* t) {
    set_failing_by_throw(true);
    std::unique_lock lock(t->mutex);
    uint64_t seen = 0;
    for (;;) {
        if (t->queue.empty()) {
            seen = t->pushed.load();
            lock.unlock();
            spin_for([t, seen] { return t->pushed.load() != seen; });
            lock.lock();
        }
        // The poll's records went out through one descriptor: it is let go once the program
        // has sent nothing for a moment. A close can hang like any call on the file.
        if (t->queue.empty() && keeps_descriptor() &&
            !t->work.wait_for(lock, kKeepDescriptor, [t] { return !t->queue.empty(); })) {
            t->busy = true;
            t->busy_since = Clock::now();
            lock.unlock();
            close_kept_descriptor();
            lock.lock();
            t->busy = false;
        }
        t->work.wait(lock, [t] { return !t->queue.empty(); });
        const std::shared_ptr<Job> job = t->queue.front();
        t->queue.pop_front();
        t->busy = true;
        t->busy_since = Clock::now();
        lock.unlock();
        bool failed = false;
        try {
            run(*job);
        } catch (const FailureOnWorker&) {
            failed = true;
        }
        const int64_t length = last_known_length();
        lock.lock();
        if (job->kind == Kind::kAppend) --t->queued_records;
        t->last_length = length;
        t->busy = false;
        job->done = true;
        t->failed = failed;
        t->done.notify_all();
        // Nothing more is done: the program ends at its next call. The thread stays, parked,
        // rather than ending while the program's exit looks at its threads.
        while (failed) t->work.wait(lock);
    }
}

void before_fork() {
    if (the_thread != nullptr) the_thread->mutex.lock();
}
void after_fork_in_parent() {
    if (the_thread != nullptr) the_thread->mutex.unlock();
}
// The child has no swap thread: it starts one of its own at its first call.
void after_fork_in_child() {
    if (the_thread != nullptr) left_by_fork = the_thread;
    the_thread = nullptr;
    close_kept_descriptor();  // the child's records open the file for themselves
}

void drain_at_exit();

SwapThread& swap_thread() {
    if (the_thread != nullptr) return *the_thread;
    static bool registered = false;
    if (!registered) {
        registered = true;
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
        std::atexit(drain_at_exit);
    }
    auto* t = new SwapThread;
    // Signals are the program's loop's to take: the thread blocks them all, so that none is
    // handled where the loop would not see it, nor cuts a call on the file short.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread(serve, t).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    the_thread = t;
    return *t;
}

using Lock = std::unique_lock<std::mutex>;

// The thread has been in one call longer than a call waits for it.
bool late(const SwapThread& t) { return t.busy && Clock::now() - t.busy_since >= the_call_wait; }

// Ends the program, on its own thread, for a failure the swap thread met or for a share that has
// not answered for the whole ride-out bound.
void settle(SwapThread& t, Lock& lock, const char* doing) {
    if (t.failed) {
        lock.unlock();
        Swp_wrong();
    }
    const auto bound = RideOut::bound();
    if (t.busy && Clock::now() - t.busy_since >= bound) {
        lock.unlock();
        char why[96];
        std::snprintf(why, sizeof why, "the file system has not answered for %g seconds",
                      static_cast<double>(bound.count()) / 1000.0);
        fail(doing, why);
    }
}

void push(SwapThread& t, const std::shared_ptr<Job>& job) {
    t.queue.push_back(job);
    t.pushed.fetch_add(1);
    t.work.notify_one();
}

// Waits for the job as long as a call waits, unless the thread is already late: true when done.
bool await(SwapThread& t, Lock& lock, const Job& job, const char* doing) {
    if (!job.done && !late(t)) {
        lock.unlock();
        spin_for([&job] { return job.done.load(); });
        lock.lock();
    }
    if (!job.done && !late(t)) {
        t.done.wait_until(lock, Clock::now() + the_call_wait,
                          [&] { return job.done || t.failed; });
    }
    settle(t, lock, doing);
    return job.done;
}

int16_t deliver(const Job& read, char* fromname, char* message, int64_t* filelastplace) {
    *filelastplace = read.place;
    if (read.got != 1) return 0;
    std::memcpy(fromname, read.from, std::strlen(read.from) + 1);
    std::memcpy(message, read.body, std::strlen(read.body) + 1);
    return 1;
}

void drain_at_exit() {
    SwapThread* t = the_thread;
    if (t == nullptr) return;
    Lock lock(t->mutex);
    const auto until = Clock::now() + kExitWait;
    t->done.wait_until(lock, until, [t] { return t->failed || (t->queued_records == 0 && !t->busy); });
}

}  // namespace

std::chrono::milliseconds call_wait() { return the_call_wait; }
void set_call_wait(std::chrono::milliseconds wait) { the_call_wait = wait; }

void queue_record(const char* record, size_t len) {
    SwapThread& t = swap_thread();
    Lock lock(t.mutex);
    settle(t, lock, kAppending);
    if (t.queued_records == kMostQueued) return;
    auto job = std::make_shared<Job>(Kind::kAppend);
    job->len = len;
    std::memcpy(job->record, record, len);
    ++t.queued_records;
    push(t, job);
    await(t, lock, *job, kAppending);
}

int16_t receive_record(char* fromname, const char* statname, char* message,
                       int64_t* filelastplace) {
    SwapThread& t = swap_thread();
    Lock lock(t.mutex);
    settle(t, lock, kReading);
    // The poll's next record is in memory already: no need to hand it to the thread. (Nothing
    // runs there now, and nothing starts while the lock is held.)
    if (!t.busy && t.queue.empty() && !t.read &&
        receive_from_window(filelastplace, fromname, statname, message, filelastplace)) {
        return 1;
    }
    if (t.read) {
        const std::shared_ptr<Job> read = t.read;
        const bool mine = read->reader == filelastplace && read->start == *filelastplace &&
                          read->list == statname;
        if (mine) {
            if (!await(t, lock, *read, kReading)) return 0;
            t.read.reset();
            return deliver(*read, fromname, message, filelastplace);
        }
        // Another reader's, or from a place this reader has left: what it found is read again
        // when it is asked for. Only one read is on its way at a time.
        if (!read->done) return 0;
        t.read.reset();
    }
    auto job = std::make_shared<Job>(Kind::kRead);
    job->reader = filelastplace;
    job->list = statname;
    job->start = job->place = *filelastplace;
    t.read = job;
    push(t, job);
    if (!await(t, lock, *job, kReading)) return 0;
    t.read.reset();
    return deliver(*job, fromname, message, filelastplace);
}

int64_t measure_file() {
    SwapThread& t = swap_thread();
    Lock lock(t.mutex);
    settle(t, lock, kReading);
    if (t.measure && !t.measure->done) return t.last_length;
    auto job = std::make_shared<Job>(Kind::kMeasure);
    t.measure = job;
    push(t, job);
    if (!await(t, lock, *job, kReading)) return t.last_length;
    t.measure.reset();
    return job->length;
}

void flush_records(std::chrono::milliseconds most) {
    const auto until = most.count() < 0 ? Clock::time_point::max() : Clock::now() + most;
    SwapThread& t = swap_thread();
    for (;;) {
        Lock lock(t.mutex);
        settle(t, lock, kAppending);
        auto job = std::make_shared<Job>(Kind::kFlush);
        push(t, job);
        // Behind every record queued; the hang bound is looked at every tenth of a second.
        while (!job->done && Clock::now() < until) {
            t.done.wait_until(lock, std::min(until, Clock::now() + std::chrono::milliseconds(100)),
                              [&] { return job->done || t.failed; });
            settle(t, lock, kAppending);
        }
        if (!job->done || job->got == 1 || Clock::now() >= until) return;
        lock.unlock();
        // Held back by a passing error: again in a moment, until it passes or outlasts its bound.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace swap_detail
