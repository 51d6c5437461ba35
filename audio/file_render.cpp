#include "audio/file_render.h"

#include "audio/audio_error.h"

namespace vek::audio {

namespace {

// The frames at the file's rate of the longest length, a second more for
// what the rate conversion holds back and lets out at the end.
uint64_t longest_frames(const FileRenderOptions& options) {
    const double frames = (options.longest_seconds + 1.0) * options.rate;
    return frames >= 1.8e19 ? UINT64_MAX : uint64_t(frames);
}

}  // namespace

FileRender::FileRender(std::string path, const FileRenderOptions& options)
    : file_(std::move(path),
            FileSinkOptions{options.rate, options.format, options.title, options.replace, longest_frames(options)}),
      chain_(file_, ChainOptions{.dc_filter = options.dc_filter,
                                     .conversion_block_frames = kOfflineConversionBlockFrames,
                                     .stage = options.stage,
                                     .as_sink_rate = options.as_native_rate}) {
    if (options.threaded) threaded_ = std::make_unique<ThreadedOutput>(chain_);
}

void FileRender::write(const int16_t* interleaved, size_t frames, uint32_t active_voices) {
    if (threaded_) threaded_->write(interleaved, frames, active_voices);
    else chain_.write(interleaved, frames, active_voices);
}

void FileRender::commit() {
    if (threaded_) {
        threaded_->drain();
        threaded_.reset();
    }
    chain_.finish();
    if (!chain_.error().empty()) throw AudioError("cannot write '" + file_.path() + "': " + chain_.error());
    file_.commit();
}

}  // namespace vek::audio
