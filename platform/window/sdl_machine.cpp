// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/sdl_machine.h"

#include <SDL.h>

#include <signal.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>

#include "platform/frame_scaling.h"
#include "platform/window/window_icon.h"

namespace platform {
namespace {

using std::chrono::steady_clock;

// Events the game has no use for: ignoring them keeps a moving mouse from waking the loop.
constexpr uint32_t kIgnoredEvents[] = {
    SDL_KEYUP,      SDL_TEXTEDITING, SDL_MOUSEMOTION,  SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP,
    SDL_MOUSEWHEEL, SDL_FINGERDOWN,  SDL_FINGERUP,     SDL_FINGERMOTION,    SDL_DROPFILE,
    SDL_DROPTEXT,   SDL_DROPBEGIN,   SDL_DROPCOMPLETE,
};

constexpr int kSampleRate = 44100;
// An open device's audio thread wakes for every buffer, silent or not: after this much silence
// the device is let go, and opened again for the next note.
constexpr auto kReleaseAfterSilence = std::chrono::seconds(1);

// Milliseconds to wait to reach `deadline`, rounded up so that a wake-up is never early.
int milliseconds_until(steady_clock::time_point deadline) {
    const auto left = deadline - steady_clock::now();
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
}

bool is_one_of(const char* name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), std::string_view(name)) != names.end();
}

// Starts SDL's video on a driver that shows a window to a person. Left to itself, SDL falls
// back on its invisible "offscreen" driver where there is no display; a window nobody sees is
// no window. SDL_VIDEODRIVER, when set, is obeyed as it is.
bool start_video(std::string& error) {
    if (SDL_getenv("SDL_VIDEODRIVER") != nullptr) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        error = SDL_GetError();
        return false;
    }
    std::string reasons;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (is_one_of(name, {"offscreen", "dummy", "evdev"})) continue;
        // Looking for a Wayland compositor that was never started prints complaints of its own.
        if (std::strcmp(name, "wayland") == 0 && SDL_getenv("WAYLAND_DISPLAY") == nullptr) continue;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        reasons += (reasons.empty() ? "" : "; ") + std::string(SDL_GetError());
    }
    error = reasons.empty() ? "no video driver" : reasons;
    return false;
}

// ALSA's library prints a page of complaints when asked for a card that is not there, also
// when sndio asks it.
bool sound_card_present() {
    std::ifstream cards("/proc/asound/cards");
    std::string first;
    return std::getline(cards, first) && first.find("no soundcards") == std::string::npos;
}

// A hang-up (the terminal the program was started from went away) ends the program as SIGTERM
// does: SDL turns SIGTERM into a quit event, which ends it as closing the window does. Left alone
// where the program was started with hang-ups ignored (nohup).
void on_hang_up(int) { std::raise(SIGTERM); }

void end_on_hang_up() {
    struct sigaction old {};
    if (sigaction(SIGHUP, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = on_hang_up;
    sigemptyset(&action.sa_mask);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

std::unique_ptr<SdlMachine> SdlMachine::open(std::string& error) {
    std::unique_ptr<SdlMachine> machine(new SdlMachine());
    if (!machine->open_window(error)) return nullptr;
    machine->open_sound();
    return machine;
}

bool SdlMachine::open_window(std::string& error) {
    // A game left open for hours must not keep the screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_Init(0) != 0 || !start_video(error)) {
        if (error.empty()) error = SDL_GetError();
        SDL_Quit();
        return false;
    }
    sdl_started_ = true;
    end_on_hang_up();
    // On X11, the window system's own framebuffer: SDL would otherwise draw the window surface
    // through OpenGL, which on a software renderer costs a thread pool and a hundred megabytes.
    // Wayland and KMSDRM have no such framebuffer and keep SDL's choice.
    if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    SDL_Rect usable{0, 0, kFrameWidth, kFrameHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, kFrameWidth, kFrameHeight};
    const int factor = first_window_factor(usable.w, usable.h);
    window_ = SDL_CreateWindow("Kalvor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               kFrameWidth * factor, kFrameHeight * factor, SDL_WINDOW_RESIZABLE);
    if (window_ == nullptr || SDL_GetWindowSurface(window_) == nullptr) {
        error = SDL_GetError();
        close();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, kFrameWidth, kFrameHeight);
    // SDL only reads the pixels, which stay in the table.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<uint32_t*>(kWindowIcon), kWindowIconSize, kWindowIconSize, 32,
        kWindowIconSize * 4, SDL_PIXELFORMAT_ARGB8888);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window_, icon);
        SDL_FreeSurface(icon);
    }
    for (uint32_t type : kIgnoredEvents) SDL_EventState(type, SDL_IGNORE);
    SDL_StartTextInput();
    present_if_changed();
    return true;
}

