// The last few interleaved stereo frames of a stream, kept in a ring: each
// frame is copied in once, and the oldest are overwritten.
#pragma once

#include <cstddef>
#include <vector>

namespace vek::audio {

class RecentFrames {
  public:
    // Forgets what is kept and from now on keeps the last `frames` frames.
    void reset(size_t frames);
    void append(const float* interleaved, size_t frames);

    size_t size() const { return size_; }
    // What is kept, oldest first.
    std::vector<float> to_vector() const;

  private:
    std::vector<float> samples_;
    size_t capacity_ = 0;
    size_t next_ = 0;  // frame index the next frame goes to
    size_t size_ = 0;
};

}  // namespace vek::audio
