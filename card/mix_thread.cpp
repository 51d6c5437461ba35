#include "card/mix_thread.h"

namespace vek::card {

namespace {

// Card memory bytes a batch carries at the most: an upload goes over in
// pieces of this size.
constexpr size_t kBatchBytes = 256 * 1024;

}  // namespace

MixThread::MixThread(GusCard& card, const MixThreadOptions& options)
    : card_(card), batch_frames_(options.batch_frames) {
    batch_ = &inline_batch_;
    if (options.own_thread) {
        ring_.emplace(options.batches, [this](CardChangeBatch& batch) { replay(batch); });
        batch_ = &ring_->filling();
    }
    batch_start_ = card.frames_produced();
    copy_ = card.split_mixing(*this);
}

MixThread::~MixThread() {
    try {
        sync(card_.frames_produced());
    } catch (...) {
        // The output failed: the copy has not taken every change; the card
        // keeps its own voices, which are up to date, and mixes from here.
        failed_ = true;
    }
    ring_.reset();
    card_.join_mixing(failed_ ? nullptr : std::move(copy_));
}

void MixThread::replay(CardChangeBatch& batch) { copy_->replay(batch); }

void MixThread::produced(uint64_t frames) {
    batch_->frames = frames;
    if (frames - batch_start_ >= batch_frames_ || batch_->bytes.size() >= kBatchBytes) hand_over(frames);
}

void MixThread::sync(uint64_t frames) {
    hand_over(frames);
    if (ring_) ring_->drain();
}

void MixThread::rethrow_failure() {
    if (ring_) ring_->rethrow_failure();
}

void MixThread::hand_over(uint64_t frames) {
    batch_->frames = frames;
    batch_start_ = frames;
    if (!ring_) {
        replay(*batch_);
        batch_->clear();
        return;
    }
    // The next slot is cleared before it is filled, even when the hand-over
    // brings back a failure.
    struct ClearNext {
        MixThread& self;
        ~ClearNext() {
            self.batch_ = &self.ring_->filling();
            self.batch_->clear();
        }
    } clear_next{*this};
    ring_->publish();
}

}  // namespace vek::card
