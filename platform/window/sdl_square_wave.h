// SPDX-License-Identifier: GPL-2.0-or-later
// The PC speaker's sound: a square wave at a given frequency, as samples for SDL audio.
#pragma once

#include <cstdint>

namespace platform {

class SquareWave {
public:
    static constexpr int16_t kAmplitude = 6000;  // about a fifth of full scale: loud, not harsh

    explicit SquareWave(int sample_rate) : sample_rate_(sample_rate > 0 ? sample_rate : 1) {}

    // 0 or less is silence. The wave goes on from where it was, so a change makes no click.
    void set_frequency(int hertz) { hertz_ = hertz > 0 ? hertz : 0; }
    int frequency() const { return hertz_; }

    // Mono signed 16-bit samples: +kAmplitude for the first half of every period, then
    // -kAmplitude; exactly `hertz` periods a second on average, for any frequency.
    void fill(int16_t* samples, int count);

private:
    int64_t sample_rate_;
    int64_t hertz_ = 0;
    int64_t phase_ = 0;  // where in the period we are, in units of 1 / (hertz * sample_rate) s
};

}  // namespace platform
