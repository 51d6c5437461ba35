// One voice of the GF1: its registers, its position through card memory and
// its volume ramp, and the rendering of its contribution to output frames.
//
// Per frame, in the chip's order: fetch and interpolate the sample at the
// position, scale it by volume and pan into the frame's sums, step the
// position (unless stopped), step the volume ramp (when one runs and the
// frame is on the ramp's update phase).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "card/gus_choices.h"
#include "card/gus_fetch.h"
#include "card/gus_mix_buffer.h"
#include "card/gus_registers.h"
#include "card/gus_volume.h"

namespace vek::card {

// What every voice of a block renders from.
struct RenderSource {
    const uint8_t* dram;   // card memory with its guard bytes
    uint64_t first_frame;  // the block's frame 0 counted since the chip left reset (ramp phase)
    bool vector_fetch;     // use the host's vector gathers for runs of frames
};

// Value bits that the start and end registers hold (fraction bits 8..5).
inline constexpr uint32_t kLimitLowMask = 0xFFE0;

// Runs shorter than this are rendered frame by frame.
inline constexpr uint32_t kFewFrames = 8;


// What a voice adds to each side of every frame while it holds one level.
struct HeldContribution {
    int32_t left = 0;
    int32_t right = 0;
};

class Voice {
  public:
    // Register access; reg is the write number 0x00..0x0D (a read uses the
    // same number without the read flag). 8-bit registers take and give
    // the low byte.
    void write(uint8_t reg, uint16_t value);
    uint16_t read(uint8_t reg) const;

    // Renders frames [from, to) of the block: adds this voice's
    // contribution to their sums and steps position and ramp.
    void render(MixBuffer& mix, uint32_t from, uint32_t to, const RenderSource& source);
    // Steps position and ramp over frames [from, to) exactly as render()
    // does, without fetching or mixing anything: for a card that only
    // answers the program while another one mixes (the level stays 0).
    void advance(uint32_t from, uint32_t to, uint64_t first_frame);

    // Largest contribution of either side since the last call, 0..32768.
    uint32_t take_level() {
        const uint32_t level = level_;
        level_ = 0;
        return level;
    }

    // Rendering changes the position and, where it passes a limit, the
    // voice control; a running ramp changes the volume and, where it
    // reaches its limit, the volume control. Nothing else.
    static constexpr bool changes_while_rendering(uint8_t reg) {
        return reg == kVoiceControl || reg == kPositionHigh || reg == kPositionLow || reg == kVolume ||
               reg == kVolumeControl;
    }
    // How many of the next frames, the first of them at ramp phase
    // 'first_frame', render leaving the register's value as it is, so that
    // a reader of it need not wait for them; at least 'pending' when that
    // many do (a lower bound otherwise; UINT32_MAX: all of them).
    uint32_t frames_settled(uint8_t reg, uint32_t pending, uint64_t first_frame) const;
    // Whether writing 'value' to the register leaves the voice as it is.
    // Inline: most of the engine's writes per tick change nothing, and the
    // card tells them with this compare alone.
    [[gnu::always_inline]] bool write_keeps(uint8_t reg, uint16_t value) const {
        const uint8_t byte = uint8_t(value);
        switch (reg) {
            case kVoiceControl: return byte == control_;
            case kFrequency: return uint16_t(value & 0xFFFE) == frequency_;
            case kStartHigh: return with_high(start_, value) == start_;
            case kStartLow: return with_low(start_, uint16_t(value & kLimitLowMask)) == start_;
            case kEndHigh: return with_high(end_, value) == end_;
            case kEndLow: return with_low(end_, uint16_t(value & kLimitLowMask)) == end_;
            case kRampRate: return byte == ramp_rate_;
            case kRampStart: return byte == ramp_start_;
            case kRampEnd: return byte == ramp_end_;
            case kVolume: return int32_t(value >> 4) == volume_;
            case kPositionHigh: return with_high(position_, value) == position_;
            case kPositionLow: return with_low(position_, value) == position_;
            case kPan: return (byte & 0x0F) == pan_;
            case kVolumeControl: return byte == volume_control_;
            default: return true;
        }
    }

    // Whether a ramp started by writing 'control' to the volume control
    // ends at its first update with the volume where it is (a fade to the
    // level the voice already has): until then only that register differs.
    bool ramp_ends_unchanged(uint8_t control) const;
    // The ramp's update of one frame.
    void update_ramp();

    bool ramp_running() const { return (volume_control_ & kCtlFrozen) == 0; }
    bool position_frozen() const { return (control_ & kCtlFrozen) != 0; }

    // A stopped voice without a ramp adds the same to every frame until one
    // of its registers or the card memory under its position changes.
    bool holds() const { return position_frozen() && !ramp_running(); }
    HeldContribution held_contribution(const uint8_t* dram) const;
    // Calls read(address) for each byte of card memory the sample at the
    // position is made from (some of them more than once).
    template <typename Read>
    void for_each_byte_read(Read read) const;
    bool reads_byte(uint32_t address) const {
        bool reads = false;
        for_each_byte_read([&](uint32_t a) { reads = reads || a == address; });
        return reads;
    }
    // Raises the level as rendering frames of a held voice does.
    void note_held_level(const HeldContribution& c) {
        if (c.left == 0 && c.right == 0) return;
        level_ = std::max(level_, uint32_t(std::max(std::abs(c.left), std::abs(c.right))));
    }

  private:
    // A 29-bit address with its high or low register's part replaced.
    static constexpr uint32_t with_high(uint32_t value29, uint16_t high) {
        return (value29 & 0xFFFF) | (uint32_t(high & 0x1FFF) << 16);
    }
    static constexpr uint32_t with_low(uint32_t value29, uint16_t low) { return (value29 & ~0xFFFFu) | low; }

