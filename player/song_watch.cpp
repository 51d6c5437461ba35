#include "cli/song_end.h"

#include <algorithm>
#include <cstring>

#include "driver/tick_run.h"
#include "gf1/gf1.h"

namespace vek::cli {

namespace {

constexpr uint8_t kTimerVector = 8;
constexpr uint16_t kPicCommand = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;

std::vector<uint8_t> loop_states(const engine::StateBlock& s, bool cleared) {
    const uint32_t declared = s.header.channel_count;  // a copy: the field is packed
    const uint32_t channels = std::min<uint32_t>(declared, 32);
    std::vector<uint8_t> loops(2 * size_t(channels), 0);
    if (cleared) return loops;
    for (uint32_t k = 0; k < channels; ++k) {
        loops[2 * k] = s.channels[k].loop_count;
        loops[2 * k + 1] = s.channels[k].loop_row;
    }
    return loops;
}

}  // namespace

bool interrupt_runs_tick(const engine::StateBlock& s) {
    // The engine's handler decides from these fields, before it changes
    // them, whether the interval that has just ended reached the tick.
    const uint32_t remaining = s.tick_remaining, longest = s.max_pit_count, period = s.tick_period;
    const uint32_t remaining_after = remaining > longest ? remaining - longest : period;
    return s.in_tick == 0 && remaining_after == period;
}

std::optional<RowState> row_read_by_next_tick(const engine::StateBlock& s, const machine::Memory& memory) {
    if (uint8_t(s.tick + 1) != s.speed || s.pattern_delay != 0) return std::nullopt;

    const uint32_t order = s.order;
    const uint32_t next_row = s.row + 1;
    uint32_t jump_order = s.jump_order;
    uint32_t jump_row = s.jump_row;
    if (jump_order == engine::kNoJump) {
        const uint32_t rows = s.pattern_rows;
        if (next_row < rows) return RowState{order, next_row, loop_states(s, false)};
        jump_order = order + 1;
        jump_row = 0;
    }
    const uint32_t song_length = s.header.song_length;
    const uint32_t target = jump_order >= song_length ? uint32_t(s.header.restart_order) : jump_order;
    const uint8_t pattern = s.header.order_list[target & 0xFF];
    const uint32_t pattern_address = s.header.pattern_offsets[pattern];
    const uint32_t rows = memory.r32(pattern_address);
    return RowState{target, jump_row >= rows ? 0 : jump_row, loop_states(s, jump_order != order)};
}

bool PassCounter::visit(const RowState& row) {
    ++rows_;
    if (seen_.insert(row).second) return false;
    // The row begins the next pass, which starts its own record with it.
    if (passes_ == 0) first_pass_rows_ = rows_ - 1;
    ++passes_;
    seen_.clear();
    seen_.insert(row);
    return true;
}

uint8_t fade_volume(uint8_t volume, int64_t d, uint32_t counts) {
    if (d <= 0) return volume;
    const int64_t step = int64_t(counts / 64) + 1;
    const int64_t level = std::max<int64_t>(64 - d / step, 1);
    return uint8_t((int64_t(volume) * level + 63) / 64);
}

SongWatch::SongWatch(engine::Engine& engine, const EndRule& rule, SoundStart on_sound_start)
    : engine_(engine), machine_(engine.machine()), rule_(rule), on_sound_start_(std::move(on_sound_start)) {
    engine_handler_ = machine_.vector(kTimerVector);
    own_handler_ = {machine_.flat_code_selector(), machine_.register_code([this] { on_interrupt(); })};
    machine_.set_vector(kTimerVector, own_handler_);
}

SongWatch::~SongWatch() {
    if (machine_.vector(kTimerVector) == own_handler_) machine_.set_vector(kTimerVector, engine_handler_);
}

machine::Ticks SongWatch::elapsed() const {
    if (!sounding_) return 0;
    return (finished() ? end_ : machine_.now()) - start_;
}

void SongWatch::begin_fade(uint32_t counts, bool stop_when_done) {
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

void SongWatch::acknowledge() { machine_.out8(kPicCommand, kEndOfInterrupt); }

void SongWatch::end_here(EndReason reason) {
    reason_ = reason;
    end_ = machine_.now();
    acknowledge();
}

bool SongWatch::before_tick(machine::Ticks now) {
    if (engine_ticks_ == 1) {
        sounding_ = true;
        start_ = pass_start_ = now;
        if (on_sound_start_) on_sound_start_();
    }
    if (passes_done_) {
        passes_done_ = false;
        if (rule_.fade_counts == 0) {
            end_here(EndReason::SongEnd);
            return false;
        }
        begin_fade(rule_.fade_counts, true);  // the song goes on into its repeat, fading
    }
    if (sounding_ && rule_.longest && now - pass_start_ >= *rule_.longest) {
        end_here(EndReason::Longest);
        return false;
    }
    return true;
}

void SongWatch::on_interrupt() {
    // After the end no tick may run any more (it would start the next
    // row's notes): the interrupt is only acknowledged.
    if (finished()) {
        acknowledge();
        return;
    }
    const engine::StateBlock& s = engine_.state();
    const machine::Ticks now = machine_.now();
    const bool tick = interrupt_runs_tick(s);
    if (tick && !before_tick(now)) return;

    if (fading_) {
        const machine::Ticks d = now - fade_start_;
        if (d > fade_counts_ && fade_stops_) {
            end_here(EndReason::FadedOut);
            return;
        }
        const int64_t within = int64_t(std::min<machine::Ticks>(d, fade_counts_));
        engine_.player_set_volume(fade_volume(rule_.volume, within, fade_counts_));
    }

    if (tick) {
        if (const std::optional<RowState> row = row_read_by_next_tick(s, machine_.mem())) {
            if (passes_.visit(*row)) {
                pass_start_ = now;
                if (rule_.loops != 0 && passes_.passes_completed() == rule_.loops) passes_done_ = true;
            }
        }
        ++engine_ticks_;
        if (sounding_) ++ticks_;
    }
    machine_.call_as_interrupt(engine_handler_);
}

void start_song(driver::VirtualPc& pc, std::span<const uint8_t> image, uint32_t start_order, uint8_t volume) {
    machine::Machine& m = pc.machine();
    engine::Engine& e = pc.engine();
    driver::TickRunOptions placement;
    driver::check_tick_run_options(pc, placement, image.size());
    const uint32_t state = placement.state_address;
    const uint32_t module = state + engine::kStateBlockSize;
    std::memcpy(m.mem().at(module, uint32_t(image.size())), image.data(), image.size());

    const uint32_t port = gf1::find_card_port(m, gf1::environment_address(m, m.psp_selector()));
    if (e.player_load(port, engine::kTimerDos, state, driver::kLongestTimerInterval, module) == 0)
        throw std::runtime_error("the engine refused the module image (wrong magic)");
    e.player_start(start_order);
    e.player_set_volume(volume);
}

SongLength measure_song(std::span<const uint8_t> image, uint32_t start_order, uint32_t loops,
                        machine::Ticks longest) {
    driver::VirtualPcConfig config;
    config.mode = machine::RunMode::Offline;
    config.environment = {"ULTRASND=none"};
    driver::VirtualPc pc(config);
    start_song(pc, image, start_order, 64);

    SongLength length;
    {
        EndRule rule;
        rule.loops = std::max<uint32_t>(loops, 1);
        rule.longest = longest;
        SongWatch watch(pc.engine(), rule);
        while (!watch.finished()) pc.machine().halt();
        length.duration = watch.elapsed();
        length.rows = watch.passes().first_pass_rows();
        length.ticks = watch.ticks();
        length.complete = watch.reason() == EndReason::SongEnd;
        pc.engine().player_stop();
    }
    return length;
}

}  // namespace vek::cli
