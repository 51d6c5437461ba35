// An audio file: WAV (16-bit PCM, or 32-bit float), written by our own
// writer, or FLAC (16-bit), written with libsndfile; chosen by the path's
// extension.
//
// The frames go to a temporary file in the same folder, in blocks of a few
// tens of kilobytes; commit() writes the last block, finishes the file and
// renames it into place. A sink destroyed without commit(), or
// one whose writing failed, leaves nothing behind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/output_file_type.h"
#include "audio/sink.h"
#include "audio/temporary_file.h"
#include "audio/wav_writer.h"

struct sf_private_tag;

namespace vek::audio {

struct SndfileFunctions;

struct FileSinkOptions {
    uint32_t rate = 44100;
    SampleFormat format = SampleFormat::Pcm16;  // Float32 for .wav only
    std::string title{};                        // stored in the file when not empty
    Replace replace = Replace::Yes;             // at commit, where a file exists under the path
    // The most frames the caller may write: a WAV file that stays below
    // 4 GiB is a plain WAV file, one that may pass it is begun with room for
    // RF64's 64-bit sizes and becomes an RF64 file only if it does pass it.
    // More frames than a file can hold fail the write instead of wrapping
    // the sizes.
    uint64_t longest_frames = UINT64_MAX;
};

class FileSink : public Sink {
  public:
    // AudioError for a path that names no known type, a format the type
    // cannot hold, or a folder that cannot be written.
    FileSink(std::string path, const FileSinkOptions& options);
    ~FileSink() override;

    uint32_t rate() const override { return rate_; }
    void write_frames(const float* interleaved, size_t frames) override;

    // Finishes the file and moves it to its path. AudioError with the first
    // failure of writing (a full disk, ...) or of finishing; nothing is left then.
    void commit();

    const std::string& path() const { return path_; }
    FileType type() const { return type_; }
    // Frames taken so far; all of them are in the file once commit() has succeeded.
    uint64_t frames_written() const { return frames_written_; }

  private:
    void write_block();
    void close_file();

    std::string path_;
    FileType type_;
    SampleFormat format_;
    uint32_t rate_;
    std::unique_ptr<TemporaryFile> temp_;
    std::unique_ptr<WavWriter> wav_;        // a WAV file
    const SndfileFunctions* sf_ = nullptr;  // a FLAC file: libsndfile,
    sf_private_tag* file_ = nullptr;        // and its file
    uint64_t frames_written_ = 0;
    uint64_t most_frames_ = 0;  // that the file can hold
    bool committed_ = false;
    // The block being filled: 16-bit samples, or float ones for float files.
    // Left uncleared: every sample is written before the block is, and the
    // system hands out a page only when a short output first reaches it.
    std::unique_ptr<int16_t[]> pcm_;
    std::unique_ptr<float[]> float_;
    size_t block_frames_ = 0;
    uint32_t blocks_written_ = 0;
};

}  // namespace vek::audio
