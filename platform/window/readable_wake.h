// SPDX-License-Identifier: GPL-2.0-or-later
// A descriptor turning readable as an SDL event, so that a window asleep in SDL's wait wakes for
// it: a thread of its own waits on the descriptor in poll, costing nothing while it stays quiet,
// and pushes one event once it turns readable.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

class ReadableWake {
public:
    // `event_type`: the SDL event pushed (SDL_RegisterEvents's).
    explicit ReadableWake(uint32_t event_type);
    ~ReadableWake();
    ReadableWake(const ReadableWake&) = delete;
    ReadableWake& operator=(const ReadableWake&) = delete;

    // From now on an event once `fd` turns readable (one, then none until armed again); -1:
    // none. The descriptor is only waited on, never read.
    void arm(int fd);
    bool running() const { return thread_.joinable(); }  // false: it could not start

private:
    void run();

    uint32_t event_type_;
    std::mutex mutex_;
    std::condition_variable armed_;
    int fd_ = -1;
    bool stop_ = false;
    int interrupt_[2] = {-1, -1};  // a byte in it ends the thread's poll: fd_ changed
    std::thread thread_;
};

}  // namespace platform
