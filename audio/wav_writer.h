// A plain WAV file (32-bit sizes) of 16-bit PCM or 32-bit float stereo
// frames, written straight to a file descriptor, laid out byte for byte as
// libsndfile lays out the same file: "fmt " (16 bytes), for float a "fact"
// chunk, the title in a LIST INFO chunk, for float a PEAK chunk, then
// "data". Writing it ourselves spares a WAV render the loading of
// libsndfile and the codec libraries it pulls in.
//
// A file that may pass 4 GiB keeps a 28-byte "JUNK" chunk after "WAVE": it
// stays a WAV file (readers skip the chunk) while it is small enough, and
// becomes an RF64 file when it is not, the chunk then "ds64" with the
// 64-bit sizes and the 32-bit ones all ones.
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
    WavWriter(int fd, uint32_t rate, SampleFormat format, std::string title, bool room_for_rf64 = false);

    bool write(const int16_t* interleaved, size_t frames);
    bool write(const float* interleaved, size_t frames);
    // Rewrites the header with the final sizes (and the peaks of a float file).
    bool finish();

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

  private:
    // The header for a file of `file_bytes` bytes in all (at least what the
    // header and the frames take).
    std::vector<uint8_t> header(uint64_t file_bytes = 0) const;
    bool write_bytes(const void* data, size_t bytes);
    bool fail();

    int fd_;
    uint32_t rate_;
    SampleFormat format_;
    std::string title_;
    bool room_for_rf64_;
    uint64_t frames_ = 0;
    // Float files: each side's largest magnitude and the first frame with it.
    std::array<float, 2> peak_{};
    std::array<uint32_t, 2> peak_frame_{};
    uint32_t peak_time_ = 0;
    std::string error_;
};

}  // namespace vek::audio
