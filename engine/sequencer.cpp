// The tick and row sequencer: once per tick it restores the working values,
// counts ticks and rows, moves through patterns and orders, decodes the row's
// events (note trigger and first-tick command parts) and runs every
// channel's every-tick work up to the card values.
#include <algorithm>
#include <cstddef>

#include "engine/commands.h"
#include "engine/engine.h"

namespace vek::engine {

namespace {

constexpr uint32_t kChannelRecords = 32;

// The channels the tick processes: the song's, at most one per record.
uint32_t song_channels(const StateBlock& s) {
    const uint32_t declared = s.header.channel_count;  // a copy: the field is packed
    return std::min(declared, kChannelRecords);
}

}  // namespace

void Engine::player_tick() {
    StateBlock& s = state();
    const uint32_t channels = song_channels(s);

    s.row_start = 0;
    for (uint32_t k = 0; k < channels; ++k) {
        ChannelRecord& ch = s.channels[k];
        ch.out_volume = ch.volume;
        ch.out_panning = ch.panning;
        ch.out_period = ch.period;
    }

    s.tick = uint8_t(s.tick + 1);
    if (s.tick == s.speed) {
        s.tick = 0;
        if (s.pattern_delay != 0) {
            --s.pattern_delay;  // the row repeats: nothing read, no first-tick parts
        } else {
            s.row_start = 1;
            advance_position();
        }
    }

    for (uint32_t k = 0; k < channels; ++k) {
        ChannelRecord& ch = s.channels[k];
        dispatch_command(kEveryTickVolcmd + ch.volcmd, ch);
        if (ch.effect < kEffectLimit) dispatch_command(kEveryTickEffect + ch.effect, ch);
        if (ch.instrument_ptr != 0) {
            scale_volume(ch);
            shape_channel(ch);
        }
        channel_card_values(ch);
    }
}

void Engine::advance_position() {
    StateBlock& s = state();
    ++s.row;

    if (s.jump_order == kNoJump) {
        if (s.row < s.pattern_rows) {
            read_row();
            return;
        }
        s.jump_order = s.order + 1;  // the pattern is finished
        s.jump_row = 0;
    }

    // Leaving the order position ends every pattern loop; a jump to the same
    // position (the pattern loop's own) keeps them.
    if (s.jump_order != s.order) {
        for (ChannelRecord& ch : s.channels) {
            ch.loop_count = 0;
            ch.loop_row = 0;
        }
    }
    s.order = s.jump_order >= s.header.song_length ? s.header.restart_order : s.jump_order;
    s.row = s.jump_row;
    s.jump_order = kNoJump;

    // The order list and the pattern data are read through memory, as the
    // engine reads all song data in place.
    const uint32_t order_list =
        state_pointer_ + uint32_t(offsetof(StateBlock, header) + offsetof(ModuleHeader, order_list));
    const uint8_t pattern = byte_at(order_list + s.order);
    const uint32_t pattern_address = s.header.pattern_offsets[pattern];
    s.pattern_rows = machine_.mem().r32(pattern_address);
    uint32_t pos = pattern_address + 4;

    // A start row beyond the pattern would walk past its data: enter at row 0.
    if (s.jump_row >= s.pattern_rows) {
        s.jump_row = 0;
        s.row = 0;
    }
    while (s.jump_row > 0) {
        const uint8_t flags = byte_at(pos++);
        if (flags == 0) {
            --s.jump_row;
            continue;
        }
        if (flags & kCellHasNoteInstrument) pos += 2;
        if (flags & kCellHasVolume) pos += 1;
        if (flags & kCellHasEffect) pos += 2;
    }
    s.pattern_cursor = pos;
    read_row();
}

void Engine::read_row() {
    StateBlock& s = state();
    const uint32_t channels = song_channels(s);
    uint32_t pos = s.pattern_cursor;

    for (uint32_t k = 0; k < channels; ++k) {
        ChannelRecord& ch = s.channels[k];
        s.cell_note = 0;
        s.cell_instrument = 0;
        s.cell_volume = 0;
        s.cell_effect = 0;
        s.cell_param = 0;
        ch.effect = kNoEffect;
        ch.volcmd = 0;

        const uint8_t flags = byte_at(pos);
        if (flags == 0 || (flags & kCellChannelBits) != k) continue;  // no event for this channel
        ++pos;
        if (flags & kCellHasNoteInstrument) {
            s.cell_note = byte_at(pos++);
            s.cell_instrument = byte_at(pos++);
        }
        if (flags & kCellHasVolume) s.cell_volume = byte_at(pos++);
        if (flags & kCellHasEffect) {
            s.cell_effect = byte_at(pos++);
            s.cell_param = byte_at(pos++);
        }

        s.delayed_trigger = 0;
        note_trigger(ch);

        ch.volcmd = uint8_t(s.cell_volume >> 4);
        s.cell_volume = uint8_t(s.cell_volume & 0x0F);
        dispatch_command(kFirstTickVolcmd + ch.volcmd, ch);

        if (s.cell_effect < kEffectLimit) {
            ch.effect = s.cell_effect;
            dispatch_command(kFirstTickEffect + s.cell_effect, ch);
        }
    }
    s.pattern_cursor = pos + 1;  // over the row's closing zero
}

}  // namespace vek::engine
