// SPDX-License-Identifier: GPL-2.0-or-later
// The window's wake for a descriptor: one SDL event once it turns readable while armed, none
// while it is not armed or stays quiet.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "platform/window/readable_wake.h"

namespace {

class ReadableWakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        type = SDL_RegisterEvents(1);
        ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    }
    void TearDown() override {
        close(fds[0]);
        close(fds[1]);
        SDL_Quit();
    }
    // Whether our event comes within `ms` milliseconds.
    bool woken(int ms) {
        SDL_Event event;
        while (SDL_WaitEventTimeout(&event, ms) != 0) {
            if (event.type == type) return true;
        }
        return false;
    }
    void make_readable() { ASSERT_EQ(write(fds[1], "x", 1), 1); }

    uint32_t type = 0;
    int fds[2] = {-1, -1};
};

TEST_F(ReadableWakeTest, OneEventOnceArmedAndReadableNoneOtherwise) {
    platform::ReadableWake wake(type);
    ASSERT_TRUE(wake.running());
    wake.arm(fds[0]);
    EXPECT_FALSE(woken(50));  // quiet
    make_readable();
    EXPECT_TRUE(woken(2000));
    EXPECT_FALSE(woken(50));  // one event, then disarmed though still readable
    wake.arm(fds[0]);
    EXPECT_TRUE(woken(2000));  // armed again while readable: at once
    char byte;
    ASSERT_EQ(read(fds[0], &byte, 1), 1);
    wake.arm(-1);
    make_readable();
    EXPECT_FALSE(woken(50));  // not armed
}

TEST_F(ReadableWakeTest, StopsWhileWaiting) {
    auto wake = std::make_unique<platform::ReadableWake>(type);
    wake->arm(fds[0]);
    wake.reset();  // joins a thread blocked in poll
    make_readable();
    EXPECT_FALSE(woken(50));
}

}  // namespace
