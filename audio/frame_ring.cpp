/*
 * Tracks the oldest frame's index and a count; push() derives its write position from both. Either
 * copy takes at most two runs, split where the storage wraps.
 */
#include "audio/frame_ring.h"

#include <algorithm>
#include <cstring>

#include "audio/sink.h"

namespace vek::audio {

// At least one frame, because the index arithmetic takes remainders by capacity_.
FrameRing::FrameRing(size_t capacity_frames)
    : capacity_(std::max<size_t>(1, capacity_frames)), samples_(capacity_ * kChannels) {}

size_t FrameRing::push(const float* interleaved, size_t frames) {
    const size_t count = std::min(frames, free());
    // With capacity 8, read_ 6 and size_ 1, three frames go to 7, then 0 and 1.
    size_t write = (read_ + size_) % capacity_;
    for (size_t done = 0; done < count;) {
        const size_t run = std::min(count - done, capacity_ - write);
        std::memcpy(&samples_[write * kChannels], interleaved + done * kChannels, run * kChannels * sizeof(float));
        done += run;
        write = (write + run) % capacity_;
    }
    size_ += count;
    return count;
}

size_t FrameRing::pop(float* interleaved, size_t frames) {
    const size_t count = std::min(frames, size_);
    for (size_t done = 0; done < count;) {
        const size_t run = std::min(count - done, capacity_ - read_);
        std::memcpy(interleaved + done * kChannels, &samples_[read_ * kChannels], run * kChannels * sizeof(float));
        done += run;
        read_ = (read_ + run) % capacity_;
    }
    size_ -= count;
    return count;
}

}  // namespace vek::audio
