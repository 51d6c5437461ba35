// A stereo stream converted by an exact ratio through a polyphase filter.
// Output frame k lies at input time k * down / up; the input is taken as
// silent before its first frame and, at flush(), after its last, and the
// stream gives ceil(input frames * up / down) frames in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/float_buffer.h"

#include "audio/polyphase_filter.h"
#include "audio/polyphase_kernel.h"

namespace vek::audio {

class PolyphaseConverter {
  public:
    explicit PolyphaseConverter(std::shared_ptr<const PolyphaseFilter> filter);

    // Converts interleaved stereo frames and appends the output frames
    // whose input has all come.
    void process(const float* interleaved, size_t frames, FloatBuffer& out);
    // The same for frames that come right after the last ones given, in a
    // buffer that holds the frames_before frames given last just before
    // them: where those cover what the filter still needs, the frames are
    // read where they are and only the filter's reach is kept (the output
    // is the same to the bit).
    void process_following(const float* interleaved, size_t frames, size_t frames_before, FloatBuffer& out);
    // Ends the input: appends the rest of the output. Later calls append
    // nothing until clear().
    void flush(FloatBuffer& out);
    // Starts a new stream.
    void clear();

    const PolyphaseFilter& filter() const { return *filter_; }

  private:
    void append_input(const float* interleaved, size_t frames);
    void append_silence(size_t frames);
    // Output frames up to (not including) output frame `end`.
    void run_to(uint64_t end, FloatBuffer& out);
    void run_to(uint64_t end, const float* input, FloatBuffer& out);
    // Output frames for all the input that has come.
    void run_available(const float* input, FloatBuffer& out);
    // Input frames (counted from first_) that no later output frame reaches.
    size_t used_frames(size_t held) const;
    void drop_used_input();

    std::shared_ptr<const PolyphaseFilter> filter_;
    // The input, interleaved; frame 0 is input frame first_ (frames before
    // the stream's first are silence).
    FloatBuffer input_;
    int64_t first_ = 0;
    uint64_t frames_in_ = 0;
    uint64_t frames_out_ = 0;
    PolyphasePosition next_;  // of output frame frames_out_, newest as an input frame number
    bool flushed_ = false;
};

}  // namespace vek::audio
