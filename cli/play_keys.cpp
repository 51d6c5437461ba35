/*
 * Decodes terminal bytes into player commands with a small state machine. Bytes outside an escape
 * sequence map straight to commands; an ESC opens a sequence that is collected in pending_ until
 * its final byte, where only the arrows give a command. pending_ is the one thing that lasts
 * between calls to feed, and after a call it is either empty or holds at least ESC and the byte
 * after it.
 */
#include "cli/play_keys.h"

namespace vek::cli {

namespace {

constexpr uint8_t kEscape = 0x1B;

std::optional<KeyPress> plain_key(uint8_t c) {
    switch (c) {
        case ' ': return KeyPress{PlayKey::PauseResume};
        case 'n': case 'N': return KeyPress{PlayKey::NextSong};
        case 'p': case 'P': return KeyPress{PlayKey::PreviousSong};
        case '+': case '=': return KeyPress{PlayKey::VolumeUp};
        case '-': case '_': return KeyPress{PlayKey::VolumeDown};
        case ']': return KeyPress{PlayKey::NextChannelGroup};
        case '[': return KeyPress{PlayKey::PreviousChannelGroup};
        case 't': case 'T': return KeyPress{PlayKey::TogglePattern};
        case 'h': case 'H': case '?': return KeyPress{PlayKey::ToggleHelp};
        case 'q': case 'Q': return KeyPress{PlayKey::Quit};
        default: break;
    }
    // The digits are positions in the group, so 1 gives 0, 9 gives 8, and 0, last on the keyboard
    // row, gives 9.
    if (c >= '1' && c <= '9') return KeyPress{PlayKey::MuteChannel, uint32_t(c - '1')};
    if (c == '0') return KeyPress{PlayKey::MuteChannel, 9};
    return std::nullopt;
}

std::optional<KeyPress> arrow(char final_byte) {
    switch (final_byte) {
        case 'A': return KeyPress{PlayKey::NextOrder};
        case 'B': return KeyPress{PlayKey::PreviousOrder};
        case 'C': return KeyPress{PlayKey::SeekForward};
        case 'D': return KeyPress{PlayKey::SeekBack};
        default: return std::nullopt;
    }
}

}  // namespace

std::vector<KeyPress> KeyDecoder::feed(const uint8_t* bytes, size_t count) {
    std::vector<KeyPress> keys;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        if (pending_.empty()) {
            if (c == kEscape) pending_.push_back(char(c));
            else if (const std::optional<KeyPress> k = plain_key(c)) keys.push_back(*k);
            continue;
        }
        pending_.push_back(char(c));
        if (pending_.size() == 2) {
            if (c == '[' || c == 'O') continue;  // a sequence goes on
            // ESC and another key: Esc, then that key.
            pending_.clear();
            keys.push_back(KeyPress{PlayKey::Quit});
            // The second byte may itself be ESC and open a new sequence: ESC ESC [ A gives Quit
            // and then NextOrder.
            if (c == kEscape) pending_.push_back(char(c));
            else if (const std::optional<KeyPress> k = plain_key(c)) keys.push_back(*k);
            continue;
        }
        // ESC [ parameters... final byte (0x40..0x7E).
        if (c >= 0x40 && c <= 0x7E) {
            // Parameters are ignored, so ESC [ 1 ; 5 C gives SeekForward just as ESC [ C does.
            // Other final bytes give nothing, but the sequence is still used up, so its bytes are
            // not taken for keys.
            if (const std::optional<KeyPress> k = arrow(char(c))) keys.push_back(*k);
            pending_.clear();
        } else if (pending_.size() > 16) {
            // Dropping it at 17 bytes keeps pending_ from growing without end; the bytes that
            // follow are read as plain keys again.
            pending_.clear();  // not a sequence we know
        }
    }
    // A read that ends on a lone ESC: nothing follows it, so it is the key.
    if (pending_.size() == 1) {
        pending_.clear();
        keys.push_back(KeyPress{PlayKey::Quit});
    }
    return keys;
}

std::vector<std::string> play_key_help() {
    return {
        "Space      pause / resume",
        "Left/Right seek 5 s back / on",
        "Up/Down    next / previous order",
        "n / p      next / previous song",
        "+ / -      volume up / down",
        "1..9, 0    mute / unmute channel 1..10 of the group",
        "[ / ]      previous / next group of ten channels",
        "t          pattern view on / off",
        "h or ?     this help on / off",
        "q or Esc   fade out and quit;  Ctrl-C quits at once",
    };
}

}  // namespace vek::cli
