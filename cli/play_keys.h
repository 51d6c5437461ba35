// The keys of `vek play`: bytes from a terminal in raw mode turned into the
// player's commands. Arrow keys come as escape sequences (ESC [ A, or ESC O A
// in application mode); a lone ESC is the Esc key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vek::cli {

enum class PlayKey {
    PauseResume,    // Space
    SeekForward,    // Right: 5 s on
    SeekBack,       // Left: 5 s back
    NextOrder,      // Up
    PreviousOrder,  // Down
    NextSong,       // n
    PreviousSong,   // p
    VolumeUp,       // + (or =)
    VolumeDown,     // -
    MuteChannel,    // 1..9, 0: channels 1..10 of the current group of ten
    NextChannelGroup,      // ]: channels 11..20, 21..30, 31..32, then 1..10 again
    PreviousChannelGroup,  // [
    TogglePattern,  // t: the pattern around the current row
    ToggleHelp,     // h or ?
    Quit,           // q or Esc: fade out and quit
};

struct KeyPress {
    PlayKey key;
    uint32_t channel_in_group = 0;  // MuteChannel: 0..9 (the digit 1 is 0, 0 is 9)
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

class KeyDecoder {
  public:
    // The commands of the bytes that arrived in one read. A terminal sends
    // an escape sequence whole, so a read that ends on ESC alone is the Esc
    // key; one cut after its "ESC [" is completed by the next read. Any
    // other byte does nothing.
    std::vector<KeyPress> feed(const uint8_t* bytes, size_t count);

  private:
    std::string pending_;  // an escape sequence not yet complete
};

// The lines the help shows, one per key.
std::vector<std::string> play_key_help();

}  // namespace vek::cli
