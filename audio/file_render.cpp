#include "audio/file_render.h"

#include "audio/audio_error.h"

namespace vek::audio {

FileRender::FileRender(std::string path, const FileRenderOptions& options)
    : file_(std::move(path), FileSinkOptions{options.rate, options.format, options.title}),
      chain_(file_, ChainOptions{.dc_filter = options.dc_filter, .conversion_block_frames = kOfflineConversionBlockFrames}) {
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
