#include "audio/polyphase_converter.h"

#include <algorithm>

#include "audio/sink.h"

namespace vek::audio {

PolyphaseConverter::PolyphaseConverter(std::shared_ptr<const PolyphaseFilter> filter)
    : filter_(std::move(filter)) {
    clear();
}

void PolyphaseConverter::clear() {
    const size_t taps = filter_->taps();
    // The first output frame's window reaches taps - 1 frames before the stream.
    first_ = -int64_t(taps - 1);
    input_.assign(kChannels * (taps - 1), 0.0f);
    frames_in_ = frames_out_ = 0;
    next_ = PolyphasePosition{0, int64_t(filter_->center() / filter_->ratio().up)};
    flushed_ = false;
}

void PolyphaseConverter::process(const float* interleaved, size_t frames, FloatBuffer& out) {
    if (flushed_ || frames == 0) return;
    append_input(interleaved, frames);
    frames_in_ += frames;
    run_available(input_.data(), out);
    drop_used_input();
}

void PolyphaseConverter::process_following(const float* interleaved, size_t frames, size_t frames_before,
                                           FloatBuffer& out) {
    const size_t held = input_.size() / kChannels;
    // Frames held from before the stream (silence) are in no buffer of the caller's.
    if (flushed_ || frames == 0 || first_ < 0 || frames_before < held) {
        process(interleaved, frames, out);
        return;
    }
    // The held frames are the frames_before's newest: the buffer is the input.
    const float* input = interleaved - kChannels * held;
    frames_in_ += frames;
    run_available(input, out);
    const size_t drop = used_frames(held + frames);
    input_.assign(input + kChannels * drop, interleaved + kChannels * frames);
    first_ += int64_t(drop);
}

// Output frame k needs input up to frame (k * down + center) / up.
void PolyphaseConverter::run_available(const float* input, FloatBuffer& out) {
    const ExactRatio r = filter_->ratio();
    const uint64_t reach = frames_in_ * r.up;  // first step of the raised rate not yet covered
    const uint64_t m = frames_out_ * r.down + filter_->center();
    if (reach > m) run_to(frames_out_ + (reach - m + r.down - 1) / r.down, input, out);
}

void PolyphaseConverter::flush(FloatBuffer& out) {
    if (flushed_) return;
    flushed_ = true;
    const ExactRatio r = filter_->ratio();
    const uint64_t total = (frames_in_ * r.up + r.down - 1) / r.down;
    if (total <= frames_out_) return;
    const uint64_t last_newest = ((total - 1) * r.down + filter_->center()) / r.up;
    if (last_newest >= frames_in_) append_silence(size_t(last_newest - frames_in_ + 1));
    run_to(total, out);
}

void PolyphaseConverter::append_input(const float* interleaved, size_t frames) {
    input_.insert(input_.end(), interleaved, interleaved + kChannels * frames);
}

void PolyphaseConverter::append_silence(size_t frames) { input_.resize(input_.size() + kChannels * frames, 0.0f); }

void PolyphaseConverter::run_to(uint64_t end, FloatBuffer& out) { run_to(end, input_.data(), out); }

void PolyphaseConverter::run_to(uint64_t end, const float* input, FloatBuffer& out) {
    const size_t frames = size_t(end - frames_out_);
    const size_t base = out.size();
    out.resize(base + kChannels * frames);  // left uninitialised: the kernel writes every sample
    // The kernel takes the newest frame as an index into the buffer.
    PolyphasePosition at{next_.row, next_.newest - first_};
    polyphase_run(*filter_, input, at, frames, out.data() + base);
    next_ = PolyphasePosition{at.row, at.newest + first_};
    frames_out_ = end;
}

// Keeps only the frames the next output frame's window reaches.
size_t PolyphaseConverter::used_frames(size_t held) const {
    const int64_t keep_from = next_.newest - int64_t(filter_->taps()) + 1;
    return size_t(std::clamp<int64_t>(keep_from - first_, 0, int64_t(held)));
}

void PolyphaseConverter::drop_used_input() {
    const size_t drop = used_frames(input_.size() / kChannels);
    if (drop == 0) return;
    input_.erase(input_.begin(), input_.begin() + ptrdiff_t(kChannels * drop));
    first_ += int64_t(drop);
}

}  // namespace vek::audio
