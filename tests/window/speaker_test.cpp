// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's timeline: notes as long as the game made them, whenever the device starts; and
// the window's speaker on SDL's disk driver, let go in silence and opened again for a note.
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/window/sdl_machine.h"
#include "platform/window/speaker_timeline.h"

namespace platform {
namespace {

// Where the samples first hold a stretch of `half` equal samples (a half period of a square
// wave), give or take one, at or after `from`; where they fall silent if `half` is 0.
int64_t first_stretch(const std::vector<int16_t>& s, size_t from, int64_t half) {
    size_t i = from;
    while (i < s.size()) {
        size_t j = i;
        while (j < s.size() && s[j] == s[i]) ++j;
        const int64_t length = static_cast<int64_t>(j - i);
        if (half == 0 ? s[i] == 0 : s[i] != 0 && length >= half - 1 && length <= half + 1) {
            return static_cast<int64_t>(i);
        }
        i = j;
    }
    return -1;
}

std::vector<int16_t> play(SpeakerTimeline& speaker, int count, int chunk) {
    std::vector<int16_t> samples(count);
    for (int at = 0; at < count; at += chunk) {
        speaker.fill(samples.data() + at, std::min(chunk, count - at));
    }
    return samples;
}

// What one wave plays: `silence` samples of it, then each (hertz, samples) in turn.
std::vector<int16_t> one_wave(int silence, std::initializer_list<std::pair<int, int>> notes) {
    SquareWave wave(44100);
    std::vector<int16_t> samples(silence);
    for (auto [hertz, count] : notes) {
        wave.set_frequency(hertz);
        std::vector<int16_t> more(count);
        wave.fill(more.data(), count);
        samples.insert(samples.end(), more.begin(), more.end());
    }
    return samples;
}

TEST(SpeakerTimeline, NotesAreAsLongAsTheGameMadeThemWheneverTheDeviceStarts) {
    // A tune at 44100 Hz, 700 Hz for 4851 samples, 500 Hz for 9702, then silence, given to a
    // device of 512-sample buffers: it starts a buffer after the device's last request, sample
    // for sample as one wave would play it, whether the device is fresh or has played before.
    const std::vector<int16_t> tune = one_wave(512, {{700, 4851}, {500, 9702}, {0, 4935}});
    for (int before : {0, 3000}) {
        SpeakerTimeline speaker(44100, 512);
        std::vector<int16_t> earlier(before);
        if (before > 0) speaker.fill(earlier.data(), before);
        speaker.change(700, 0);
        speaker.change(500, 4851);
        speaker.change(0, 4851 + 9702);
        EXPECT_EQ(play(speaker, 20000, 512), tune) << "after " << before << " samples";
        EXPECT_TRUE(speaker.silent());
    }
    // A change that comes after the device has asked past its place takes effect at once: the
    // note before it is not cut short, and the rest of the tune follows as late.
    SpeakerTimeline speaker(44100, 512);
    speaker.change(700, 0);
    std::vector<int16_t> late(6000);
    speaker.fill(late.data(), 6000);
    speaker.change(500, 4851);
    speaker.change(0, 4851 + 2000);
    const std::vector<int16_t> tail = play(speaker, 4000, 512);
    late.insert(late.end(), tail.begin(), tail.end());
    EXPECT_EQ(late, one_wave(512, {{700, 6000 - 512}, {500, 2000}, {0, 2000}}));
}

// This process' audio threads (SDL names them SDLAudioP..., from within the new thread), once
// there are `n` of them or half a second has passed.
int audio_threads(int n) {
    int found = 0;
    for (int tries = 0; tries < 50; ++tries) {
        found = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name.rfind("SDLAudio", 0) == 0) ++found;
        }
        if (found == n) break;
        SDL_Delay(10);
    }
    return found;
}

// The tune 700 Hz for 2 ticks, 500 Hz for 4, played on a window's speaker; when each note
// began and when the tune ended.
std::array<std::chrono::steady_clock::time_point, 3> play_tune(SdlMachine& machine) {
    std::array<std::chrono::steady_clock::time_point, 3> times;
    const int32_t t = machine.ticks();
    times[0] = std::chrono::steady_clock::now();
    machine.sound(700);
    while (machine.ticks() < t + 2) machine.idle_until(t + 2);
    times[1] = std::chrono::steady_clock::now();
    machine.sound(500);
    while (machine.ticks() < t + 6) machine.idle_until(t + 6);
    times[2] = std::chrono::steady_clock::now();
    machine.nosound();
    return times;
}

void a_second_and_more(SdlMachine& machine) {
    machine.sleep_seconds(1);
    machine.idle_until(machine.ticks() + 2);
}

TEST(WindowSpeaker, LetGoAfterASecondOfSilenceAndTakenAgainForTheNextNote) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string error;
    auto machine = SdlMachine::open(error);
    ASSERT_NE(machine, nullptr) << error;
    EXPECT_EQ(audio_threads(1), 1) << "a device at the start";
    a_second_and_more(*machine);
    EXPECT_EQ(audio_threads(0), 0) << "let go after a second of silence";
    machine->sound(700);
    EXPECT_EQ(audio_threads(1), 1) << "taken again for a note";
    machine->idle_until(machine->ticks() + 2);
    machine->nosound();
    machine->idle_until(machine->ticks() + 9);
    EXPECT_EQ(audio_threads(1), 1) << "kept through a short silence";
    a_second_and_more(*machine);
    EXPECT_EQ(audio_threads(0), 0);
    machine->set_muted(true);
    machine->sound(700);
    EXPECT_EQ(audio_threads(0), 0) << "muted, no device is taken";
}

TEST(WindowSpeaker, EveryNoteOfATuneAfterSilenceIsWhole) {
    // SDL's disk driver writes what the device plays into a file (and is never let go: opened
    // again, it would start the file afresh).
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("kalvor-speaker-" + std::to_string(getpid()));
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    // A buffer of 512 samples lasts 11.6 ms: at 12 ms a buffer the device is a little slow, as a
    // loaded machine's may be, never ahead of the game's clock (at SDL's 11 ms it would be).
    setenv("SDL_DISKAUDIODELAY", "12", 1);
    std::string error;
    auto machine = SdlMachine::open(error);
    ASSERT_NE(machine, nullptr) << error;
    a_second_and_more(*machine);
    const auto times = play_tune(*machine);
    machine->idle_until(machine->ticks() + 9);
    machine.reset();

    std::ifstream in(file, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t sample;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
    std::filesystem::remove(file);
    // 700 Hz flips every 31.5 samples, 500 Hz every 44.1.
    const int64_t start = first_stretch(samples, 0, 31);
    ASSERT_GE(start, 0) << "the first note was played";
    const int64_t second_note = first_stretch(samples, static_cast<size_t>(start), 44);
    ASSERT_GT(second_note, start);
    const int64_t silence = first_stretch(samples, static_cast<size_t>(second_note), 0);
    ASSERT_GT(silence, second_note);
    const auto samples_of = [](std::chrono::steady_clock::duration d) {
        return std::chrono::duration_cast<std::chrono::microseconds>(d).count() * 44100 / 1000000;
    };
    // Each note as long as the game held it, to a couple of the wave's half periods.
    EXPECT_NEAR(second_note - start, samples_of(times[1] - times[0]), 64) << "the first note";
    EXPECT_NEAR(silence - second_note, samples_of(times[2] - times[1]), 64);
}

}  // namespace
}  // namespace platform
