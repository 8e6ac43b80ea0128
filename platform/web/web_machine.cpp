// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/web/web_machine.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "platform/frame_scaling.h"
#include "platform/pc/palette.h"
#include "platform/web/page_calls.h"

namespace platform {
namespace {

using std::chrono::steady_clock;

// Milliseconds to wait to reach `deadline`, rounded up so that a wake-up is never early.
int milliseconds_until(steady_clock::time_point deadline) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(ms.count(), 0, INT_MAX));
}

}  // namespace

WebMachine::WebMachine() { kalvor_page_palette(kPalette.data()); }

void WebMachine::present_if_changed() {
    if (closed_ || (shown_once_ && frame_.generation() == shown_generation_)) return;
    // Only the rows that changed: a blinking cursor then costs a few rows, not the canvas.
    RowSpan rows{0, kFrameHeight - 1};
    if (shown_once_) rows = changed_rows(shown_pixels_.data(), frame_.pixels());
    if (rows.first <= rows.last) {
        kalvor_page_present(frame_.pixels(), rows.first, rows.last);
        std::copy(frame_.pixels(), frame_.pixels() + shown_pixels_.size(), shown_pixels_.begin());
    }
    shown_generation_ = frame_.generation();
    shown_once_ = true;
}

bool WebMachine::key_waiting() {
    typed_ahead_.feed(keyboard_);
    return keyboard_.waiting();
}

int WebMachine::read_key() {
    for (;;) {
        typed_ahead_.feed(keyboard_);
        if (keyboard_.waiting()) return keyboard_.read();
        if (closed_) return 27;  // the page is done: Esc, the key that leaves
        present_if_changed();
        kalvor_page_wait(-1);
    }
}

void WebMachine::sound(int hertz) { kalvor_page_sound(std::max(0, hertz)); }
void WebMachine::nosound() { kalvor_page_sound(0); }

void WebMachine::idle_until(int32_t tick) {
    present_if_changed();
    const int ms = milliseconds_until(clock_.time_of_tick(tick));
    if (ms > 0) kalvor_page_wait(ms);
}

void WebMachine::sleep_seconds(int seconds) {
    // Keys and records wake the page; the sleep goes on to its end all the same.
    const auto deadline = steady_clock::now() + std::chrono::seconds(std::max(0, seconds));
    for (;;) {
        present_if_changed();
        const int ms = milliseconds_until(deadline);
        if (ms == 0) return;
        kalvor_page_wait(ms);
    }
}

void WebMachine::close() {
    present_if_changed();
    nosound();
    closed_ = true;
}

bool WebMachine::key_down(const DomKey& key) {
    if (closed_) return false;
    const std::optional<PcKeystroke> k = keystroke_for_dom_key(key);
    if (k) typed_ahead_.key(keyboard_, *k);
    return k.has_value();
}

bool WebMachine::text_typed(int deleted, std::string_view text) {
    if (closed_) return false;
    const std::vector<PcKeystroke> keystrokes = keystrokes_for_text(deleted, text);
    typed_ahead_.text(keyboard_, keystrokes);
    return !keystrokes.empty();
}

bool WebMachine::pad_button(std::string_view name) {
    if (closed_) return false;
    const std::optional<PcKeystroke> k = keystroke_for_pad_button(name);
    if (k) typed_ahead_.text(keyboard_, {*k});
    return k.has_value();
}

}  // namespace platform
