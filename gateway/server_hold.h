// SPDX-License-Identifier: GPL-2.0-or-later
// The server's hold on a player's name, as the records the gateway reads tell it: the one home
// of that rule, for the name a socket plays as (rules.h) and for a resume token's name
// (resume_tokens.h), so that both let a name go at the same record. The server drops a name it
// answers "r", and, at a deal's start, a name it did not see in the deal before (no "q" or "h"
// to it since the last start).
#pragma once

#include <string_view>

#include "swap/messages.h"

namespace gateway {

class ServerHold {
public:
    // A record from the server, to the name (`to_all` false) or to everybody: false when the
    // server drops the name at it.
    bool read(bool to_all, std::string_view body) {
        if (body.empty()) return true;
        if (to_all) {
            if (body[0] != messages::kDeal) return true;
            const bool was = seen_;
            seen_ = false;
            return was;
        }
        if (body[0] == messages::kLoginAccepted || body[0] == messages::kStanding) seen_ = true;
        return body[0] != messages::kLostLine;
    }

private:
    bool seen_ = true;  // since the last deal's start: a name is held from its acceptance
};

}  // namespace gateway
