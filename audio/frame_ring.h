// A fixed-size ring of interleaved stereo float frames. Not synchronised:
// the live sink guards it with its lock.
#pragma once

#include <cstddef>
#include <vector>

namespace vek::audio {

class FrameRing {
  public:
    explicit FrameRing(size_t capacity_frames);

    size_t capacity() const { return capacity_; }
    size_t size() const { return size_; }
    size_t free() const { return capacity_ - size_; }

    // Copies in as many of the frames as fit; returns how many.
    size_t push(const float* interleaved, size_t frames);
    // Copies out up to the given number of frames, oldest first; returns how many.
    size_t pop(float* interleaved, size_t frames);
    void clear() { read_ = size_ = 0; }

  private:
    size_t capacity_;
    std::vector<float> samples_;
    size_t read_ = 0;  // frame index of the oldest frame
    size_t size_ = 0;
};

}  // namespace vek::audio
