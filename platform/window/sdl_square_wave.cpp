// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/sdl_square_wave.h"

namespace platform {

void SquareWave::fill(int16_t* samples, int count) {
    if (hertz_ == 0) {
        for (int i = 0; i < count; ++i) samples[i] = 0;
        return;
    }
    // One period is sample_rate units of phase; every sample moves on by hertz units. Whole
    // numbers keep the average frequency exact, with no drift over a long tone.
    for (int i = 0; i < count; ++i) {
        samples[i] = phase_ * 2 < sample_rate_ ? kAmplitude : static_cast<int16_t>(-kAmplitude);
        phase_ = (phase_ + hertz_) % sample_rate_;
    }
}

}  // namespace platform
