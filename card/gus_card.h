// The emulated GF1 wavetable card: a device on the port bus at its base port
// (base+0x000..0x00F and base+0x100..0x10F) with 1 MB of card memory and 32
// voices, mixed to signed 16-bit stereo at 617400 / N frames per second for
// N active voices (14..32).
//
// The card keeps no clock of its own: every port access brings it 'now',
// and the machine tells it about time jumps (advance_to). The frames that
// fall before 'now' join the current output block at once, but a voice
// renders its part of them only when something depends on it: a read of
// one of its registers that those frames may change (the position, the
// controls near a limit, the volume while a ramp runs) or a write that
// changes the voice brings that voice up to date; a change that reaches
// every voice (card memory, reset, voice count, output) brings all of them,
// and a full block is finished and handed to the machine::AudioOut set on it. So a
// program that polls one voice's ramp in a busy wait sees it end at its
// frame in virtual time, while the voice and the others render the same
// frames later in one run. Each voice depends on nothing but its own
// registers and on what reaches all voices, and the frames' sums are added
// in any order, so the output is the same as if every frame were made at
// its own time. Stopped voices without a ramp are not rendered at all:
// what they hold is added to every frame as the frames are finished.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/audio_out.h"
#include "machine/clock.h"
#include "card/card_changes.h"
#include "card/gus_choices.h"
#include "card/gus_frame_clock.h"
#include "card/gus_mix_buffer.h"
#include "card/gus_registers.h"
#include "card/gus_voice.h"
#include "machine/port_bus.h"
#include "machine/zeroed_buffer.h"

namespace vek::card {

class GusCard : public machine::PortDevice, public machine::TimedDevice {
  public:
    static constexpr uint32_t kVoices = 32;
    static_assert(kMinActiveVoices >= 1 && kMaxVoices == kVoices);

    // A card powered on at the given virtual time: its first frame falls then.
    explicit GusCard(uint16_t base_port, machine::Ticks power_on = 0);
    GusCard& operator=(const GusCard&) = delete;

    uint16_t base_port() const { return base_; }

    // ---- the bus -------------------------------------------------------------
    uint8_t in8(uint16_t port, machine::Ticks now) override;
    void out8(uint16_t port, uint8_t value, machine::Ticks now) override;
    uint16_t in16(uint16_t port, machine::Ticks now) override;
    void out16(uint16_t port, uint16_t value, machine::Ticks now) override;
    // The ports the program uses most are answered by their own functions.
    machine::PortHandlers handlers(uint16_t port) override;
    // Reads of card memory change nothing: a run of them takes in the
    // frames due by the last one and no more.
    bool in8_repeated(uint16_t port, uint32_t count, machine::Ticks now) override {
        if (uint16_t(port - base_) != kPortDram) return false;
        if (count != 0) claim(now + (count - 1));
        return true;
    }
    // A busy wait on a register: the rounds before the register's value
    // may change (or before the block is full) read as the last one did.
    uint64_t repeat_polls(uint16_t select_port, uint8_t value, uint16_t read_port, machine::Ticks now,
                          uint64_t most) override;
    // An upload's pairs of address and memory byte, each as out16 and out8
    // take it; the pairs that change nothing but the address register and
    // one plain byte of card memory (no frame falls due, no voice renders
    // or is held on the byte) in one tight loop.
    void out_address_data_run(uint16_t address_port, uint16_t first_value, uint16_t data_port, const uint8_t* bytes,
                              size_t count, machine::Ticks now) override;

    // ---- time ----------------------------------------------------------------
    // The frames due join the block; the voices render them when something
    // needs them (a block is full, a change, flush), so a voice's frames
    // between the program's accesses to it render in one run.
    void advance_to(machine::Ticks now) override { claim(now); }

    // ---- output --------------------------------------------------------------
    // Where finished blocks go (not owned; nullptr discards them). While
    // the mixing is split off, the copy's output changes at this frame,
    // and the call returns once the copy has handed the blocks before out.
    void set_audio_out(machine::AudioOut* out) {
        if (split_) [[unlikely]] split_output(out);
        else out_ = out;
    }
    // Hands the frames of a partly filled block to the output now: those
    // made up to the last access or advance_to (machine::Machine::sync_devices
    // brings the card up to the machine's present first).
    void flush();
    uint32_t active_voices() const { return clock_.active_voices(); }
    // Output frames per second: 617400 / active voices.
    double output_rate() const { return machine::card_rate(clock_.active_voices()).hz(); }
    // Frames produced since power-on, up to the last access or advance_to
    // (handed out, waiting in the block, or due and made when needed).
    uint64_t frames_produced() const { return frames_produced_; }
    // Each voice's largest contribution to either side over the last block
    // handed to the output, 0..32767 (0 for voices that are not processed,
    // and for every voice while the mixing is split off).
    const std::array<uint16_t, kVoices>& voice_levels() const { return levels_; }

