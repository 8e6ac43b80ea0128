// SPDX-License-Identifier: GPL-2.0-or-later
// The player's machine in a web page: the frame in a <canvas>, keyboard events as PC keystrokes,
// the PC speaker as a WebAudio square wave, the page's monotonic clock. The game sees only
// platform::PlayerMachine; the page (page/page.js) does the browser's part.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pc/clock.h"
#include "platform/pc/frame.h"
#include "platform/pc/keyboard.h"
#include "platform/player_machine.h"
#include "platform/web/web_keys.h"
#include "platform/web/web_text.h"

namespace platform {

class WebMachine final : public PlayerMachine {
public:
    WebMachine();
    WebMachine(const WebMachine&) = delete;
    WebMachine& operator=(const WebMachine&) = delete;

    int32_t ticks() override { return clock_.ticks(); }
    Frame& frame() override { return frame_; }
    bool key_waiting() override;
    int read_key() override;
    void sound(int hertz) override;
    void nosound() override;
    void idle_until(int32_t tick) override;
    void sleep_seconds(int seconds) override;
    void close() override;

    // A keydown event from the page; true when it became a keystroke (the page then keeps the
    // key from the browser).
    bool key_down(const DomKey& key);
    // An edit of the page's text field (web_text.h), and a keypad button; true when a keystroke
    // came of it.
    bool text_typed(int deleted, std::string_view text);
    bool pad_button(std::string_view name);
    void present_if_changed();

private:
    TickClock clock_;
    Frame frame_;
    PcKeyboard keyboard_;
    TypedAhead typed_ahead_;
    uint64_t shown_generation_ = 0;
    bool shown_once_ = false;
    bool closed_ = false;
    std::vector<uint8_t> shown_pixels_ = std::vector<uint8_t>(kFrameWidth * kFrameHeight);
};

}  // namespace platform
