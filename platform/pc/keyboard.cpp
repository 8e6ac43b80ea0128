// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc/keyboard.h"

namespace platform {

// Queues keystrokes in a ring and hands them out oldest first, a byte at a time.
void PcKeyboard::push(PcKeystroke keystroke) {
    if (count_ == kCapacity) return;
    ring_[(first_ + count_) % kCapacity] = keystroke;
    ++count_;
}

int PcKeyboard::read() {
    if (scan_waiting_) {
        scan_waiting_ = false;
        return scan_;
    }
    if (count_ == 0) return -1;
    const PcKeystroke k = ring_[first_];
    first_ = (first_ + 1) % kCapacity;
    --count_;
    if (!k.extended) return k.code;
    // The keystroke has already left the ring, so its place is free before the scan code is read.
    scan_waiting_ = true;
    scan_ = k.code;
    return 0;
}

}  // namespace platform
