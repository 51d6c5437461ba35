// A plain WAV file (32-bit sizes) of 16-bit PCM or 32-bit float stereo
// frames, written straight to a file descriptor, laid out byte for byte as
// libsndfile lays out the same file: "fmt " (16 bytes), for float a "fact"
// chunk, the title in a LIST INFO chunk, for float a PEAK chunk, then
// "data". Writing it ourselves spares a WAV render the loading of
// libsndfile and the codec libraries it pulls in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/output_file_type.h"

namespace vek::audio {

class WavWriter {
  public:
    // Writes the header for the file's start at the descriptor's offset 0;
    // false (with errno's reason in error()) when that fails.
    WavWriter(int fd, uint32_t rate, SampleFormat format, std::string title);

    bool write(const int16_t* interleaved, size_t frames);
    bool write(const float* interleaved, size_t frames);
    // Rewrites the header with the final sizes (and the peaks of a float file).
    bool finish();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    std::vector<uint8_t> header() const;
    bool write_bytes(const void* data, size_t bytes);
    bool fail();

    int fd_;
    uint32_t rate_;
    SampleFormat format_;
    std::string title_;
    uint64_t frames_ = 0;
    // Float files: each side's largest magnitude and the first frame with it.
    std::array<float, 2> peak_{};
    std::array<uint32_t, 2> peak_frame_{};
    uint32_t peak_time_ = 0;
    std::string error_;
};

}  // namespace vek::audio
