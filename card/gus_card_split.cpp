// The card's mixing split off onto a copy of it: the card that answers the
// program records the changes, the copy replays them at their frames.
//
// The copy makes the same output as the card itself would: it starts from
// the card's whole state, and its voices, memory and blocks change only
// through what it replays. Reads change nothing the output depends on (a
// read brings a voice up to date sooner, which leaves its frames as they
// are), and a voice register write that leaves the voice as it is changes
// nothing either, so neither is recorded.
#include <stdexcept>
#include <utility>

#include "card/gus_card.h"

namespace vek::card {

std::unique_ptr<GusCard> GusCard::split_mixing(MixingLink& link) {
    if (split_) throw std::logic_error("the card's mixing is split off already");
    std::unique_ptr<GusCard> copy(new GusCard(*this));
    split_ = &link;
    // The sums of the due frames are the copy's now; this card's stay clear.
    mix_.drop(0, kBlockFrames);
    out_ = nullptr;
    levels_.fill(0);
    link.batch().clear();
    link.batch().frames = frames_produced_;
    return copy;
}

void GusCard::split_output(machine::AudioOut* out) {
    split_->batch().add_output(frames_produced_, out);
    split_->sync(frames_produced_);
}

void GusCard::replay(const CardChangeBatch& batch) {
    const uint8_t* bytes = batch.bytes.data();
    for (const CardChange& change : batch.changes) {
        take_frames_to(change.frame);
        apply(change, bytes, batch.outputs.data());
        if (change.kind == CardChangeKind::kMemory) bytes += change.length;
    }
    take_frames_to(batch.frames);
}

void GusCard::apply(const CardChange& change, const uint8_t* bytes, machine::AudioOut* const* outputs) {
    switch (change.kind) {
        case CardChangeKind::kVoiceRegister:
            voice_select_ = change.voice;
            select_register(change.reg);
            write_register(change.value);
            break;
        case CardChangeKind::kMemory:
            for (uint32_t i = 0; i < change.length; ++i) {
                dram_address_ = (change.address + i) & kDramMask;
                write_dram(bytes[i]);
            }
            break;
        case CardChangeKind::kReset: write_reset(uint8_t(change.value)); break;
        case CardChangeKind::kActiveVoices: write_active_voices(uint8_t(change.value)); break;
        case CardChangeKind::kMixControl: write_mix_control(uint8_t(change.value)); break;
        case CardChangeKind::kFlush: hand_out_block(); break;
        case CardChangeKind::kOutput: out_ = outputs[change.value]; break;
        case CardChangeKind::kVectorFetch: vector_fetch_ = change.value != 0; break;
    }
}

// The copy's port latches are those its replay last set: the card's own
// stay, so a program in the middle of an access goes on as it was.
void GusCard::join_mixing(std::unique_ptr<GusCard> mixing) {
    split_ = nullptr;
    if (!mixing) return;  // the sums stayed clear, so the card mixes on from silence
    const uint8_t voice_select = voice_select_, register_select = register_select_, latched_low = latched_low_;
    const bool selected_wide = selected_wide_;
    const uint32_t dram_address = dram_address_;
    *this = std::move(*mixing);
    voice_select_ = voice_select;
    register_select_ = register_select;
    selected_wide_ = selected_wide;
    latched_low_ = latched_low;
    dram_address_ = dram_address;
}

}  // namespace vek::card
