#include "machine/gus_card.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "machine/gus_choices.h"
#include "machine/gus_registers.h"

namespace vek::machine {

using namespace gus;

GusCard::GusCard(uint16_t base_port, Ticks power_on)
    : base_(base_port),
      mix_control_(kBootMixControl),
      reset_(kBootReset),
      active_voices_register_(kBootActiveVoices),
      dram_(kDramSize + kDramGuardBytes, 0),
      clock_(power_on),
      vector_fetch_(vector_fetch_available()) {
    clock_.set_active_voices(effective_active_voices(active_voices_register_));
}

// ---- the bus -------------------------------------------------------------------

// Every access takes in the frames due by its time; only those that read or
// change what rendering uses bring voices up to date.
//
// The accesses a program makes most (a voice register read in a busy wait,
// the selects) are answered first, with no call on their way while no frame
// falls due and the voice is up to date; everything else goes on to the
// full handling below.
uint8_t GusCard::in8(uint16_t port, Ticks now) {
    if (now >= clock_.next_due_time()) [[unlikely]] return claim_and_read(port, now);
    if (uint16_t(port - base_) == kPortDataHigh) [[likely]] {
        const uint8_t voice_reg = uint8_t(register_select_ - kReadFlag);
        if (voice_reg < kActiveVoices && voice_up_to_date(voice_select_)) {
            const uint16_t v = voices_[voice_select_].read(voice_reg);
            return selected_wide_ ? uint8_t(v >> 8) : uint8_t(v);
        }
    }
    return read_port(port);
}

[[gnu::noinline]] uint8_t GusCard::claim_and_read(uint16_t port, Ticks now) {
    claim_due(now);
    return read_port(port);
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

void GusCard::out8(uint16_t port, uint8_t value, Ticks now) {
    if (now >= clock_.next_due_time()) [[unlikely]] {
        claim_and_write(port, value, now);
        return;
    }
    const uint16_t offset = uint16_t(port - base_);
    if (offset == kPortRegisterSelect) [[likely]] {
        select_register(value);
    } else if (offset == kPortVoiceSelect) {
        voice_select_ = value & 0x1F;
    } else {
        write_port(port, value);
    }
}

[[gnu::noinline]] void GusCard::claim_and_write(uint16_t port, uint8_t value, Ticks now) {
    claim_due(now);
    write_port(port, value);
}

[[gnu::noinline]] void GusCard::write_port(uint16_t port, uint8_t value) {
    switch (uint16_t(port - base_)) {
        case kPortMixControl:
            finish_frames();  // the frames before it play with the old output setting
            mix_control_ = value;
            break;
        case kPortVoiceSelect: voice_select_ = value & 0x1F; break;
        case kPortRegisterSelect: select_register(value); break;
        case kPortDataLow: latched_low_ = value; break;  // only latched
        case kPortDataHigh:
            if (selected_wide_) {
                const uint16_t low = kLoneHighByteUsesLatchedLow ? latched_low_ : 0;
                write_register(uint16_t(low | value << 8));
            } else {
                write_register(value);
            }
            break;
        case kPortDram:
            if (kAccessDuringReset || running()) {
                finish_frames();  // every voice may read the byte
                const uint32_t address = dram_address();
                dram_[address] = value;
                if (address < kDramGuardBytes) dram_[kDramSize + address] = value;
            }
            break;
        default: break;
    }
}

uint16_t GusCard::in16(uint16_t port, Ticks now) {
    if (uint16_t(port - base_) != kPortDataLow) return PortDevice::in16(port, now);
    claim(now);
    const uint16_t v = read_register();
    return selected_wide_ ? v : uint16_t(v | v << 8);
}

void GusCard::out16(uint16_t port, uint16_t value, Ticks now) {
    if (uint16_t(port - base_) != kPortDataLow) {
        PortDevice::out16(port, value, now);
        return;
    }
    claim(now);
    latched_low_ = uint8_t(value);
    write_register(selected_wide_ ? value : uint16_t(value >> 8));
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

void GusCard::write_register(uint16_t value) {
    const uint8_t reg = register_select_;
    if (reg < kActiveVoices) {
        if (!kAccessDuringReset && !running()) return;
        sync_voice(voice_select_);
        voices_[voice_select_].write(reg, value);
        return;
    }
    switch (reg) {
        case kActiveVoices: write_active_voices(uint8_t(value)); break;
        case kDramAddressLow: dram_address_ = (dram_address_ & 0xF0000) | value; break;
        case kDramAddressHigh: dram_address_ = (dram_address_ & 0xFFFF) | uint32_t(value & 0x0F) << 16; break;
        case kReset: write_reset(uint8_t(value)); break;
        default: break;  // DMA, timers, sampling and the joystick are not modelled
    }
}

// While the chip is in reset, DAC and interrupt enable stay off: a write
// that releases the reset leaves them off, a second write sets them.
void GusCard::write_reset(uint8_t value) {
    finish_frames();  // the frames before it are made in the old state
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
    active_voices_register_ = value;
    const uint32_t voices = effective_active_voices(value);
    if (voices == clock_.active_voices()) return;
    // A block carries one rate: hand out the frames made at the old one.
    flush();
    clock_.set_active_voices(voices);
}

// ---- rendering -----------------------------------------------------------------

void GusCard::claim_due(Ticks now) {
    uint64_t frames = clock_.claim(now);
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

void GusCard::render_voice(uint32_t v) {
    const uint32_t from = voice_done_[v];
    voice_done_[v] = due_;
    if (!voices_step()) return;
    voices_[v].render(mix_, from, due_, RenderSource{dram_.data(), block_phase_, vector_fetch_});
}

void GusCard::finish_due_frames() {
    const uint32_t active = clock_.active_voices();
    for (uint32_t v = 0; v < active; ++v) sync_voice(v);
    const uint32_t from = block_fill_;
    const uint32_t frames = due_ - from;
    int16_t* out = block_.data() + 2 * from;
    block_fill_ = due_;
    if (!audible()) {
        std::fill(out, out + 2 * frames, int16_t(0));
        return;
    }
    const int32_t* left = mix_.left.data() + from;
    const int32_t* right = mix_.right.data() + from;
    uint32_t i = 0;
#ifdef __SSE2__
    // Four frames at a time: interleave the sides and saturate to 16 bits
    // in one pack, which is saturate16 lane by lane.
    for (; i + 4 <= frames; i += 4) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
        const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), packed);
    }
#endif
    for (; i < frames; ++i) {
        out[2 * i] = saturate16(left[i]);
        out[2 * i + 1] = saturate16(right[i]);
    }
}

// Hands out the finished frames; every voice is up to date with them.
void GusCard::emit_block() {
    if (block_fill_ == 0) return;
    if (out_) out_->write(block_.data(), block_fill_, clock_.active_voices());
    for (uint32_t v = 0; v < kVoices; ++v) {
        levels_[v] = uint16_t(std::min<uint32_t>(32767, voices_[v].take_level()));
    }
    mix_.clear(block_fill_);
    block_phase_ += block_fill_;
    block_fill_ = 0;
    due_ = 0;
    voice_done_.fill(0);
}

void GusCard::flush() {
    finish_frames();
    emit_block();
}

}  // namespace vek::machine
