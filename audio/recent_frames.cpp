#include "audio/recent_frames.h"

#include <algorithm>
#include <cstring>

#include "audio/sink.h"

namespace vek::audio {

namespace {

// The buffer holds this many times the frames kept (and at least 8192), so
// the kept frames move to the front only once in a while.
constexpr size_t kRoomFactor = 8;
constexpr size_t kLeastFrames = 8192;

}  // namespace

void RecentFrames::reset(size_t frames) {
    keep_ = frames;
    begin_ = end_;
}

float* RecentFrames::space(size_t frames) {
    if ((end_ + frames) * kChannels > samples_.size()) {
        const size_t kept = size();
        if (kept > 0) std::memmove(samples_.data(), samples_.data() + (end_ - kept) * kChannels, kept * kChannels * sizeof(float));
        begin_ = 0;
        end_ = kept;
        const size_t needed = std::max({kLeastFrames, kRoomFactor * keep_, kept + frames});
        if (needed * kChannels > samples_.size()) samples_.resize(needed * kChannels);
    }
    return samples_.data() + end_ * kChannels;
}

void RecentFrames::append(const float* interleaved, size_t frames) {
    if (frames == 0) return;
    if (interleaved != samples_.data() + end_ * kChannels) {
        // Only the last ones stay.
        if (frames > keep_) {
            interleaved += (frames - keep_) * kChannels;
            frames = keep_;
            if (frames == 0) return;
        }
        // Frames from inside the buffer could move while room is made.
        const bool inside = !samples_.empty() && interleaved >= samples_.data() &&
                            interleaved < samples_.data() + samples_.size();
        const std::vector<float> copy = inside ? std::vector<float>(interleaved, interleaved + frames * kChannels)
                                               : std::vector<float>();
        float* to = space(frames);
        std::memcpy(to, inside ? copy.data() : interleaved, frames * kChannels * sizeof(float));
    }
    end_ += frames;
}

const float* RecentFrames::newest(size_t frames) const { return samples_.data() + (end_ - frames) * kChannels; }

std::vector<float> RecentFrames::to_vector(size_t frames) const {
    frames = std::min(frames, size());
    const float* from = newest(frames);
    return std::vector<float>(from, from + frames * kChannels);
}

}  // namespace vek::audio
