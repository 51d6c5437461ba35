/*
 * Follows the engine from the timer hook, works out which row the coming tick will read and counts
 * a pass each time the sequencer returns to a known state. On each interrupt SongWatch first
 * decides whether the run is over, then applies a fade, then records the row, and its answer tells
 * the hook whether the engine gets the interrupt. A finished pass only sets a flag, which the next
 * tick acts on. measure_song uses the same watch to time a song.
 */
#include "player/song_watch.h"

#include <algorithm>
#include <cstring>

#include "driver/virtual_pc.h"
#include "player/song_start.h"

namespace vek::player {

namespace {

// A row read, with the loop states of the song's channels (left zero when
// the row clears them).
RowState row_state(uint32_t order, uint32_t row, const engine::StateBlock& s, bool cleared) {
    RowState state;
    state.order = order;
    state.row = row;
    // Compared with another cleared row, only order and row can then differ.
    if (cleared) return state;
    const uint32_t declared = s.header.channel_count;  // a copy: the field is packed
    // The declared count comes from the module header, so it is capped at the room in the array.
    const uint32_t channels = std::min<uint32_t>(declared, kStateChannels);
    for (uint32_t k = 0; k < channels; ++k) {
        state.loops[2 * k] = s.channels[k].loop_count;
        state.loops[2 * k + 1] = s.channels[k].loop_row;
    }
    return state;
}

// 64 bits of hash, mixed through so that the low bits (a slot) and the
// high ones (a slot's tag) both depend on every field.
uint64_t row_hash(const RowState& s) {
    // Order and row fill separate halves of the word, so order 1, row 0 and order 0, row 1 start
    // out different.
    uint64_t h = (uint64_t(s.order) << 32 | s.row) * 0x9E3779B97F4A7C15ull;
    for (size_t k = 0; k < s.loops.size(); k += 8) {
        uint64_t word;
        // Reading 8 bytes a step needs the array's length to be a multiple of 8, that is,
        // kStateChannels a multiple of 4.
        std::memcpy(&word, s.loops.data() + k, 8);
        h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 32;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

}  // namespace

std::optional<RowState> row_read_by_next_tick(const engine::StateBlock& s, const machine::Memory& memory) {
    // The row is read when the tick count reaches the speed: at speed 6 that is the tick that
    // finds s.tick at 5. The cast wraps 255 to 0, as an 8-bit counter does. A pending pattern
    // delay holds the row back.
    if (uint8_t(s.tick + 1) != s.speed || s.pattern_delay != 0) return std::nullopt;

    const uint32_t order = s.order;
    const uint32_t next_row = s.row + 1;
    uint32_t jump_order = s.jump_order;
    uint32_t jump_row = s.jump_row;
    if (jump_order == engine::kNoJump) {
        const uint32_t rows = s.pattern_rows;
        // Still inside the pattern: in one of 64 rows, row 62 leads to 63, while row 63 falls
        // through to row 0 of the next order.
        if (next_row < rows) return row_state(order, next_row, s, false);
        jump_order = order + 1;
        jump_row = 0;
    }
    const uint32_t song_length = s.header.song_length;
    const uint32_t target = jump_order >= song_length ? uint32_t(s.header.restart_order) : jump_order;
    const uint8_t pattern = s.header.order_list[target & 0xFF];
    const uint32_t pattern_address = s.header.pattern_offsets[pattern];
    // The first 32-bit word at a pattern's address is its row count.
    const uint32_t rows = memory.r32(pattern_address);
    // Compares the order before the restart was applied. A one-order song going from order 0 to 1
    // and back to 0 thus counts as leaving the order and clears its loops; a jump within the order
    // keeps them.
    return row_state(target, jump_row >= rows ? 0 : jump_row, s, jump_order != order);
}

bool PassCounter::visit(const RowState& row, bool ends_pass) {
    // Counts the repeating row too, hence the subtraction below: rows A, B, C, A make 4 here and a
    // first pass of 3.
    ++rows_;
    if (remember(row) && !ends_pass) return false;
    // The row begins the next pass, which starts its own record with it.
    if (passes_ == 0) first_pass_rows_ = rows_ - 1;
    ++passes_;
    forget();
    remember(row);
    return true;
}

bool PassCounter::remember(const RowState& row) {
    if (2 * (seen_.size() + 1) > slots_.size()) {
        // At most half full: grown, the rows are placed again.
        slots_.assign(std::max<size_t>(64, 2 * slots_.size()), 0);
        for (size_t k = 0; k < seen_.size(); ++k) {
            const uint64_t h = row_hash(seen_[k]);
            size_t i = size_t(h) & (slots_.size() - 1);
            while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
            slots_[i] = (h & 0xFFFFFFFF00000000ull) | (k + 1);
        }
    }
    const uint64_t h = row_hash(row);
    const uint64_t tag = h & 0xFFFFFFFF00000000ull;
    // The probe ends because at least half of the slots are empty.
    for (size_t i = size_t(h) & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
        const uint64_t slot = slots_[i];
        if (slot == 0) {
            seen_.push_back(row);
            slots_[i] = tag | seen_.size();
            return true;
        }
        // The tag spares most full comparisons, but equality of the whole state decides, so a hash
        // collision cannot fake a repeat.
        if ((slot & 0xFFFFFFFF00000000ull) == tag && seen_[uint32_t(slot) - 1] == row) return false;
    }
}

void PassCounter::forget() {
    seen_.clear();
    // The table keeps its size, so a pass of similar length need not grow it again.
    std::fill(slots_.begin(), slots_.end(), 0);
}

uint8_t fade_volume(uint8_t volume, int64_t d, uint32_t counts) {
    if (d <= 0) return volume;
    // With counts 640 the step is 11; at d = 640 the level is 64 - 58 = 6, and volume 32 gives
    // (192 + 63) / 64 = 3.
    const int64_t step = int64_t(counts / 64) + 1;
    const int64_t level = std::max<int64_t>(64 - d / step, 1);
    return uint8_t((int64_t(volume) * level + 63) / 64);
}

SongWatch::SongWatch(engine::Engine& engine, const EndRule& rule, SoundStart on_sound_start,
                     std::function<void()> before_tick)
    : engine_(engine),
      machine_(engine.machine()),
      rule_(rule),
      on_sound_start_(std::move(on_sound_start)),
      before_tick_(std::move(before_tick)),
      hook_(engine, {}, [this](bool tick) { return on_interrupt(tick); }) {}

SongWatch::~SongWatch() = default;

void SongWatch::set_loops(uint32_t loops) {
    rule_.loops = loops;
    // A count already reached ends the song at the next row that repeats.
    passes_done_ = false;
}

void SongWatch::set_volume(uint8_t volume) {
    rule_.volume = volume;
    // During a fade the next interrupt scales from the new rule_.volume anyway; setting it here
    // would make the level jump.
    if (!fading_) engine_.player_set_volume(volume);
}

machine::Ticks SongWatch::elapsed() const {
    if (!sounding_) return 0;
    return (finished() ? end_ : machine_.now()) - start_;
}

void SongWatch::begin_fade(uint32_t counts, bool stop_when_done) {
    // The first fade wins: a second call neither restarts it nor changes its length or whether it
    // stops the run.
    if (fading_ || finished()) return;
    fading_ = true;
    fade_stops_ = stop_when_done;
    fade_counts_ = counts;
    fade_start_ = machine_.now();
}

void SongWatch::stop() {
    if (finished()) return;
    reason_ = EndReason::Stopped;
    end_ = machine_.now();
}

void SongWatch::end_here(EndReason reason) {
    reason_ = reason;
    end_ = machine_.now();
}

bool SongWatch::before_tick(machine::Ticks now) {
    // The counter is raised after this call, so 1 here means the second tick is about to run.
    if (engine_ticks_ == 1) {
        sounding_ = true;
        start_ = pass_start_ = now;
        if (on_sound_start_) on_sound_start_();
    }
    // Set while the previous tick was handled, so that tick has run in full before the song ends
    // here.
    if (passes_done_) {
        passes_done_ = false;
        if (rule_.fade_counts == 0) {
            end_here(EndReason::SongEnd);
            return false;
        }
        begin_fade(rule_.fade_counts, true);  // the song goes on into its repeat, fading
    }
    // Measured from the start of the current pass, so a long run of many passes does not trip it.
    if (sounding_ && rule_.longest && now - pass_start_ >= *rule_.longest) {
        end_here(EndReason::Longest);
        return false;
    }
    return true;
}

bool SongWatch::on_interrupt(bool tick) {
    // After the end no tick may run any more (it would start the next
    // row's notes): the interrupt is only acknowledged.
    if (finished()) return false;
    const engine::StateBlock& s = engine_.state();
    const machine::Ticks now = machine_.now();
    if (tick && !before_tick(now)) return false;

    if (fading_) {
        const machine::Ticks d = now - fade_start_;
        if (d > fade_counts_ && fade_stops_) {
            end_here(EndReason::FadedOut);
            return false;
        }
        // Held at the fade's length, so a fade that does not stop the run stays at its last level.
        const int64_t within = int64_t(std::min<machine::Ticks>(d, fade_counts_));
        engine_.player_set_volume(fade_volume(rule_.volume, within, fade_counts_));
    }

    if (tick) {
        if (const std::optional<RowState> row = row_read_by_next_tick(s, machine_.mem())) {
            // Started at order 5, a first-pass jump to order 2 ends the pass; later passes may go
            // there freely.
            const bool before_start = passes_.passes_completed() == 0 && row->order < rule_.first_order;
            if (passes_.visit(*row, before_start)) {
                pass_start_ = now;
                // At least, not equal: set_loops may have lowered the limit below the passes
                // already counted.
                if (rule_.loops != 0 && passes_.passes_completed() >= rule_.loops) passes_done_ = true;
            }
        }
        ++engine_ticks_;
        if (sounding_) ++ticks_;
        if (before_tick_) before_tick_();
    }
    return true;
}

SongLength measure_song(std::span<const uint8_t> image, uint32_t start_order, uint32_t loops,
                        machine::Ticks longest) {
    const std::unique_ptr<driver::VirtualPc> engine_only = start_engine_only(image, start_order);
    driver::VirtualPc& pc = *engine_only;

    SongLength length;
    {
        EndRule rule;
        // 0 would switch off the end by passes and leave just the time limit.
        rule.loops = std::max<uint32_t>(loops, 1);
        rule.longest = longest;
        rule.first_order = start_order;
        SongWatch watch(pc.engine(), rule);
        while (!watch.finished()) pc.machine().halt();
        length.duration = watch.elapsed();
        length.rows = watch.passes().first_pass_rows();
        length.ticks = watch.ticks();
        length.complete = watch.reason() == EndReason::SongEnd;
        // Called while the watch still exists; its hook puts a handler back only if its own is
        // still on the vector.
        pc.engine().player_stop();
    }
    return length;
}

}  // namespace vek::player
