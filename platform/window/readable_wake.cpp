// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/readable_wake.h"

#include <SDL.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

ReadableWake::ReadableWake(uint32_t event_type) : event_type_(event_type) {
    if (pipe2(interrupt_, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then it never wakes anybody
    thread_ = std::thread([this] { run(); });
}

ReadableWake::~ReadableWake() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    armed_.notify_one();
    if (interrupt_[1] >= 0 && write(interrupt_[1], "x", 1) < 0) {
        // Full: the thread has a byte to wake for already.
    }
    if (thread_.joinable()) thread_.join();
    for (const int fd : interrupt_) {
        if (fd >= 0) close(fd);
    }
}

void ReadableWake::arm(int fd) {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (fd == fd_) return;
        fd_ = fd;
    }
    armed_.notify_one();
    if (write(interrupt_[1], "x", 1) < 0) {
        // Full: the thread has a byte to wake for already.
    }
}

void ReadableWake::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        armed_.wait(lock, [this] { return stop_ || fd_ >= 0; });
        if (stop_) return;
        pollfd waited[2] = {{fd_, POLLIN, 0}, {interrupt_[0], POLLIN, 0}};
        lock.unlock();
        const int ready = poll(waited, 2, -1);
        lock.lock();
        if (stop_) return;
        if ((waited[1].revents & POLLIN) != 0) {
            char bytes[64];
            while (read(interrupt_[0], bytes, sizeof bytes) > 0) {
            }
            continue;  // armed anew, or not at all: look again
        }
        if (ready > 0 && waited[0].fd == fd_) {
            fd_ = -1;
            SDL_Event event{};
            event.type = event_type_;
            SDL_PushEvent(&event);
        }
    }
}

}  // namespace platform
