// Rendering the card's output to a WAV or FLAC file in a few lines:
//
//     audio::FileRender out("song.flac", {.rate = 48000});
//     driver::VirtualPcConfig config;  config.audio = &out;
//     ... run the song ...;  pc.card()->flush();  out.commit();
//
// Nothing appears under the path until commit() has succeeded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/chain.h"
#include "audio/file_sink.h"
#include "audio/output_rate.h"
#include "audio/threaded_output.h"
#include "machine/audio_out.h"

namespace vek::audio {

struct FileRenderOptions {
    uint32_t rate = kDefaultOutputRate;  // see resolve_rate() for "native"
    bool dc_filter = true;
    SampleFormat format = SampleFormat::Pcm16;  // Float32 for .wav only
    std::string title{};                        // stored in the file when not empty
    Replace replace = Replace::Yes;             // at commit, where a file exists under the path
    double longest_seconds = 1e12;              // the most the caller may write (see FileSinkOptions)
    OutputStageOptions stage{};                 // gain, width, mono
    bool as_native_rate = false;                // the card's frames as at `rate`, unconverted
    // The DC filter, rate conversion and file writing on a thread of their
    // own, beside the one that runs the card: the same bytes, sooner.
    bool threaded = false;
};

class FileRender : public machine::AudioOut {
  public:
    // AudioError: unknown extension, float for FLAC, folder not writable.
    FileRender(std::string path, const FileRenderOptions& options = {});

    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override;
    // Pushes out what the conversion holds, finishes the file and moves it
    // into place. AudioError with the first failure; no file is left then.
    void commit();

    const FileSink& file() const { return file_; }

  private:
    FileSink file_;
    Chain chain_;
    // When threaded: the worker writing into chain_ (declared after it, so it stops first).
    std::unique_ptr<ThreadedOutput> threaded_;
};

}  // namespace vek::audio