    // Renders runs of frames with the host's vector gathers when it has
    // them (the default); off, it renders the same with plain code.
    void set_vector_fetch(bool on) {
        vector_fetch_ = on && vector_fetch_available();
        note_change(CardChangeKind::kVectorFetch, vector_fetch_);
    }
    bool vector_fetch() const { return vector_fetch_; }

    // ---- mixing on another thread ----------------------------------------------
    // From now on this card answers the program exactly as before (every
    // register, position, ramp and memory byte it reads back) but mixes
    // nothing: it sends each change of what the output depends on, with its
    // frame, to `link`. The card returned is its copy as it is now, which
    // mixes from the link's batches (replay) and writes the blocks into
    // the output set here: the same frames as this card would have made.
    // std::logic_error when the mixing is split off already.
    std::unique_ptr<GusCard> split_mixing(MixingLink& link);
    bool mixing_split() const { return split_ != nullptr; }
    // The copy's side: takes a batch's changes at their frames, then the
    // frames up to the batch's end.
    void replay(const CardChangeBatch& batch);
    // Ends the split: the copy, which has taken every change the link was
    // given, comes back into this card, which then mixes on its own again
    // (nullptr: the card keeps its own voices, blocks before now left out).
    void join_mixing(std::unique_ptr<GusCard> mixing);

    // ---- card memory, for tools and tests -------------------------------------
    const uint8_t* memory() const { return dram_.data(); }
    uint32_t memory_size() const { return kDramSize; }

  private:
    // A copy of the whole card, and a copy coming back (split_mixing).
    GusCard(const GusCard&) = default;
    GusCard& operator=(GusCard&&) = default;

    // Frames that fall before 'now' join the block, still to be rendered.
    void claim(machine::Ticks now) {
        if (now >= clock_.next_due_time()) claim_due(now);
    }
    void claim_due(machine::Ticks now);
    // The next frames join the block, up to `frames` produced in all.
    void take_frames(uint64_t frames);
    void take_frames_to(uint64_t frames) {
        if (frames > frames_produced_) {
            clock_.advance(frames - frames_produced_);
            take_frames(frames - frames_produced_);
        }
    }
    // Records a change for the mixing copy while the mixing is split off.
    void note_change(CardChangeKind kind, uint16_t value = 0, uint8_t voice = 0, uint8_t reg = 0) {
        if (split_) [[unlikely]] split_->batch().add(kind, frames_produced_, value, voice, reg);
    }
    void split_output(machine::AudioOut* out);
    // bytes: the change's own memory bytes.
    void apply(const CardChange& change, const uint8_t* bytes, machine::AudioOut* const* outputs);
    // Whether a voice has rendered its part of the block's due frames
    // (voices past the active ones render nothing).
    bool voice_up_to_date(uint32_t v) const { return v >= clock_.active_voices() || voice_done_[v] == due_; }
    // Brings one voice's part of the block's due frames up to date.
    void sync_voice(uint32_t v) {
        if (!voice_up_to_date(v)) render_voice(v);
    }
    // Whether the voice's register reads as it would with the voice up to
    // date. A busy wait asks the same again and again: the frame up to
    // which the register is settled is kept for the last register asked
    // until the voice renders or changes.
    bool voice_register_known(uint32_t v, uint8_t reg) const {
        return voice_up_to_date(v) || (settled_register_[v] == reg && due_ <= settled_until_[v]);
    }
    bool voice_register_settled(uint32_t v, uint8_t reg) {
        return voice_register_known(v, reg) || register_settles(v, reg);
    }
    bool register_settles(uint32_t v, uint8_t reg);
    // The most frames the block may have due with a read of the selected
    // register answering as it does now, within the block (below due_: a
    // read now may answer otherwise).
    int64_t due_frames_read_unchanged();
    void forget_settled(uint32_t v) { settled_register_[v] = kNoRegister; }
    void render_voice(uint32_t v);
    // Brings every voice up to date and makes the output of the due frames.
    void finish_frames() {
        if (block_fill_ < due_) finish_due_frames();
    }
    void finish_due_frames();
    void emit_block();
    void hand_out_block() {
        finish_frames();
        emit_block();
    }