    int32_t fetch_current(const uint8_t* dram) const;

    template <bool kWide, bool kDown>
    uint32_t mix_playing(MixBuffer& mix, uint32_t from, uint32_t to, const RenderSource& source, int32_t& peak);
    uint32_t render_playing(MixBuffer& mix, uint32_t from, uint32_t frames, const RenderSource& source);
    uint32_t render_few(MixBuffer& mix, uint32_t from, uint32_t to, const uint8_t* dram);
    template <bool kWide, bool kDown>
    uint32_t few_frames(MixBuffer& mix, uint32_t from, uint32_t to, const uint8_t* dram);
    uint32_t render_ramping(MixBuffer& mix, uint32_t from, uint32_t frames, const RenderSource& source);
    template <bool kWide>
    uint32_t ramp_frames(MixBuffer& mix, uint32_t from, uint32_t frames, const RenderSource& source);
    uint32_t ramp_steps_within() const;
    bool no_limit_within(uint32_t frames) const;
    void render_held(MixBuffer& mix, uint32_t from, uint32_t frames, const uint8_t* dram);

    // The position after 'next', which has passed the limit in the voice's
    // direction: loop, turn, roll over or stop.
    uint32_t pass_limit(uint32_t next);
    // One step from 'position' in a run of frames, passing the limit where
    // the step reaches it; false when the voice stopped or turned there,
    // which ends the run.
    template <bool kDown>
    bool step_in_run(uint32_t& position, uint32_t step);
    void step_position();
    // step_position() over 'frames' frames, the runs between limits at once.
    void step_positions(uint32_t frames);
    struct RampStep {
        int32_t volume;
        uint8_t control;
    };
    RampStep ramp_step(int32_t volume, uint8_t control) const;
    void step_ramp();
    void set_volume(int32_t v) {
        volume_ = v;
        gain_ = stereo_gain(volume_, pan_);
    }
    void note_level(int32_t peak_sample, const StereoGain& g);
    // Sets the vector loops below to those for the data width and 'step';
    // most runs of a voice keep both, so picking them costs one compare.
    template <bool kWide>
    void pick_run_loops(uint32_t step) {
        const uint32_t key = (step << 1 | uint32_t(kWide)) + 1;
        if (key == run_loops_key_) [[likely]] return;
        run_loops_key_ = key;
        mix_loop_ = mix_run_loop(kWide, step);
        ramp_loop_ = ramp_run_loop(kWide, step);
    }

    // Registers, in the chip's internal widths.
    uint8_t control_ = kBootVoiceControl;
    uint16_t frequency_ = 0;      // bit 0 is not held
    uint32_t start_ = 0;          // 20.9, fraction bits 8..5 only
    uint32_t end_ = 0;            // 20.9, fraction bits 8..5 only
    uint32_t position_ = 0;       // 20.9
    uint8_t ramp_rate_ = 0;       // bits 5..0 increment, 7..6 divider
    uint8_t ramp_start_ = 0;      // lower limit, V bits 11..4
    uint8_t ramp_end_ = 0;        // upper limit, V bits 11..4
    int32_t volume_ = 0;          // V, 0..0xFFF
    uint8_t pan_ = kBootPan;
    uint8_t volume_control_ = kBootVolumeControl;

    // The two sides' gains for the current volume and pan, kept up to date
    // whenever either changes.
    StereoGain gain_ = stereo_gain(0, kBootPan);
    uint32_t level_ = 0;

    // The vector loops last picked, for the width and step in
    // run_loops_key_ ((step << 1 | wide) + 1; 0 before the first pick).
    uint32_t run_loops_key_ = 0;
    MixRunLoop mix_loop_ = nullptr;
    RampRunLoop ramp_loop_ = nullptr;
};

// Two bytes from the address on, the second one past the end being the
// first of memory; for 16-bit data the two words from the byte address on,
// or the word the second point wraps to.
template <typename Read>
void Voice::for_each_byte_read(Read read) const {
    const uint32_t a = position_ >> kFractionBits;
    if (control_ & kCtl16Bit) {
        const uint32_t first = wide_byte_address(a);
        const uint32_t next = wide_byte_address((a + 1) & kDramMask);
        for (uint32_t b = 0; b < 4; ++b) read((first + b) & kDramMask);
        for (uint32_t b = 0; b < 2; ++b) read((next + b) & kDramMask);
    } else {
        read(a);
        read((a + 1) & kDramMask);
    }
}

inline uint16_t Voice::read(uint8_t reg) const {
    switch (reg) {
        case kVoiceControl: return control_;
        case kFrequency: return uint16_t(frequency_ | unused_bits(0x0001));
        case kStartHigh: return uint16_t(start_ >> 16 | unused_bits(0xE000));
        case kStartLow: return uint16_t((start_ & kLimitLowMask) | unused_bits(0x001F));
        case kEndHigh: return uint16_t(end_ >> 16 | unused_bits(0xE000));
        case kEndLow: return uint16_t((end_ & kLimitLowMask) | unused_bits(0x001F));
        case kRampRate: return ramp_rate_;
        case kRampStart: return ramp_start_;
        case kRampEnd: return ramp_end_;
        case kVolume: return uint16_t(volume_ << 4 | unused_bits(0x000F));
        case kPositionHigh: return uint16_t(position_ >> 16 | unused_bits(0xE000));
        case kPositionLow: return uint16_t(position_ & 0xFFFF);
        case kPan: return uint16_t(pan_ | unused_bits(0x00F0));
        case kVolumeControl: return volume_control_;
        default: return unused_bits(0xFFFF);
    }
}

}  // namespace vek::card
