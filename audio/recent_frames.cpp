#include "audio/recent_frames.h"

#include <algorithm>
#include <cstring>

#include "audio/sink.h"

namespace vek::audio {

void RecentFrames::reset(size_t frames) {
    capacity_ = frames;
    samples_.resize(capacity_ * kChannels);
    next_ = size_ = 0;
}

void RecentFrames::append(const float* interleaved, size_t frames) {
    if (capacity_ == 0) return;
    if (frames > capacity_) {  // only the last ones stay
        interleaved += (frames - capacity_) * kChannels;
        frames = capacity_;
    }
    for (size_t done = 0; done < frames;) {
        const size_t run = std::min(frames - done, capacity_ - next_);
        std::memcpy(&samples_[next_ * kChannels], interleaved + done * kChannels, run * kChannels * sizeof(float));
        done += run;
        next_ = (next_ + run) % capacity_;
    }
    size_ = std::min(capacity_, size_ + frames);
}

std::vector<float> RecentFrames::to_vector() const {
    std::vector<float> out;
    out.reserve(size_ * kChannels);
    const size_t first = (next_ + capacity_ - size_) % std::max<size_t>(1, capacity_);
    for (size_t k = 0; k < size_; ++k) {
        const float* frame = &samples_[((first + k) % capacity_) * kChannels];
        out.insert(out.end(), frame, frame + kChannels);
    }
    return out;
}

}  // namespace vek::audio