    // Voices that hold one level (stopped, no ramp) while the voices step
    // do not render: what they add to every frame is added when frames are
    // finished. A voice is taken in once all frames due are finished, and
    // let go before anything that may change its level: a write to one of
    // its registers or to a byte of card memory its sample reads; reset and
    // the voice count let all go.
    bool held(uint32_t v) const { return (held_voices_ >> v & 1) != 0; }
    // The active voices that are not held.
    uint32_t rendering_voices() const {
        // At least 14 voices are active, so the shift stays below 32.
        return (~0u >> (kVoices - clock_.active_voices())) & ~held_voices_;
    }
    // A held voice may be faded to the level it holds (as idle voices are
    // on every tick): it stays held, and only its volume control reads the
    // ramp running until the ramp's first update, which ends it there.
    bool held_ramping(uint32_t v) const { return (held_ramping_ >> v & 1) != 0; }
    void hold_ramp_to_its_end(uint32_t v, uint8_t control);
    // Ends the ramp of a held voice when its update frame has come.
    void settle_held_ramp(uint32_t v) {
        if (held_ramping(v) && int64_t(block_phase_ + due_ - held_ramp_update_[v]) > 0) end_held_ramp(v);
    }
    void end_held_ramp(uint32_t v);
    void hold_still_voices();
    void release_held_voice(uint32_t v);
    void release_voices_reading(uint32_t address);
    void release_held_voices();

    bool running() const;
    bool voices_step() const;
    bool audible() const;

    // The accesses a program makes most, each taking in the frames due by
    // its time first: the selects, the data ports and the card memory port.
    // Rendering does not read the selects, so they take in the frames
    // after the write, where the call needs no frame of its own.
    void out_register_select(uint8_t value, machine::Ticks now) {
        select_register(value);
        claim(now);
    }
    void out_voice_select(uint8_t value, machine::Ticks now) {
        voice_select_ = value & 0x1F;
        claim(now);
    }
    void out_data_high(uint8_t value, machine::Ticks now) {
        claim(now);
        write_data8(value);
    }
    void out_dram(uint8_t value, machine::Ticks now) {
        claim(now);
        write_dram(value);
    }
    // A voice register read in a busy wait, the voice up to date or the
    // register settled, is answered with no call on its way.
    uint8_t in_data_high(machine::Ticks now) {
        claim(now);
        const uint8_t voice_reg = uint8_t(register_select_ - kReadFlag);
        const uint16_t v = voice_reg < kActiveVoices && voice_register_known(voice_select_, voice_reg)
                               ? voices_[voice_select_].read(voice_reg)
                               : read_register();
        return selected_wide_ ? uint8_t(v >> 8) : uint8_t(v);
    }
    // The reads a program makes to pass time.
    uint8_t in_dram(machine::Ticks now) {
        claim(now);
        return dram_[dram_address()];
    }
    uint16_t in_data16(machine::Ticks now) {
        claim(now);
        const uint16_t v = read_register();
        return selected_wide_ ? v : uint16_t(v | v << 8);
    }
    // The engine's 16-bit writes all go to the data port; an upload sets
    // the card memory address with one before every byte.
    void out_data16(uint16_t value, machine::Ticks now) {
        claim(now);
        write_data16(value);
    }