void SdlMachine::open_sound() {
    // No audio device is no error: the speaker is then silent. SDL_AUDIODRIVER, when set, is
    // obeyed as it is; otherwise every driver that can reach a speaker is tried in SDL's order.
    if (SDL_getenv("SDL_AUDIODRIVER") != nullptr) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            sound_found_ = open_audio_device(steady_clock::now());
            if (!sound_found_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        return;
    }
    const bool card = sound_card_present();
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        const char* name = SDL_GetAudioDriver(i);
        if (is_one_of(name, {"disk", "dummy"}) || (!card && is_one_of(name, {"alsa", "sndio"}))) {
            continue;
        }
        SDL_SetHint(SDL_HINT_AUDIODRIVER, name);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) continue;
        sound_found_ = open_audio_device(steady_clock::now());
        if (sound_found_) return;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

bool SdlMachine::open_audio_device(steady_clock::time_point run_began) {
    SDL_AudioSpec want{};
    want.freq = kSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;  // about 12 ms, short against a tune's 2-tick tones
    want.callback = &SdlMachine::audio_callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    audio_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio_device_ == 0) return false;
    // The callback does not run before the device is unpaused.
    speaker_ = SpeakerTimeline(have.freq, have.samples);
    // The disk driver (a recording, for tests) would start its file afresh if opened again.
    const char* driver = SDL_GetCurrentAudioDriver();
    keep_device_ = driver != nullptr && std::strcmp(driver, "disk") == 0;
    sample_rate_ = have.freq;
    run_began_ = run_began;
    silent_since_ = run_began;
    SDL_PauseAudioDevice(audio_device_, 0);
    return true;
}

void SdlMachine::audio_callback(void* self, uint8_t* stream, int bytes) {
    auto* machine = static_cast<SdlMachine*>(self);
    machine->speaker_.fill(reinterpret_cast<int16_t*>(stream), bytes / 2);
}

void SdlMachine::change_sound(int hertz, steady_clock::time_point when) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when - run_began_);
    const int64_t at = since.count() / 1000 * sample_rate_ / 1'000'000;
    SDL_LockAudioDevice(audio_device_);
    speaker_.change(hertz, at);
    SDL_UnlockAudioDevice(audio_device_);
}

void SdlMachine::release_silent_sound() {
    if (audio_device_ == 0 || keep_device_ || sounding_ ||
        steady_clock::now() - silent_since_ < kReleaseAfterSilence) {
        return;
    }
    SDL_LockAudioDevice(audio_device_);
    const bool silent = speaker_.silent();
    SDL_UnlockAudioDevice(audio_device_);
    if (!silent) return;
    SDL_CloseAudioDevice(audio_device_);
    audio_device_ = 0;
}

SdlMachine::~SdlMachine() { close(); }

void SdlMachine::close() {
    readable_wake_.reset();  // its thread pushes SDL's events
    if (audio_device_ != 0) {
        SDL_CloseAudioDevice(audio_device_);
        audio_device_ = 0;
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (sdl_started_) {
        SDL_Quit();
        sdl_started_ = false;
    }
}

void SdlMachine::window_closed() {
    // The game catches it and leaves as Esc at the name entry does, closing the window itself.
    throw WindowClosed{};
}

void SdlMachine::sound(int hertz) {
    if (hertz <= 0) {
        nosound();
        return;
    }
    if (!sound_found_ || muted_) return;
    // The note is the game's from this moment: a device opened for it plays it whole, and the
    // tune as a whole later by the time the opening took.
    const steady_clock::time_point called = steady_clock::now();
    if (audio_device_ == 0 && !open_audio_device(called)) {
        sound_found_ = false;  // gone since: silent from now on, as without a device
        return;
    }
    sounding_ = true;
    change_sound(hertz, called);
}

void SdlMachine::nosound() {
    if (audio_device_ == 0) return;
    // The device plays the silence out, and is let go once it has lasted a while.
    if (sounding_) change_sound(0, steady_clock::now());
    sounding_ = false;
    silent_since_ = steady_clock::now();
}

void SdlMachine::set_muted(bool muted) {
    if (muted) nosound();
    muted_ = muted;
}

void SdlMachine::obey(WindowCommand command) {
    switch (command) {
        case WindowCommand::toggle_fullscreen:
            if (window_ != nullptr) {
                const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
                SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                redraw_ = true;
            }
            break;
        case WindowCommand::toggle_sound:
            set_muted(!muted_);
            break;
        case WindowCommand::none:
            break;
    }
}

void SdlMachine::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            window_closed();
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    window_closed();
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                case SDL_WINDOWEVENT_RESIZED:
                    redraw_ = true;
                    break;
                default:
                    break;
            }
            break;
        case SDL_KEYDOWN: {
            const WindowCommand command = translator_.key_down(
                event.key.keysym.sym, event.key.keysym.scancode, event.key.keysym.mod);
            if (event.key.repeat == 0) obey(command);  // a held key switches once
            break;
        }
        case SDL_TEXTINPUT:
            translator_.text(event.text.text);
            break;
        default:
            break;
    }
}

bool SdlMachine::handle_waiting_events() {
    if (!sdl_started_) return false;
    bool any = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        handle(event);
        any = true;
    }
    return any;
}

