// The card's mixing on a thread of its own: the card on the bus goes on
// answering the program (the engine's thread) and hands its changes in
// batches to a copy of it that mixes on a worker thread and writes the
// blocks into the card's output, there. The same frames, in blocks of the
// same sizes, as the card would have written itself.
//
//     card::MixThread mixing(card);    // from here on
//     ... run the program; the output's write() is called on the worker ...
//     card.set_audio_out(nullptr);     // returns once the blocks before are written
//
// When it goes, the copy comes back into the card, which mixes on its own
// again from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "card/card_changes.h"
#include "card/gus_card.h"
#include "machine/hand_off.h"

namespace vek::card {

struct MixThreadOptions {
    // Frames of a batch: each hand-over wakes the worker, so not too few.
    uint64_t batch_frames = 32768;
    // Batches the card may run ahead of the mixing: enough for stretches of
    // the song where mixing is the heavier part (many voices, few changes),
    // so the engine does not wait for it there while the mixing is idle in
    // others; each batch keeps the memory of its changes (a few hundred KB
    // at 32 voices).
    size_t batches = 32;
    // Off, every batch is replayed at once on the caller's thread (the same
    // changes at the same frames, for tests and the fuzz harness).
    bool own_thread = true;
};

class MixThread : public MixingLink {
  public:
    explicit MixThread(GusCard& card, const MixThreadOptions& options = {});
    // Waits for the copy to take every change, then joins it back into the card.
    ~MixThread() override;
    MixThread(const MixThread&) = delete;
    MixThread& operator=(const MixThread&) = delete;

    void produced(uint64_t frames) override;
    void sync(uint64_t frames) override;
    // Rethrows what the output threw on the worker.
    void rethrow_failure();

  private:
    void hand_over(uint64_t frames);
    void replay(CardChangeBatch& batch);

    GusCard& card_;
    uint64_t batch_frames_;
    uint64_t batch_start_ = 0;
    std::unique_ptr<GusCard> copy_;
    CardChangeBatch inline_batch_;  // the batch without a thread of its own
    bool failed_ = false;
    std::optional<machine::HandOff<CardChangeBatch>> ring_;  // last: its worker stops first
};

}  // namespace vek::card
