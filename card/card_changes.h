// What changes the card's output, each change with the frame it came on:
// the record that a card which only answers the program keeps for a copy
// of it that mixes (see GusCard::split_mixing). Replayed in order on the
// copy, at the same frames, it makes the copy's voices, memory and output
// the same as the card's own would have been.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/audio_out.h"

namespace vek::card {

enum class CardChangeKind : uint8_t {
    kVoiceRegister,  // voice, reg, value: a write that changes the voice
    kMemory,         // bytes into card memory from an address on
    kReset,          // value: the reset register
    kActiveVoices,   // value: the active voices register
    kMixControl,     // value: the mix control port
    kFlush,          // the block handed out as it is
    kOutput,         // out: where blocks go from now on
    kVectorFetch,    // value: vector gathers on or off
};

// 24 bytes: the engine's thread writes one for every change, so the record
// is kept small.
struct CardChange {
    uint64_t frame;    // frames produced in all when it came
    uint32_t address;  // kMemory: the first byte's address
    uint32_t length;   // kMemory: bytes at consecutive addresses, the next ones of the batch's bytes
    uint16_t value;    // kOutput: the output's index in the batch's outputs
    uint8_t voice;
    uint8_t reg;
    CardChangeKind kind;
};
static_assert(sizeof(CardChange) == 24);

// The changes of a stretch of frames, up to `frames` produced in all.
struct CardChangeBatch {
    std::vector<CardChange> changes;
    std::vector<uint8_t> bytes;  // the memory changes' bytes, one change's after another's
    std::vector<machine::AudioOut*> outputs;
    uint64_t frames = 0;

    void clear() {
        changes.clear();
        bytes.clear();
        outputs.clear();
    }
    void add(CardChangeKind kind, uint64_t frame, uint16_t value = 0, uint8_t voice = 0, uint8_t reg = 0) {
        changes.push_back(CardChange{frame, 0, 0, value, voice, reg, kind});
    }
    void add_output(uint64_t frame, machine::AudioOut* out) {
        add(CardChangeKind::kOutput, frame, uint16_t(outputs.size()));
        outputs.push_back(out);
    }
    // A byte into card memory; an upload's bytes at one frame join one change.
    void add_memory(uint64_t frame, uint32_t address, uint8_t value) {
        if (!changes.empty()) {
            CardChange& last = changes.back();
            if (last.kind == CardChangeKind::kMemory && last.frame == frame && last.address + last.length == address) {
                ++last.length;
                bytes.push_back(value);
                return;
            }
        }
        changes.push_back(CardChange{frame, address, 1, 0, 0, 0, CardChangeKind::kMemory});
        bytes.push_back(value);
    }
};

// Where a card that leaves its mixing to a copy sends its changes: it adds
// them to batch() and tells the link its frames as they fall due.
class MixingLink {
  public:
    virtual ~MixingLink() = default;
    CardChangeBatch& batch() { return *batch_; }
    // The card has produced `frames` frames in all: the batch may go to the
    // mixing copy now. Rethrows what the copy's output threw.
    virtual void produced(uint64_t frames) = 0;
    // Returns once the copy has taken every change up to `frames` frames.
    virtual void sync(uint64_t frames) = 0;

  protected:
    CardChangeBatch* batch_ = nullptr;  // the batch being filled, set by the link
};

}  // namespace vek::card
