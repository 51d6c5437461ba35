// The command table: first-tick and every-tick parts of every effect and
// volume-column command, 136 entries, and the routines they share.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine.h"

namespace vek::engine {

// An entry of the command table: acts on the current channel and the globals.
using Command = void (*)(Engine& engine, ChannelRecord& ch);

inline constexpr uint32_t kCommandCount = 136;
inline constexpr uint32_t kFirstTickEffect = 0x00;   // + effect code 0x00..0x33
inline constexpr uint32_t kEveryTickEffect = 0x34;   // + effect code
inline constexpr uint32_t kFirstTickVolcmd = 0x68;   // + volume-column command 0..15
inline constexpr uint32_t kEveryTickVolcmd = 0x78;   // + volume-column command
inline constexpr uint8_t kEffectLimit = 0x34;        // effect codes at or above carry no effect

extern const std::array<Command, kCommandCount> kCommandTable;

// The shared no-op entry.
void command_nothing(Engine& e, ChannelRecord& ch);

// Routines shared by several commands.
void tone_portamento_step(Engine& e, ChannelRecord& ch);
void vibrato_step(Engine& e, ChannelRecord& ch);
void volume_slide_step(Engine& e, ChannelRecord& ch);
int32_t glissando_round(Engine& e, ChannelRecord& ch, int32_t q);
uint8_t volume_change(uint8_t volume, uint8_t selector);  // held to 0..64

}  // namespace vek::engine
