// SPDX-License-Identifier: GPL-2.0-or-later
// The player's real machine: the frame in an SDL2 window, SDL's keys as PC keystrokes, the PC
// speaker as SDL audio, and the tick clock. The game sees only platform::PlayerMachine.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/frame_scaling.h"
#include "platform/pc/clock.h"
#include "platform/pc/frame.h"
#include "platform/player_machine.h"
#include "platform/window/readable_wake.h"
#include "platform/window/sdl_keys.h"
#include "platform/window/speaker_timeline.h"

struct SDL_Surface;
struct SDL_Window;
union SDL_Event;

namespace platform {

class SdlMachine final : public PlayerMachine {
public:
    // Opens the window (and the sound, where there is an audio device). Null when no window can
    // be opened, with SDL's reason in `error`.
    static std::unique_ptr<SdlMachine> open(std::string& error);
    ~SdlMachine() override;
    SdlMachine(const SdlMachine&) = delete;
    SdlMachine& operator=(const SdlMachine&) = delete;

    int32_t ticks() override { return clock_.ticks(); }
    Frame& frame() override { return frame_; }
    bool key_waiting() override;
    int read_key() override;
    void sound(int hertz) override;
    void nosound() override;
    void idle_until(int32_t tick) override;
    void sleep_seconds(int seconds) override;
    void close() override;
    bool wake_on_readable(int (*descriptor)()) override;
    // Muted, the speaker stays silent; the game plays its tunes as ever.
    void set_muted(bool muted);

private:
    SdlMachine() = default;
    bool open_window(std::string& error);
    void open_sound();
    // Opens the device for a run of sound that begins at `run_began`, and starts it.
    bool open_audio_device(std::chrono::steady_clock::time_point run_began);
    void change_sound(int hertz, std::chrono::steady_clock::time_point when);
    void release_silent_sound();  // lets the device go after a while of silence

    void handle(const SDL_Event& event);
    void obey(WindowCommand command);
    bool handle_waiting_events();  // true when there was one
    // Waits for events until `deadline`, handling them; with `until_event`, returns after the
    // first one.
    void wait_until(std::chrono::steady_clock::time_point deadline, bool until_event);
    void present_if_changed();
    bool scale_into(SDL_Surface* surface, RowSpan rows, WindowArea& changed);
    WindowArea convert_whole_frame(SDL_Surface* surface, const FramePlacement& place);
    [[noreturn]] void window_closed();
    static void audio_callback(void* self, uint8_t* stream, int bytes);

    TickClock clock_;
    Frame frame_;
    PcKeyboard keyboard_;
    KeyTranslator translator_{keyboard_};

    SDL_Window* window_ = nullptr;
    bool sdl_started_ = false;
    uint64_t shown_generation_ = 0;
    bool redraw_ = true;  // the window needs the frame whatever its generation
    std::vector<uint8_t> shown_pixels_ = std::vector<uint8_t>(kFrameWidth * kFrameHeight);
    std::vector<uint32_t> scaled_;  // the frame at the window's factor, before conversion

    bool sound_found_ = false;   // a driver opened a device (it may be let go meanwhile)
    uint32_t audio_device_ = 0;  // 0: none open
    bool muted_ = false;
    bool sounding_ = false;  // the game's last word was a note
    int sample_rate_ = 1;
    std::chrono::steady_clock::time_point run_began_{};
    std::chrono::steady_clock::time_point silent_since_{};
    bool keep_device_ = false;       // never let go
    SpeakerTimeline speaker_{1, 0};  // touched by the audio thread under SDL's audio lock
    std::unique_ptr<ReadableWake> readable_wake_;  // for wake_on_readable
};

}  // namespace platform
