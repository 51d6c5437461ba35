#include "audio/wav_stream_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "audio/audio_error.h"
#include "audio/sample_convert.h"

namespace vek::audio {

namespace {

constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr size_t kFlushBytes = 256 * 1024;

uint32_t sample_bytes(SampleFormat format) { return format == SampleFormat::Float32 ? 4 : 2; }

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void put_id(std::vector<uint8_t>& b, const char* id) { b.insert(b.end(), id, id + 4); }

}  // namespace

std::vector<uint8_t> wav_stream_header(uint32_t rate, SampleFormat format, std::optional<uint64_t> frames) {
    const bool is_float = format == SampleFormat::Float32;
    const uint32_t block = kChannels * sample_bytes(format);
    // Float data is no PCM: its format chunk carries the extension size and a
    // fact chunk the frame count.
    const uint32_t fmt_size = is_float ? 18 : 16;
    const uint32_t header_size = 12 + 8 + fmt_size + (is_float ? 12 : 0) + 8;
    const uint64_t data = frames ? *frames * block : 0;
    const bool known = frames && data + header_size - 8 <= kUnknownSize - 1;
    std::vector<uint8_t> b;
    put_id(b, "RIFF");
    put32(b, known ? uint32_t(data + header_size - 8) : kUnknownSize);
    put_id(b, "WAVE");
    put_id(b, "fmt ");
    put32(b, fmt_size);
    put16(b, is_float ? kFormatFloat : kFormatPcm);
    put16(b, kChannels);
    put32(b, rate);
    put32(b, rate * block);
    put16(b, block);
    put16(b, 8 * sample_bytes(format));
    if (is_float) {
        put16(b, 0);
        put_id(b, "fact");
        put32(b, 4);
        put32(b, known ? uint32_t(*frames) : kUnknownSize);
    }
    put_id(b, "data");
    put32(b, known ? uint32_t(data) : kUnknownSize);
    return b;
}

WavStreamSink::WavStreamSink(int fd, const WavStreamOptions& options)
    : fd_(fd), rate_(options.rate), format_(options.format), announced_(options.frames) {
    buffer_ = wav_stream_header(rate_, format_, announced_);
    flush();
}

void WavStreamSink::write_frames(const float* interleaved, size_t frames) {
    if (failed()) return;
    if (announced_) frames = size_t(std::min<uint64_t>(frames, *announced_ - frames_written_));
    const size_t samples = frames * kChannels;
    if (format_ == SampleFormat::Float32) {
        // The host is little-endian, as WAV is.
        put(interleaved, samples * sizeof(float));
    } else {
        int16_t converted[1024];
        for (size_t done = 0; done < samples;) {
            const size_t n = std::min(samples - done, std::size(converted));
            float_to_int16(interleaved + done, converted, n);
            put(converted, n * sizeof(int16_t));
            done += n;
        }
    }
    frames_written_ += frames;
}

void WavStreamSink::finish() {
    if (announced_ && !failed()) {
        const std::vector<float> silence(4096 * kChannels, 0.0f);
        while (frames_written_ < *announced_)
            write_frames(silence.data(), size_t(std::min<uint64_t>(4096, *announced_ - frames_written_)));
    }
    flush();
    if (failed()) throw AudioError(error());
}

void WavStreamSink::put(const void* bytes, size_t size) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    buffer_.insert(buffer_.end(), at, at + size);
    if (buffer_.size() >= kFlushBytes) flush();
}

void WavStreamSink::flush() {
    size_t done = 0;
    while (done < buffer_.size() && !failed()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(std::string("cannot write the output: ") + std::strerror(n < 0 ? errno : ENOSPC));
        else done += size_t(n);
    }
    buffer_.clear();
}

}  // namespace vek::audio
