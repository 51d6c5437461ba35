#include "audio/wav_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "audio/sink.h"

namespace vek::audio {

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
}
void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put_id(std::vector<uint8_t>& out, const char (&id)[5]) { out.insert(out.end(), id, id + 4); }
void put_float(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(out, bits);
}

uint32_t sample_bytes(SampleFormat format) { return format == SampleFormat::Float32 ? 4 : 2; }

}  // namespace

WavWriter::WavWriter(int fd, uint32_t rate, SampleFormat format, std::string title)
    : fd_(fd), rate_(rate), format_(format), title_(std::move(title)) {
    peak_time_ = uint32_t(std::time(nullptr));
    const std::vector<uint8_t> start = header();
    write_bytes(start.data(), start.size());
}

// The layout libsndfile gives the file: the title's string holds its final
// zero and is padded to an even length; the PEAK chunk carries the time the
// file was begun.
std::vector<uint8_t> WavWriter::header() const {
    const bool is_float = format_ == SampleFormat::Float32;
    const uint32_t block_align = kChannels * sample_bytes(format_);
    const uint64_t data_bytes = frames_ * block_align;
    std::vector<uint8_t> h;
    put_id(h, "RIFF");
    put32(h, 0);  // filled in below
    put_id(h, "WAVE");
    put_id(h, "fmt ");
    put32(h, 16);
    put16(h, is_float ? kFormatFloat : kFormatPcm);
    put16(h, uint16_t(kChannels));
    put32(h, rate_);
    put32(h, rate_ * block_align);
    put16(h, uint16_t(block_align));
    put16(h, uint16_t(8 * sample_bytes(format_)));
    if (is_float) {
        put_id(h, "fact");
        put32(h, 4);
        put32(h, uint32_t(frames_));
    }
    if (!title_.empty()) {
        const uint32_t length = uint32_t(title_.size() + 1 + ((title_.size() + 1) & 1));
        put_id(h, "LIST");
        put32(h, 4 + 8 + length);
        put_id(h, "INFO");
        put_id(h, "INAM");
        put32(h, length);
        h.insert(h.end(), title_.begin(), title_.end());
        h.resize(h.size() + length - title_.size(), 0);
    }
    if (is_float) {
        put_id(h, "PEAK");
        put32(h, 8 + 8 * kChannels);
        put32(h, 1);  // version
        put32(h, peak_time_);
        for (uint32_t c = 0; c < kChannels; ++c) {
            put_float(h, peak_[c]);
            put32(h, peak_frame_[c]);
        }
    }
    put_id(h, "data");
    put32(h, uint32_t(data_bytes));
    const uint32_t riff = uint32_t(h.size() - 8 + data_bytes);
    std::memcpy(h.data() + 4, &riff, 4);  // little-endian like the hosts we build for
    return h;
}

bool WavWriter::write(const int16_t* interleaved, size_t frames) {
    if (!write_bytes(interleaved, frames * kChannels * sizeof(int16_t))) return false;
    frames_ += frames;
    return true;
}

bool WavWriter::write(const float* interleaved, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < kChannels; ++c) {
            const float magnitude = std::fabs(interleaved[kChannels * i + c]);
            if (magnitude > peak_[c]) {
                peak_[c] = magnitude;
                peak_frame_[c] = uint32_t(frames_ + i);
            }
        }
    }
    if (!write_bytes(interleaved, frames * kChannels * sizeof(float))) return false;
    frames_ += frames;
    return true;
}

bool WavWriter::finish() {
    if (!ok()) return false;
    const std::vector<uint8_t> h = header();
    size_t done = 0;
    while (done < h.size()) {
        const ssize_t n = ::pwrite(fd_, h.data() + done, h.size() - done, off_t(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        done += size_t(n);
    }
    return true;
}

bool WavWriter::write_bytes(const void* data, size_t bytes) {
    if (!ok()) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(fd_, p, bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

bool WavWriter::fail() {
    error_ = std::strerror(errno);
    return false;
}

}  // namespace vek::audio
