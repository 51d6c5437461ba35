// The last few interleaved stereo frames of a stream, in a buffer that the
// next frames can be written into directly: frames put in space() and then
// appended are taken without a copy, and the kept frames are moved to the
// front only when the buffer's end is reached.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vek::audio {

class RecentFrames {
  public:
    // Forgets what is kept and from now on keeps the last `frames` frames.
    // Frames put in space() are not touched.
    void reset(size_t frames);
    // Room for the next `frames` frames, right after the kept ones. It stays
    // valid until the next call of space() or of append() with other frames.
    float* space(size_t frames);
    void append(const float* interleaved, size_t frames);

    size_t size() const { return std::min(keep_, end_ - begin_); }
    // The newest `frames` frames kept (at most size()), oldest first: in
    // place, valid until the next call of space() or append().
    const float* newest(size_t frames) const;
    // The same as a copy.
    std::vector<float> to_vector(size_t frames) const;

  private:
    std::vector<float> samples_;
    size_t keep_ = 0;
    size_t begin_ = 0;  // frame index of the oldest frame of the stream still in the buffer
    size_t end_ = 0;    // frame index after the newest
};

}  // namespace vek::audio
