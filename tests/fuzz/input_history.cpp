// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/fuzz/input_history.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzz_history {
namespace {

// The layout unpack_history.py reads: a magic, the count of inputs added, then kKept slots, the
// input numbered n in slot n % kKept; each slot a size (little-endian, as the machines we run
// on) and at most kSlotBytes of the input.
constexpr size_t kKept = 64;
constexpr size_t kSlotBytes = 64 * 1024;

struct Slot {
    uint64_t size;
    unsigned char bytes[kSlotBytes];
};

struct Ring {
    char magic[8];
    uint64_t added;
    Slot slots[kKept];
};

Ring* open_ring() {
    static bool tried = false;
    static Ring* ring = nullptr;
    if (tried) return ring;
    tried = true;
    const char* path = std::getenv("KALVOR_FUZZ_HISTORY");
    if (path == nullptr || *path == 0) return nullptr;
    const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    void* memory = MAP_FAILED;
    if (ftruncate(fd, sizeof(Ring)) == 0) {
        memory = mmap(nullptr, sizeof(Ring), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    close(fd);
    if (memory == MAP_FAILED) return nullptr;
    ring = static_cast<Ring*>(memory);
    std::memcpy(ring->magic, "KFHIST1", 8);
    return ring;
}

}  // namespace

void add(const uint8_t* data, size_t size) {
    Ring* ring = open_ring();
    if (ring == nullptr) return;
    Slot& slot = ring->slots[ring->added % kKept];
    slot.size = size;
    std::memcpy(slot.bytes, data, std::min(size, kSlotBytes));
    // Counted once its bytes are there.
    ring->added = ring->added + 1;
}

}  // namespace fuzz_history
