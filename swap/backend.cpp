// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/backend.h"

#include "swap/worker.h"

namespace swap_detail {

// Holds the table of swap calls in use, the file's own until another is chosen.
const Backend kFileBackend{queue_record, receive_record, measure_file, flush_records};

namespace {
const Backend* chosen_backend = &kFileBackend;
}  // namespace

const Backend& backend() { return *chosen_backend; }
// Only the address is kept, so the chosen table must outlive its use.
void use_backend(const Backend& chosen) { chosen_backend = &chosen; }

}  // namespace swap_detail
