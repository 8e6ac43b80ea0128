// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/speaker_timeline.h"

#include <algorithm>

namespace platform {

SpeakerTimeline::SpeakerTimeline(int sample_rate, int buffer)
    : wave_(sample_rate), buffer_(buffer > 0 ? buffer : 0) {}

void SpeakerTimeline::change(int hertz, int64_t at) {
    // A tune starts a buffer after the device's last request; a change within it never lands
    // before what the device has asked for (that would cut the note before it short).
    if (silent()) late_ = played_ + buffer_ - at;
    int64_t on_device = at + late_;
    if (on_device < played_) {
        late_ += played_ - on_device;
        on_device = played_;
    }
    if (waiting_ > 0)
        on_device = std::max(on_device, changes_[(first_ + waiting_ - 1) % changes_.size()].at);
    if (waiting_ == changes_.size()) {  // full: the oldest takes effect now
        wave_.set_frequency(changes_[first_].hertz);
        first_ = (first_ + 1) % changes_.size();
        --waiting_;
    }
    changes_[(first_ + waiting_) % changes_.size()] = {on_device, hertz};
    ++waiting_;
}

void SpeakerTimeline::fill(int16_t* samples, int count) {
    int done = 0;
    while (done < count) {
        if (waiting_ > 0 && changes_[first_].at <= played_) {
            wave_.set_frequency(changes_[first_].hertz);
            first_ = (first_ + 1) % changes_.size();
            --waiting_;
            continue;
        }
        int64_t until = played_ + (count - done);
        if (waiting_ > 0) until = std::min(until, changes_[first_].at);
        const int n = static_cast<int>(until - played_);
        wave_.fill(samples + done, n);
        done += n;
        played_ += n;
    }
}

}  // namespace platform