void SdlMachine::wait_until(steady_clock::time_point deadline, bool until_event) {
    if (!sdl_started_) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    release_silent_sound();
    for (;;) {
        if (handle_waiting_events() && until_event) {
            present_if_changed();
            return;
        }
        present_if_changed();
        const int ms = milliseconds_until(deadline);
        if (ms == 0) return;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, ms)) {
            handle(event);
            if (until_event) {
                handle_waiting_events();
                return;
            }
        }
    }
}

void SdlMachine::present_if_changed() {
    if (window_ == nullptr || (!redraw_ && frame_.generation() == shown_generation_)) return;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);  // a new one after every resize
    if (surface == nullptr) return;
    const FramePlacement place = place_frame(surface->w, surface->h);
    const uint8_t* pixels = frame_.pixels();
    // Only the rows that changed since the window last showed the frame: a blinking cursor
    // then costs a few rows, not the whole window.
    RowSpan rows{0, kFrameHeight - 1};
    if (!redraw_) rows = changed_rows(shown_pixels_.data(), pixels);
    if (rows.first <= rows.last) {
        if (redraw_) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        WindowArea changed{};
        if (surface->format->BytesPerPixel != 4 || !scale_into(surface, rows, changed)) {
            rows = {0, kFrameHeight - 1};
            changed = convert_whole_frame(surface, place);
        }
        if (redraw_) {
            SDL_UpdateWindowSurface(window_);
        } else if (changed.w > 0 && changed.h > 0) {
            const SDL_Rect area{changed.x, changed.y, changed.w, changed.h};
            SDL_UpdateWindowSurfaceRects(window_, &area, 1);
        }
        std::copy(pixels, pixels + shown_pixels_.size(), shown_pixels_.begin());
    }
    shown_generation_ = frame_.generation();
    redraw_ = false;
}

// The changed rows straight into a 32-bit surface, clipped to it.
bool SdlMachine::scale_into(SDL_Surface* surface, RowSpan rows, WindowArea& changed) {
    if (SDL_LockSurface(surface) != 0) return false;
    std::array<uint32_t, 16> mapped;
    for (size_t i = 0; i < mapped.size(); ++i) {
        const uint32_t rgb = kPalette[i];
        mapped[i] = SDL_MapRGB(surface->format, static_cast<uint8_t>(rgb >> 16),
                               static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
    }
    changed =
        scale_into_window(frame_.pixels(), rows, mapped, static_cast<uint32_t*>(surface->pixels),
                          surface->pitch / 4, surface->w, surface->h);
    SDL_UnlockSurface(surface);
    return true;
}

// For surfaces of an unusual pixel format: through an ARGB copy that SDL converts, clipped to
// the surface. Returns the part of the surface written.
WindowArea SdlMachine::convert_whole_frame(SDL_Surface* surface, const FramePlacement& place) {
    const int width = kFrameWidth * place.factor;
    const int height = kFrameHeight * place.factor;
    std::array<uint32_t, 16> argb;
    for (size_t i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | kPalette[i];
    scaled_.resize(static_cast<size_t>(width) * height);
    scale_rows(frame_.pixels(), 0, kFrameHeight, place.factor, argb, scaled_.data(), width, width,
               height);
    const WindowArea shown{place.left, place.top, std::min(width, surface->w - place.left),
                           std::min(height, surface->h - place.top)};
    if (shown.w <= 0 || shown.h <= 0 || SDL_LockSurface(surface) != 0) return {};
    auto* to = static_cast<uint8_t*>(surface->pixels) +
               static_cast<size_t>(shown.y) * surface->pitch +
               static_cast<size_t>(shown.x) * surface->format->BytesPerPixel;
    SDL_ConvertPixels(shown.w, shown.h, SDL_PIXELFORMAT_ARGB8888, scaled_.data(), width * 4,
                      surface->format->format, to, surface->pitch);
    SDL_UnlockSurface(surface);
    return shown;
}

bool SdlMachine::key_waiting() {
    handle_waiting_events();
    return keyboard_.waiting();
}

int SdlMachine::read_key() {
    for (;;) {
        handle_waiting_events();
        if (keyboard_.waiting()) return keyboard_.read();
        present_if_changed();
        if (!sdl_started_) return 27;  // the window is gone: Esc, the key that leaves
        SDL_Event event;
        if (SDL_WaitEvent(&event)) handle(event);
    }
}

bool SdlMachine::wake_on_readable(int (*descriptor)()) {
    if (!sdl_started_) return false;
    if (!readable_wake_) {
        const uint32_t type = SDL_RegisterEvents(1);
        if (type == static_cast<uint32_t>(-1)) return false;
        readable_wake_ = std::make_unique<ReadableWake>(type);
    }
    if (!readable_wake_->running()) return false;
    return PlayerMachine::wake_on_readable(descriptor);
}

void SdlMachine::idle_until(int32_t tick) {
    if (readable_wake_) readable_wake_->arm(wake_descriptor_ != nullptr ? wake_descriptor_() : -1);
    wait_until(clock_.time_of_tick(tick), true);
}

void SdlMachine::sleep_seconds(int seconds) {
    wait_until(steady_clock::now() + std::chrono::seconds(std::max(0, seconds)), false);
}

}  // namespace platform
