// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/pacing.h"

#include "swap/messages.h"

namespace gateway {

// Picks out players' chat to everybody by the body's first byte, testing for emptiness before
// reading it.
bool droppable(std::string_view from, std::string_view to, std::string_view body) {
    return to == messages::kAll && from != messages::kServer && !body.empty() &&
           body[0] == messages::kChat;
}

}  // namespace gateway
