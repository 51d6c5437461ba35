// WAV to a stream that cannot seek back (standard output, a pipe): the
// header goes first, so its sizes are written up front: from the frame
// count when the caller knows it and it fits 32 bits, else 0xFFFFFFFF,
// which programs that read WAV from a stream take as "to the end".
//
//     WavStreamSink out(STDOUT_FILENO, {.rate = 44100, .frames = known});
//     ... out.write_frames(...) ...;  out.finish();
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/output_file_type.h"
#include "audio/sink.h"

namespace vek::audio {

struct WavStreamOptions {
    uint32_t rate = 44100;
    SampleFormat format = SampleFormat::Pcm16;
    // The frames that will be written, when known before the first one.
    std::optional<uint64_t> frames{};
};

class WavStreamSink : public Sink {
  public:
    // fd is not owned. The header is written at once.
    WavStreamSink(int fd, const WavStreamOptions& options);

    uint32_t rate() const override { return rate_; }
    void write_frames(const float* interleaved, size_t frames) override;

    // Writes what is held. With a frame count given up front the stream
    // gets exactly that many frames: cut there, or filled up with silence,
    // so that the header tells the truth. AudioError with the first failure.
    void finish();

    uint64_t frames_written() const { return frames_written_; }

  private:
    void put(const void* bytes, size_t size);
    void flush();

    int fd_;
    uint32_t rate_;
    SampleFormat format_;
    std::optional<uint64_t> announced_;
    uint64_t frames_written_ = 0;
    std::vector<uint8_t> buffer_;
};

// The WAV header for a stream (little-endian): sizes from `frames`, or
// 0xFFFFFFFF where that is not known or does not fit.
std::vector<uint8_t> wav_stream_header(uint32_t rate, SampleFormat format, std::optional<uint64_t> frames);

}  // namespace vek::audio