    // The full handling of a port access, once the due frames are claimed.
    uint8_t read_port(uint16_t port);
    // A 16-bit write to the data port, once the due frames are claimed.
    void write_data16(uint16_t value) {
        latched_low_ = uint8_t(value);
        if (register_select_ == kDramAddressLow) {
            set_dram_address_low(value);
            return;
        }
        write_register(selected_wide_ ? value : uint16_t(value >> 8));
    }
    // A byte to the high data port: an 8-bit register, or the high half of
    // a 16-bit one with the latched low byte.
    void write_data8(uint8_t value) {
        if (selected_wide_) {
            const uint16_t low = kLoneHighByteUsesLatchedLow ? latched_low_ : 0;
            write_register(uint16_t(low | value << 8));
        } else {
            write_register(value);
        }
    }
    void write_port(uint16_t port, uint8_t value);
    void write_mix_control(uint8_t value);
    void select_register(uint8_t reg) {
        register_select_ = reg;
        selected_wide_ = kWideRegisters[reg];
    }
    uint16_t read_register() {
        const uint8_t voice_reg = uint8_t(register_select_ - kReadFlag);
        if (voice_reg < kActiveVoices) {
            if (!kAccessDuringReset && !running()) return 0;
            // A held voice changes nothing but the end of a ramp to its level.
            if (held(voice_select_)) settle_held_ramp(voice_select_);
            else if (!voice_register_settled(voice_select_, voice_reg)) render_voice(voice_select_);
            return voices_[voice_select_].read(voice_reg);
        }
        return read_global_register();
    }
    uint16_t read_global_register() const;
    // A write that changes nothing leaves the frames due to be rendered
    // later, and the mixing copy needs the writes that change the voice
    // only. The writes that change nothing (the most common kind: a fade of
    // an idle voice to where it is, a pan or frequency as it was) are told
    // here with no call but the register compare.
    void write_register(uint16_t value) {
        const uint8_t reg = register_select_;
        if (reg >= kActiveVoices) {
            write_global_register(reg, value);
            return;
        }
        if (!kAccessDuringReset && !running()) return;
        const uint32_t v = voice_select_;
        if (held(v)) {
            settle_held_ramp(v);
            if (!voices_[v].write_keeps(reg, value)) change_held_voice(v, reg, value);
            return;
        }
        if (!voice_up_to_date(v)) {
            if (voices_[v].write_keeps(reg, value) &&
                (!Voice::changes_while_rendering(reg) || register_settles(v, reg))) {
                return;
            }
            render_voice(v);
        }
        change_voice(v, reg, value);
    }
    void write_global_register(uint8_t reg, uint16_t value);
    void change_held_voice(uint32_t v, uint8_t reg, uint16_t value);
    void change_voice(uint32_t v, uint8_t reg, uint16_t value);
    void write_reset(uint8_t value);
    void write_active_voices(uint8_t value);
    uint32_t dram_address() const { return dram_address_ & kDramMask; }
    void set_dram_address_low(uint16_t value) { dram_address_ = (dram_address_ & 0xF0000) | value; }
    // A byte to card memory at the address register. Every voice that
    // renders may read the byte, so the frames due are finished first; held
    // voices that read it are let go. While every voice is held, as during
    // an upload before playing, and none of them reads the byte, it is a
    // store and nothing more (and a change for the mixing copy while the
    // mixing is split off).
    void write_dram(uint8_t value) {
        if (!kAccessDuringReset && !running()) return;
        const uint32_t address = dram_address();
        if (rendering_voices() == 0 && !(held_bytes_[address / 64] >> (address % 64) & 1) && !split_) [[likely]] {
            store_dram(address, value);
            return;
        }
        write_dram_slow(address, value);
    }
    void write_dram_slow(uint32_t address, uint8_t value);
    // Whether no voice is held on any of the bytes [address, address + count) (count > 0).
    bool none_held(uint32_t address, size_t count) const;
    void store_dram(uint32_t address, uint8_t value) {
        dram_[address] = value;
        if (address < kDramGuardBytes) dram_[kDramSize + address] = value;
    }

    uint16_t base_;

    // Port latches and global registers.
    uint8_t voice_select_ = 0;
    uint8_t register_select_ = 0;
    bool selected_wide_ = false;  // the selected register moves 16 bits
    uint8_t latched_low_ = 0;
    uint8_t mix_control_;
    uint8_t reset_;
    uint8_t active_voices_register_;
    uint32_t dram_address_ = 0;

    std::array<Voice, kVoices> voices_{};
    machine::ZeroedBuffer<uint8_t> dram_;  // card memory, then guard bytes repeating its first bytes

    // Rendering. The block's frames [0, due_) have fallen due; voice v has
    // added its part of [0, voice_done_[v]); [0, block_fill_) are finished.
    FrameClock clock_;
    uint64_t frames_produced_ = 0;
    MixBuffer mix_;
    std::array<int16_t, 2 * kBlockFrames> block_{};
    uint32_t due_ = 0;
    std::array<uint32_t, kVoices> voice_done_{};
    uint32_t block_fill_ = 0;
    // Ramp phase of the block's frame 0: frames since the chip last left
    // reset (wrapping below 0 when it left reset within the block).
    uint64_t block_phase_ = 0;
    machine::AudioOut* out_ = nullptr;
    bool vector_fetch_;
    std::array<uint16_t, kVoices> levels_{};

    // Per voice: a register (kNoRegister for none) whose value stays as it
    // is while no more than settled_until_ of the block's frames are due.
    static constexpr uint8_t kNoRegister = 0xFF;
    std::array<uint8_t, kVoices> settled_register_;
    std::array<uint32_t, kVoices> settled_until_{};

    // The held voices (bit v for voice v), each one's contribution and
    // their sums per side.
    uint32_t held_voices_ = 0;
    std::array<HeldContribution, kVoices> held_{};
    int32_t held_left_ = 0;
    int32_t held_right_ = 0;
    // Bit per byte of card memory: set for the bytes held voices read (and
    // for some they no longer read, cleared once a write finds that).
    machine::ZeroedBuffer<uint64_t> held_bytes_;
    // Held voices whose ramp runs to its end without a change of level
    // (bit v for voice v), and the ramp phase of each one's update frame.
    uint32_t held_ramping_ = 0;
    std::array<uint64_t, kVoices> held_ramp_update_{};

    // While the mixing is split off: where the changes go (not owned).
    MixingLink* split_ = nullptr;
};

}  // namespace vek::card
