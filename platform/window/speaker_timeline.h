// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's changes of frequency, played by the audio thread as far apart as the game made
// them. A device that starts late (it was opened for the note) or falls behind delays the tune
// as a whole and never cuts a note short. A device asks for its samples a buffer ahead: a tune
// starts a buffer after the device's last request, so that its changes land ahead of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/window/sdl_square_wave.h"

namespace platform {

class SpeakerTimeline {
public:
    SpeakerTimeline(int sample_rate, int buffer);

    // A change the game made `at` samples after the run began (a run begins with silence).
    void change(int hertz, int64_t at);
    // The device's next `count` samples.
    void fill(int16_t* samples, int count);
    // Nothing sounds and nothing is to come.
    bool silent() const { return waiting_ == 0 && wave_.frequency() == 0; }

private:
    struct Change {
        int64_t at;  // in the device's samples
        int hertz;
    };

    SquareWave wave_;
    int64_t buffer_;
    std::array<Change, 8> changes_{};
    size_t first_ = 0;
    size_t waiting_ = 0;
    int64_t played_ = 0;  // samples given to the device
    int64_t late_ = 0;    // by how many samples the device plays the game's changes late
};

}  // namespace platform
