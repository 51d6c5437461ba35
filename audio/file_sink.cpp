#include "audio/file_sink.h"

#include <sndfile.h>

#include <algorithm>

#include "audio/audio_error.h"
#include "audio/sample_convert.h"

namespace vek::audio {

namespace {

int sndfile_format(FileType type, SampleFormat format) {
    if (type == FileType::Flac) return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    return SF_FORMAT_WAV | (format == SampleFormat::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
}

// libsndfile's texts, without its "System error : " prefix and final stop.
std::string sndfile_reason(const char* text) {
    std::string reason = text ? text : "unknown error";
    const std::string prefix = "System error : ";
    if (reason.rfind(prefix, 0) == 0) reason.erase(0, prefix.size());
    while (!reason.empty() && (reason.back() == '.' || reason.back() == '\n')) reason.pop_back();
    return reason;
}

}  // namespace

FileSink::FileSink(std::string path, const FileSinkOptions& options)
    : path_(std::move(path)), type_(file_type_for_path(path_)), format_(options.format), rate_(options.rate) {
    check_sample_format(type_, format_, path_);
    SF_INFO info{};
    info.samplerate = int(rate_);
    info.channels = int(kChannels);
    info.format = sndfile_format(type_, format_);
    if (rate_ == 0 || !sf_format_check(&info)) {
        throw AudioError("cannot write '" + path_ + "': " + std::to_string(rate_) + " Hz cannot be stored in this file");
    }
    temp_ = std::make_unique<TemporaryFile>(path_);
    file_ = sf_open_fd(temp_->fd(), SFM_WRITE, &info, SF_FALSE);
    if (!file_) throw AudioError("cannot write '" + path_ + "': " + sndfile_reason(sf_strerror(nullptr)));
    if (!options.title.empty()) sf_set_string(file_, SF_STR_TITLE, options.title.c_str());
}

FileSink::~FileSink() { close_file(); }

void FileSink::write_frames(const float* interleaved, size_t frames) {
    if (failed() || committed_ || frames == 0) return;
    sf_count_t written = 0;
    if (format_ == SampleFormat::Float32) {
        written = sf_writef_float(file_, interleaved, sf_count_t(frames));
    } else {
        // Our own rounding and saturation: the card's 16-bit values come back exactly.
        pcm_.resize(frames * kChannels);
        float_to_int16(interleaved, pcm_.data(), pcm_.size());
        written = sf_writef_short(file_, pcm_.data(), sf_count_t(frames));
    }
    if (written > 0) frames_written_ += uint64_t(written);
    if (written != sf_count_t(frames)) fail("cannot write '" + path_ + "': " + sndfile_reason(sf_strerror(file_)));
}

void FileSink::commit() {
    if (committed_) return;
    if (!failed()) {
        sf_write_sync(file_);
        const int status = sf_close(file_);
        file_ = nullptr;
        if (status != 0) fail("cannot write '" + path_ + "': " + sndfile_reason(sf_error_number(status)));
    }
    if (failed()) {
        close_file();
        temp_.reset();
        throw AudioError(error());
    }
    temp_->commit();
    committed_ = true;
}

void FileSink::close_file() {
    if (file_) sf_close(file_);
    file_ = nullptr;
}

}  // namespace vek::audio
