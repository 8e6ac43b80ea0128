// SPDX-License-Identifier: GPL-2.0-or-later
// The player's program in a web page: the game on the web machine, its swap file the gateway's
// socket. The page (page/page.js) starts it once the socket is open.
#include <emscripten/emscripten.h>

#include <string_view>

#include "kalvor/client.h"
#include "kalvor/swap_failure_notice.h"
#include "platform/web/page_calls.h"
#include "platform/web/web_machine.h"
#include "swap/swap.h"

namespace {

platform::WebMachine* the_machine = nullptr;

// A broken swap file, or the gateway gone: the frame shows why, as the window does.
void show_reason(const char* reason) {
    if (the_machine != nullptr) kalvor_client::show_swap_failure(*the_machine, reason);
}

}  // namespace

extern "C" {

unsigned char* kalvor_page_staging();

// A keydown event: the staging bytes hold its `key` (key_length bytes) and then its `code`.
// Modifiers: 1 Alt, 2 Ctrl, 4 Meta, 8 AltGraph. 1 when the game took the key.
EMSCRIPTEN_KEEPALIVE int kalvor_page_key(int key_length, int code_length, int modifiers) {
    if (the_machine == nullptr || key_length < 0 || code_length < 0 ||
        key_length + code_length > 256) {
        return 0;
    }
    const auto* names = reinterpret_cast<const char*>(kalvor_page_staging());
    platform::DomKey key;
    key.key = std::string_view(names, static_cast<size_t>(key_length));
    key.code = std::string_view(names + key_length, static_cast<size_t>(code_length));
    key.alt = (modifiers & 1) != 0;
    key.ctrl = (modifiers & 2) != 0;
    key.meta = (modifiers & 4) != 0;
    key.altgraph = (modifiers & 8) != 0;
    return the_machine->key_down(key) ? 1 : 0;
}

// The page's text field: `deleted` characters taken from its end, then the staging bytes'
// `length` bytes of UTF-8 added. A keypad button: its name in the staging bytes.
EMSCRIPTEN_KEEPALIVE int kalvor_page_text(int deleted, int length) {
    if (the_machine == nullptr || length < 0 || length > 256) return 0;
    const auto* text = reinterpret_cast<const char*>(kalvor_page_staging());
    return the_machine->text_typed(deleted, std::string_view(text, static_cast<size_t>(length)));
}
EMSCRIPTEN_KEEPALIVE int kalvor_page_button(int length) {
    if (the_machine == nullptr || length < 0 || length > 256) return 0;
    const auto* name = reinterpret_cast<const char*>(kalvor_page_staging());
    return the_machine->pad_button(std::string_view(name, static_cast<size_t>(length)));
}

}  // extern "C"

int main() {
    static platform::WebMachine machine;
    the_machine = &machine;
    Swp_setfarewell(show_reason);
    const int code = kalvor_client::Client(machine).run();
    machine.close();
    kalvor_page_ended(code, "");
    return code;
}
