#include "card/gus_card.h"

#include <algorithm>
#include <cstring>

#include "card/gus_choices.h"
#include "card/gus_registers.h"

namespace vek::card {


GusCard::GusCard(uint16_t base_port, machine::Ticks power_on)
    : base_(base_port),
      mix_control_(kBootMixControl),
      reset_(kBootReset),
      active_voices_register_(kBootActiveVoices),
      dram_(kDramSize + kDramGuardBytes, machine::Touch::dense),
      clock_(power_on),
      vector_fetch_(vector_fetch_available()),
      held_bytes_(kDramSize / 64) {
    clock_.set_active_voices(effective_active_voices(active_voices_register_));
    settled_register_.fill(kNoRegister);
}

// ---- the bus -------------------------------------------------------------------

// Every access takes in the frames due by its time; only those that read or
// change what rendering uses bring voices up to date.
uint8_t GusCard::in8(uint16_t port, machine::Ticks now) {
    switch (uint16_t(port - base_)) {
        case kPortDataHigh: return in_data_high(now);
        case kPortDram: return in_dram(now);
        default: claim(now); return read_port(port);
    }
}

[[gnu::noinline]] uint8_t GusCard::read_port(uint16_t port) {
    switch (uint16_t(port - base_)) {
        case kPortIrqStatus: return 0;
        case kPortVoiceSelect: return kSelectPortsReadBack ? voice_select_ : latched_low_;
        case kPortRegisterSelect: return kSelectPortsReadBack ? register_select_ : latched_low_;
        case kPortDataLow: return uint8_t(read_register());
        case kPortDataHigh: {
            const uint16_t v = read_register();
            return selected_wide_ ? uint8_t(v >> 8) : uint8_t(v);
        }
        case kPortDram: return dram_[dram_address()];
        default: return 0xFF;
    }
}

void GusCard::out8(uint16_t port, uint8_t value, machine::Ticks now) {
    switch (uint16_t(port - base_)) {
        case kPortRegisterSelect: out_register_select(value, now); break;
        case kPortDataHigh: out_data_high(value, now); break;
        case kPortDram: out_dram(value, now); break;
        case kPortVoiceSelect: out_voice_select(value, now); break;
        default: claim(now); write_port(port, value); break;
    }
}

[[gnu::noinline]] void GusCard::write_port(uint16_t port, uint8_t value) {
    switch (uint16_t(port - base_)) {
        case kPortMixControl: write_mix_control(value); break;
        case kPortVoiceSelect: voice_select_ = value & 0x1F; break;
        case kPortRegisterSelect: select_register(value); break;
        case kPortDataLow: latched_low_ = value; break;  // only latched
        case kPortDataHigh: write_data8(value); break;
        case kPortDram: write_dram(value); break;
        default: break;
    }
}

uint16_t GusCard::in16(uint16_t port, machine::Ticks now) {
    if (uint16_t(port - base_) != kPortDataLow) return machine::PortDevice::in16(port, now);
    return in_data16(now);
}

void GusCard::out16(uint16_t port, uint16_t value, machine::Ticks now) {
    if (uint16_t(port - base_) != kPortDataLow) {
        machine::PortDevice::out16(port, value, now);
        return;
    }
    out_data16(value, now);
}

machine::PortHandlers GusCard::handlers(uint16_t port) {
    using machine::PortDevice;
    using machine::Ticks;
    machine::PortHandlers h;
    switch (uint16_t(port - base_)) {
        case kPortRegisterSelect:
            h.out8 = [](PortDevice& d, uint16_t, uint8_t v, Ticks now) {
                static_cast<GusCard&>(d).out_register_select(v, now);
            };
            break;
        case kPortVoiceSelect:
            h.out8 = [](PortDevice& d, uint16_t, uint8_t v, Ticks now) {
                static_cast<GusCard&>(d).out_voice_select(v, now);
            };
            break;
        case kPortDataLow:
            h.in16 = [](PortDevice& d, uint16_t, Ticks now) { return static_cast<GusCard&>(d).in_data16(now); };
            h.out16 = [](PortDevice& d, uint16_t, uint16_t v, Ticks now) {
                static_cast<GusCard&>(d).out_data16(v, now);
            };
            break;
        case kPortDataHigh:
            h.in8 = [](PortDevice& d, uint16_t, Ticks now) { return static_cast<GusCard&>(d).in_data_high(now); };
            h.out8 = [](PortDevice& d, uint16_t, uint8_t v, Ticks now) {
                static_cast<GusCard&>(d).out_data_high(v, now);
            };
            break;
        case kPortDram:
            h.in8 = [](PortDevice& d, uint16_t, Ticks now) { return static_cast<GusCard&>(d).in_dram(now); };
            h.out8 = [](PortDevice& d, uint16_t, uint8_t v, Ticks now) { static_cast<GusCard&>(d).out_dram(v, now); };
            break;
        default:
            break;
    }
    return h;
}

bool GusCard::none_held(uint32_t address, size_t count) const {
    const uint32_t last = uint32_t(address + count - 1);
    for (uint32_t word = address / 64; word <= last / 64; ++word) {
        uint64_t mask = ~uint64_t(0);
        if (word == address / 64) mask &= ~uint64_t(0) << (address % 64);
        if (word == last / 64) mask &= ~uint64_t(0) >> (63 - last % 64);
        if (held_bytes_[word] & mask) return false;
    }
    return true;
}

void GusCard::out_address_data_run(uint16_t address_port, uint16_t first_value, uint16_t data_port,
                                   const uint8_t* bytes, size_t count, machine::Ticks now) {
    if (uint16_t(address_port - base_) != kPortDataLow || uint16_t(data_port - base_) != kPortDram) {
        machine::PortDevice::out_address_data_run(address_port, first_value, data_port, bytes, count, now);
        return;
    }
    if (count == 0) return;
    // Whether the card does nothing with a pair but set the address and
    // store the byte. A split card hands every memory change to its mixing
    // copy, so it takes the pairs one by one.
    const auto only_stores_now = [this] {
        return register_select_ == kDramAddressLow && (kAccessDuringReset || running()) && rendering_voices() == 0 &&
               !split_;
    };
    // With no voice rendering the frames that fall due read no memory, and
    // claiming them changes neither which voices render nor which bytes
    // are held: when no byte of the run is held, the run is its stores and
    // the frames due by its last access, in either order.
    const uint32_t start = ((dram_address_ & 0xF0000) | first_value) & kDramMask;
    if (only_stores_now() && size_t(first_value) + count <= 0x10000 && start >= kDramGuardBytes &&
        none_held(start, count)) [[likely]] {
        claim(now + 2 * count - 1);
        std::memcpy(dram_.data() + start, bytes, count);
        const uint16_t last = uint16_t(first_value + count - 1);
        latched_low_ = uint8_t(last);
        set_dram_address_low(last);
        return;
    }
    size_t i = 0;
    while (i < count) {
        // The pairs whose two accesses both come before the next frame is
        // due, while the card does nothing with them but set the address
        // and store the byte: taken here, with what decides that read once.
        const machine::Ticks due = clock_.next_due_time();
        if (only_stores_now() && now + 2 * i + 1 < due) {
            const size_t before_due = std::min<uint64_t>(count, (due - now) / 2);
            const uint32_t high = dram_address_ & 0xF0000;
            const uint64_t* held = held_bytes_.data();
            uint8_t* dram = dram_.data();
            const size_t from = i;
            // Within one 64 KB window, past the bytes the guard repeats and
            // with no byte held: one copy.
            const uint16_t low = uint16_t(first_value + i);
            const uint32_t start = (high | low) & kDramMask;
            const size_t stretch = before_due - i;
            if (size_t(low) + stretch <= 0x10000 && start >= kDramGuardBytes && none_held(start, stretch)) {
                std::memcpy(dram + start, bytes + i, stretch);
                i = before_due;
            }
            for (; i < before_due; ++i) {
                const uint32_t address = (high | uint16_t(first_value + i)) & kDramMask;
                if (held[address / 64] >> (address % 64) & 1) break;
                dram[address] = bytes[i];
                if (address < kDramGuardBytes) dram[kDramSize + address] = bytes[i];
            }
            if (i > from) {
                const uint16_t last = uint16_t(first_value + i - 1);
                latched_low_ = uint8_t(last);
                set_dram_address_low(last);
            }
            if (i == count) return;
        }
        // This pair as out16 and out8 take it: a frame falls due, or the
        // byte matters to a voice.
        const machine::Ticks at = now + 2 * i;
        if (at >= clock_.next_due_time()) claim_due(at);
        write_data16(uint16_t(first_value + i));
        if (at + 1 >= clock_.next_due_time()) claim_due(at + 1);
        write_dram(bytes[i]);
        ++i;
    }
}

uint64_t GusCard::repeat_polls(uint16_t select_port, uint8_t value, uint16_t read_port, machine::Ticks now,
                              uint64_t most) {
    if (uint16_t(select_port - base_) != kPortRegisterSelect || uint16_t(read_port - base_) != kPortDataHigh ||
        value != register_select_ || most == 0) {
        return 0;
    }
    // The last round's read took in the frames due by its time.
    const int64_t last = due_frames_read_unchanged();
    if (last < int64_t(due_)) return 0;
    // The rounds whose reads fall before the frame after 'last' is due.
    const machine::Ticks changes_at = clock_.due_time_after(uint64_t(last) - due_);
    if (changes_at <= now + 1) return 0;
    const uint64_t rounds = std::min(most, (changes_at - now) / 2);
    claim(now + 2 * rounds - 1);
    return rounds;
}

// Follows read_register: what a read would settle or render first.
int64_t GusCard::due_frames_read_unchanged() {
    constexpr int64_t kLastInBlock = kBlockFrames - 1;
    const uint8_t voice_reg = uint8_t(register_select_ - kReadFlag);
    if (voice_reg >= kActiveVoices) return kLastInBlock;  // global registers change only when written
    if (!kAccessDuringReset && !running()) return kLastInBlock;
    const uint32_t v = voice_select_;
    if (held(v)) {
        if (!held_ramping(v)) return kLastInBlock;
        // The ramp ends at the first read with its update frame due.
        return std::min(int64_t(held_ramp_update_[v] - block_phase_), kLastInBlock);
    }
    if (v >= clock_.active_voices() || !Voice::changes_while_rendering(voice_reg)) return kLastInBlock;
    if (!register_settles(v, voice_reg)) return -1;
    return std::min(int64_t(settled_until_[v]), kLastInBlock);
}

void GusCard::write_mix_control(uint8_t value) {
    note_change(CardChangeKind::kMixControl, value);
    finish_frames();  // the frames before it play with the old output setting
    mix_control_ = value;
}

// ---- registers -----------------------------------------------------------------

bool GusCard::running() const { return (reset_ & kResetRun) != 0; }

bool GusCard::voices_step() const { return running() && (kVoicesRunWhileDacOff || (reset_ & kResetDacEnable)); }

bool GusCard::audible() const {
    if (!running() || !(reset_ & kResetDacEnable)) return false;
    return !(kLineOutBitMutes && (mix_control_ & kMixLineOutOff));
}

uint16_t GusCard::read_global_register() const {
    switch (register_select_) {
        case kReadFlag | kActiveVoices: return uint8_t(active_voices_register_ & 0xDF) | unused_bits(0x20);
        case kIrqSource: return 0xE0;  // no voice has an interrupt pending
        case kDramAddressLow: return uint16_t(dram_address_);
        case kDramAddressHigh: return uint16_t(dram_address_ >> 16);
        case kReset: return reset_;
        default: return 0;
    }
}

// A held voice that a write changes: a fade to the level it holds keeps it
// held until the ramp's end, anything else lets it go.
[[gnu::noinline]] void GusCard::change_held_voice(uint32_t v, uint8_t reg, uint16_t value) {
    note_change(CardChangeKind::kVoiceRegister, value, uint8_t(v), reg);
    if (reg == kVolumeControl && voices_[v].ramp_ends_unchanged(uint8_t(value))) {
        hold_ramp_to_its_end(v, uint8_t(value));
        return;
    }
    release_held_voice(v);
    voices_[v].write(reg, value);
    forget_settled(v);
}

// The voice is up to date with the frames due.
void GusCard::change_voice(uint32_t v, uint8_t reg, uint16_t value) {
    if (split_ && !voices_[v].write_keeps(reg, value)) [[unlikely]]
        note_change(CardChangeKind::kVoiceRegister, value, uint8_t(v), reg);
    voices_[v].write(reg, value);
    forget_settled(v);
}

void GusCard::write_global_register(uint8_t reg, uint16_t value) {
    switch (reg) {
        case kActiveVoices: write_active_voices(uint8_t(value)); break;
        case kDramAddressLow: set_dram_address_low(value); break;
        case kDramAddressHigh: dram_address_ = (dram_address_ & 0xFFFF) | uint32_t(value & 0x0F) << 16; break;
        case kReset: write_reset(uint8_t(value)); break;
        default: break;  // DMA, timers, sampling and the joystick are not modelled
    }
}

// While the chip is in reset, DAC and interrupt enable stay off: a write
// that releases the reset leaves them off, a second write sets them.
void GusCard::write_reset(uint8_t value) {
    note_change(CardChangeKind::kReset, value);
    finish_frames();  // the frames before it are made in the old state
    release_held_voices();
    value &= kResetRun | kResetDacEnable | kResetIrqEnable;
    const bool was_running = running();
    if (!was_running || !(value & kResetRun)) {
        value &= kResetRun;
        // The ramps' phase counts from the frame that leaves reset; in
        // reset the voices do not step, so it does not matter there.
        block_phase_ = 0 - uint64_t(due_);
    }
    if (!(value & kResetRun)) {
        if constexpr (kResetClearsVoices) voices_.fill(Voice{});
    }
    reset_ = value;
}

void GusCard::write_active_voices(uint8_t value) {
    note_change(CardChangeKind::kActiveVoices, value);
    active_voices_register_ = value;
    const uint32_t voices = effective_active_voices(value);
    if (voices == clock_.active_voices()) return;
    // A block carries one rate: hand out the frames made at the old one.
    hand_out_block();
    release_held_voices();
    clock_.set_active_voices(voices);
}

// ---- rendering -----------------------------------------------------------------

void GusCard::claim_due(machine::Ticks now) {
    take_frames(clock_.claim(now));
    if (split_) split_->produced(frames_produced_);
}

void GusCard::take_frames(uint64_t frames) {
    frames_produced_ += frames;
    while (frames > 0) {
        const uint32_t take = uint32_t(std::min<uint64_t>(frames, kBlockFrames - due_));
        due_ += take;
        frames -= take;
        if (due_ == kBlockFrames) {
            finish_frames();
            emit_block();
        }
    }
}

bool GusCard::register_settles(uint32_t v, uint8_t reg) {
    if (!Voice::changes_while_rendering(reg)) return true;
    const uint32_t frames = voices_[v].frames_settled(reg, due_ - voice_done_[v], block_phase_ + voice_done_[v]);
    settled_register_[v] = reg;
    settled_until_[v] = voice_done_[v] + std::min(frames, kBlockFrames);
    return due_ <= settled_until_[v];
}

void GusCard::render_voice(uint32_t v) {
    const uint32_t from = voice_done_[v];
    voice_done_[v] = due_;
    forget_settled(v);
    if (held(v)) {
        settle_held_ramp(v);
        return;
    }
    if (!voices_step()) return;
    if (split_) voices_[v].advance(from, due_, block_phase_);  // the copy mixes
    else voices_[v].render(mix_, from, due_, RenderSource{dram_.data(), block_phase_, vector_fetch_});
}

void GusCard::finish_due_frames() {
    for (uint32_t rest = rendering_voices(); rest != 0; rest &= rest - 1) {
        sync_voice(uint32_t(__builtin_ctz(rest)));
    }
    const uint32_t from = block_fill_;
    block_fill_ = due_;
    // The held voices played these frames as rendering would have added them.
    for (uint32_t rest = held_voices_; rest != 0; rest &= rest - 1) {
        const uint32_t v = uint32_t(__builtin_ctz(rest));
        voices_[v].note_held_level(held_[v]);
    }
    int16_t* out = block_.data() + 2 * from;
    // A split card's block goes nowhere and nothing adds to its sums: the
    // copy makes the output.
    if (split_) [[unlikely]] {
    } else if (audible()) {
        mix_.finish(from, due_, held_left_, held_right_, out, vector_fetch_);
    } else {
        std::fill(out, out + 2 * (due_ - from), int16_t(0));
        mix_.drop(from, due_);
    }
    hold_still_voices();
}

void GusCard::hold_still_voices() {
    if (!voices_step()) return;
    for (uint32_t rest = rendering_voices(); rest != 0; rest &= rest - 1) {
        const uint32_t v = uint32_t(__builtin_ctz(rest));
        if (!voices_[v].holds()) continue;
        const HeldContribution c = voices_[v].held_contribution(dram_.data());
        held_[v] = c;
        held_left_ += c.left;
        held_right_ += c.right;
        held_voices_ |= 1u << v;
        voices_[v].for_each_byte_read([this](uint32_t a) { held_bytes_[a / 64] |= uint64_t(1) << (a % 64); });
    }
}

// The voice renders itself from the frame due on: it adds its level to the
// frames due but not yet finished, as the finishing would have.
void GusCard::release_held_voice(uint32_t v) {
    // A ramp still running renders on from here like any other.
    settle_held_ramp(v);
    held_ramping_ &= ~(1u << v);
    const HeldContribution c = held_[v];
    held_voices_ &= ~(1u << v);
    held_left_ -= c.left;
    held_right_ -= c.right;
    voice_done_[v] = due_;
    if (block_fill_ == due_ || (c.left == 0 && c.right == 0) || split_) return;
    voices_[v].note_held_level(c);
    for (uint32_t i = block_fill_; i < due_; ++i) {
        mix_.left[i] += c.left;
        mix_.right[i] += c.right;
    }
}

[[gnu::noinline]] void GusCard::write_dram_slow(uint32_t address, uint8_t value) {
    if (split_) split_->batch().add_memory(frames_produced_, address, value);
    if (rendering_voices() != 0) finish_frames();
    if (held_bytes_[address / 64] >> (address % 64) & 1) release_voices_reading(address);
    store_dram(address, value);
}

// The ramp's first update falls on the first frame not yet due or later;
// the voice's frames so far stay as they were.
void GusCard::hold_ramp_to_its_end(uint32_t v, uint8_t control) {
    voices_[v].write(kVolumeControl, control);
    held_ramping_ |= 1u << v;
    held_ramp_update_[v] = next_ramp_update(block_phase_ + due_, voices_[v].read(kRampRate));
    voice_done_[v] = due_;
    forget_settled(v);
}

void GusCard::end_held_ramp(uint32_t v) {
    voices_[v].update_ramp();
    held_ramping_ &= ~(1u << v);
}

// No held voice reads the byte afterwards.
void GusCard::release_voices_reading(uint32_t address) {
    for (uint32_t rest = held_voices_; rest != 0; rest &= rest - 1) {
        const uint32_t v = uint32_t(__builtin_ctz(rest));
        if (voices_[v].reads_byte(address)) release_held_voice(v);
    }
    held_bytes_[address / 64] &= ~(uint64_t(1) << (address % 64));
}

void GusCard::release_held_voices() {
    for (uint32_t rest = held_voices_; rest != 0; rest &= rest - 1) release_held_voice(uint32_t(__builtin_ctz(rest)));
}

// Hands out the finished frames; every voice is up to date with them.
void GusCard::emit_block() {
    if (block_fill_ == 0) return;
    const uint32_t active = clock_.active_voices();
    if (out_) out_->write(block_.data(), block_fill_, active);
    // A voice counts as up to date with none of the next block's frames due:
    // the held ramps that ended in this block end now.
    for (uint32_t rest = held_ramping_; rest != 0; rest &= rest - 1) settle_held_ramp(uint32_t(__builtin_ctz(rest)));
    // Voices past the active ones render nothing: their levels are 0, and
    // what they keep of the block was reset when they last were active (a
    // change of the voice count hands out the block first).
    for (uint32_t v = 0; v < active; ++v) {
        levels_[v] = uint16_t(std::min<uint32_t>(32767, voices_[v].take_level()));
        voice_done_[v] = 0;
        settled_register_[v] = kNoRegister;
    }
    for (uint32_t v = active; v < kVoices; ++v) levels_[v] = 0;
    block_phase_ += block_fill_;
    block_fill_ = 0;
    due_ = 0;
}

void GusCard::flush() {
    note_change(CardChangeKind::kFlush);
    hand_out_block();
}

}  // namespace vek::card
