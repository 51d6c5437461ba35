// A WAV stream on a file descriptor that need not be seekable, such as
// standard output into a pipe: the header goes first with its sizes at
// 0xFFFFFFFF (the length is not known yet, as readers of streamed WAV
// expect), then the frames as they come. Where the descriptor turns out to
// be a regular file, finish() goes back and writes the true sizes.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/chain.h"
#include "audio/output_file_type.h"
#include "audio/sink.h"

namespace vek::audio {

class WavStreamSink : public Sink {
  public:
    // The descriptor is not owned. The header is written at once.
    WavStreamSink(int fd, uint32_t rate, SampleFormat format);

    uint32_t rate() const override { return rate_; }
    void write_frames(const float* interleaved, size_t frames) override;
    // Writes what is held and, on a seekable file, the sizes. AudioError
    // with the first failure of writing.
    void finish();
    uint64_t frames_written() const { return frames_; }

  private:
    void put(const void* bytes, size_t size);
    void flush();

    int fd_;
    uint32_t rate_;
    SampleFormat format_;
    uint64_t frames_ = 0;
    int64_t start_ = -1;  // the header's offset in a seekable file
    std::vector<uint8_t> buffer_;
};

// The card's output through the chain into a WAV stream: FileRender's
// counterpart for a descriptor.
class WavStreamRender : public machine::AudioOut {
  public:
    WavStreamRender(int fd, uint32_t rate, SampleFormat format, const ChainOptions& chain)
        : sink_(fd, rate, format), chain_(sink_, chain) {}
    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override {
        chain_.write(interleaved, frames, active_voices);
    }
    // Pushes out what the conversion holds and finishes the stream; AudioError with the first failure.
    void finish();

  private:
    WavStreamSink sink_;
    Chain chain_;
};

// The 44-byte header of a stereo WAV with these data bytes (0xFFFFFFFF:
// not known; the sizes are held to 32 bits).
std::vector<uint8_t> wav_header(uint32_t rate, SampleFormat format, uint64_t data_bytes);

}  // namespace vek::audio
