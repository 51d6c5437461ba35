/*
 * Passes card frames through the chain into a file sink; commit() drains the chain before
 * committing the file.
 */
#include "audio/file_render.h"

#include "audio/audio_error.h"

namespace vek::audio {

FileRender::FileRender(std::string path, const FileRenderOptions& options)
    : file_(std::move(path), FileSinkOptions{options.rate, options.format, options.title}),
      chain_(file_, ChainOptions{.dc_filter = options.dc_filter, .conversion_block_frames = kOfflineConversionBlockFrames}) {}

void FileRender::write(const int16_t* interleaved, size_t frames, uint32_t active_voices) {
    chain_.write(interleaved, frames, active_voices);
}

void FileRender::commit() {
    chain_.finish();
    // Dropped frames are recorded in the chain's error(), so without this test an incomplete
    // render would be committed.
    if (!chain_.error().empty()) throw AudioError("cannot write '" + file_.path() + "': " + chain_.error());
    file_.commit();
}

}  // namespace vek::audio
