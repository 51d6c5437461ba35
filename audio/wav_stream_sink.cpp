/*
 * Sends a WAV header and converted frames through one buffer to a descriptor. The constructor
 * queues a header without sizes, write_frames() adds samples through put(), and flush() empties
 * the buffer once it holds 256 KiB. A failed write is only remembered while frames come in;
 * finish() turns it into an AudioError.
 */
#include "audio/wav_stream_sink.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "audio/audio_error.h"
#include "audio/sample_convert.h"

namespace vek::audio {

namespace {

constexpr size_t kHeaderBytes = 44;
constexpr size_t kBufferBytes = 256 * 1024;
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

uint32_t bytes_per_sample(SampleFormat format) { return format == SampleFormat::Float32 ? 4 : 2; }

}  // namespace

std::vector<uint8_t> wav_header(uint32_t rate, SampleFormat format, uint64_t data_bytes) {
    const uint32_t sample_bytes = bytes_per_sample(format);
    // Sizes that would push the RIFF size past 32 bits become the unknown mark in both fields.
    // Otherwise RIFF counts the header less its first 8 bytes: 1000 data bytes give 1036.
    const uint32_t data = data_bytes > kUnknownSize - kHeaderBytes ? kUnknownSize : uint32_t(data_bytes);
    const uint32_t riff = data == kUnknownSize ? kUnknownSize : data + uint32_t(kHeaderBytes - 8);
    std::vector<uint8_t> h;
    put_tag(h, "RIFF");
    put_u32(h, riff);
    put_tag(h, "WAVE");
    put_tag(h, "fmt ");
    put_u32(h, 16);
    put_u16(h, format == SampleFormat::Float32 ? 3 : 1);  // IEEE float or PCM
    put_u16(h, uint16_t(kChannels));
    put_u32(h, rate);
    put_u32(h, rate * kChannels * sample_bytes);
    put_u16(h, uint16_t(kChannels * sample_bytes));
    put_u16(h, uint16_t(8 * sample_bytes));
    put_tag(h, "data");
    put_u32(h, data);
    return h;
}

WavStreamSink::WavStreamSink(int fd, uint32_t rate, SampleFormat format) : fd_(fd), rate_(rate), format_(format) {
    // The stream may begin behind other data, so the offset is kept rather than taken as 0. On a
    // pipe lseek fails, start_ stays -1 and finish() leaves the sizes unknown.
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at >= 0) start_ = int64_t(at);
    buffer_.reserve(kBufferBytes);
    const std::vector<uint8_t> header = wav_header(rate_, format_, kUnknownSize);
    put(header.data(), header.size());
}

void WavStreamSink::put(const void* bytes, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    buffer_.insert(buffer_.end(), p, p + size);
    if (buffer_.size() >= kBufferBytes) flush();
}

void WavStreamSink::flush() {
    size_t done = 0;
    while (done < buffer_.size() && !failed()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so it is reported as EIO; going on would loop without end.
        if (n <= 0) fail(std::string("cannot write the WAV stream: ") + std::strerror(n < 0 ? errno : EIO));
        else done += size_t(n);
    }
    // Cleared after a failure too, so the bytes that could not be written do not pile up.
    buffer_.clear();
}

void WavStreamSink::write_frames(const float* interleaved, size_t frames) {
    if (failed()) return;
    if (format_ == SampleFormat::Float32) {
        put(interleaved, frames * kChannels * sizeof(float));
    } else {
        // Converted in pieces that fit the stack: 2500 frames go as 1024, 1024 and 452.
        int16_t pcm[2 * 1024];
        for (size_t done = 0; done < frames;) {
            const size_t n = std::min<size_t>(1024, frames - done);
            float_to_int16(interleaved + done * kChannels, pcm, n * kChannels);
            put(pcm, n * kChannels * sizeof(int16_t));
            done += n;
        }
    }
    frames_ += frames;
}

void WavStreamSink::finish() {
    flush();
    if (failed()) throw AudioError(error());
    // A regular file (standard output sent to one) gets its true sizes.
    if (start_ >= 0 && ::lseek(fd_, off_t(start_), SEEK_SET) == off_t(start_)) {
        const uint64_t data = frames_ * kChannels * bytes_per_sample(format_);
        // The flush above left the buffer empty, and the new header has the same 44 bytes as the
        // first, so it covers exactly that one.
        buffer_ = wav_header(rate_, format_, data);
        flush();
        ::lseek(fd_, 0, SEEK_END);
        if (failed()) throw AudioError(error());
    }
}

void WavStreamRender::finish() {
    // The chain goes first: the frames it still holds must reach the sink before the sink counts
    // its data bytes.
    chain_.finish();
    if (!chain_.error().empty()) throw AudioError("cannot write the WAV stream: " + chain_.error());
    sink_.finish();
}

}  // namespace vek::audio
