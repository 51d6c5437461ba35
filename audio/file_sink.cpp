#include "audio/file_sink.h"

#include <algorithm>

#include "audio/audio_error.h"
#include "audio/sample_convert.h"
#include "audio/sndfile_library.h"

namespace vek::audio {

namespace {

// Frames per write to libsndfile: 256 KB of 16-bit samples. Smaller blocks
// cost the system more per byte (measured: a render of the demo song spends
// some 10% more time with 64 KB writes); much larger ones would only delay
// noticing a full disk.
constexpr size_t kBlockFrames = 65536;
// Blocks between asking for the file to be written out to the disk (4 MB).
constexpr uint32_t kBlocksPerWriteback = 16;

// FLAC's level 1 (of 0..8) on libsndfile's scale of 0..1. The encoder is
// most of a FLAC render's time: level 1 takes about 60% of the time of
// libsndfile's default, 5, for files some 7% larger; level 0 saves only a
// little more time for files some 17% larger.
constexpr double kFlacCompression = 1.0 / 8.0;

// A WAV file's 32-bit sizes leave this much for the data beside the header
// and the title's chunk.
constexpr uint64_t kWavMostDataBytes = 0xFFFFFFFFull - 0x10000;
// A FLAC stream counts its samples in 36 bits.
constexpr uint64_t kFlacMostFrames = (uint64_t(1) << 36) - 1;

uint32_t frame_bytes(SampleFormat format) { return kChannels * (format == SampleFormat::Float32 ? 4 : 2); }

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
    const auto refuse_rate = [&] {
        throw AudioError("cannot write '" + path_ + "': " + std::to_string(rate_) + " Hz cannot be stored in this file");
    };
    if (rate_ == 0) refuse_rate();
    // A WAV file that may pass 4 GiB keeps room for RF64's sizes; one that
    // cannot is a plain WAV file like any other.
    const bool may_pass_4gib = options.longest_frames > kWavMostDataBytes / frame_bytes(format_);
    most_frames_ = type_ == FileType::Flac ? kFlacMostFrames
                   : may_pass_4gib         ? UINT64_MAX
                                           : kWavMostDataBytes / frame_bytes(format_);
    if (type_ == FileType::Wav) {
        temp_ = std::make_unique<TemporaryFile>(path_, options.replace);
        wav_ = std::make_unique<WavWriter>(temp_->fd(), rate_, format_, options.title, may_pass_4gib);
        if (!wav_->ok()) throw AudioError("cannot write '" + path_ + "': " + wav_->error());
    } else {
        std::string error;
        sf_ = sndfile_functions(error);
        if (!sf_) throw AudioError("cannot write '" + path_ + "': " + error);
        SF_INFO info{};
        info.samplerate = int(rate_);
        info.channels = int(kChannels);
        info.format = sndfile_format(type_, format_);
        if (!sf_->format_check(&info)) refuse_rate();
        temp_ = std::make_unique<TemporaryFile>(path_, options.replace);
        file_ = sf_->open_fd(temp_->fd(), SFM_WRITE, &info, SF_FALSE);
        if (!file_) throw AudioError("cannot write '" + path_ + "': " + sndfile_reason(sf_->strerror(nullptr)));
        if (!options.title.empty()) sf_->set_string(file_, SF_STR_TITLE, options.title.c_str());
        double level = kFlacCompression;
        sf_->command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    if (format_ == SampleFormat::Float32) float_ = std::make_unique_for_overwrite<float[]>(kBlockFrames * kChannels);
    else pcm_ = std::make_unique_for_overwrite<int16_t[]>(kBlockFrames * kChannels);
}

FileSink::~FileSink() { close_file(); }

void FileSink::write_frames(const float* interleaved, size_t frames) {
    if (failed() || committed_) return;
    if (frames > most_frames_ - frames_written_) {
        // Never a file whose sizes wrap.
        fail("cannot write '" + path_ + "': more than " + std::to_string(most_frames_) +
             " frames, the most this file can hold");
        return;
    }
    frames_written_ += frames;
    while (frames > 0) {
        const size_t n = std::min(frames, kBlockFrames - block_frames_);
        const size_t at = block_frames_ * kChannels;
        if (format_ == SampleFormat::Float32) {
            std::copy_n(interleaved, n * kChannels, float_.get() + at);
        } else {
            // Our own rounding and saturation: the card's 16-bit values come back exactly.
            float_to_int16(interleaved, pcm_.get() + at, n * kChannels);
        }
        block_frames_ += n;
        interleaved += n * kChannels;
        frames -= n;
        if (block_frames_ == kBlockFrames) write_block();
    }
}

void FileSink::write_block() {
    if (block_frames_ == 0 || failed()) return;
    const size_t frames = block_frames_;
    block_frames_ = 0;
    // Only a full block may have more after it: an output written in one
    // go needs no space reserved ahead of it.
    if (frames == kBlockFrames) temp_->reserve_ahead(uint64_t(frames) * frame_bytes(format_));
    if (wav_) {
        const bool written = format_ == SampleFormat::Float32 ? wav_->write(float_.get(), frames)
                                                              : wav_->write(pcm_.get(), frames);
        if (!written) fail("cannot write '" + path_ + "': " + wav_->error());
    } else {
        const sf_count_t written = format_ == SampleFormat::Float32
                                       ? sf_->writef_float(file_, float_.get(), sf_count_t(frames))
                                       : sf_->writef_short(file_, pcm_.get(), sf_count_t(frames));
        if (written != sf_count_t(frames)) fail("cannot write '" + path_ + "': " + sndfile_reason(sf_->strerror(file_)));
    }
    if (++blocks_written_ % kBlocksPerWriteback == 0) temp_->start_writeback();
}

void FileSink::commit() {
    if (committed_) return;
    write_block();
    if (!failed()) {
        // Finishes the header, then the temporary file is renamed into place.
        if (wav_) {
            if (!wav_->finish()) fail("cannot write '" + path_ + "': " + wav_->error());
        } else {
            const int status = sf_->close(file_);
            file_ = nullptr;
            if (status != 0) fail("cannot write '" + path_ + "': " + sndfile_reason(sf_->error_number(status)));
        }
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
    if (file_) sf_->close(file_);
    file_ = nullptr;
}

}  // namespace vek::audio
