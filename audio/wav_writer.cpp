/*
 * Writes a WAV file without a buffer of its own, building each header in memory. The constructor
 * writes a header for zero frames, the write() calls append samples and count them, and finish()
 * builds the header again from the final counts and lays it over the first. That works because the
 * header's length depends only on the format, the title and the RF64 room, which stay fixed. After
 * a failure error_ stays set and further calls return false.
 */
#include "audio/wav_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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
// The array type lets only four-letter literals compile; their closing zero is not written.
void put_id(std::vector<uint8_t>& out, const char (&id)[5]) { out.insert(out.end(), id, id + 4); }
// Copies the bit pattern, not the rounded value: 1.0f is stored as 0x3F800000.
void put_float(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put32(out, bits);
}

uint32_t sample_bytes(SampleFormat format) { return format == SampleFormat::Float32 ? 4 : 2; }

void put64(std::vector<uint8_t>& out, uint64_t v) {
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

// The chunk that holds an RF64 file's 64-bit sizes: RIFF size, data size,
// sample count, and an empty table.
constexpr uint32_t kDs64Bytes = 28;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;

}  // namespace

WavWriter::WavWriter(int fd, uint32_t rate, SampleFormat format, std::string title, bool room_for_rf64)
    : fd_(fd), rate_(rate), format_(format), title_(std::move(title)), room_for_rf64_(room_for_rf64) {
    // Taken once, so that finish() repeats the time of the first header.
    peak_time_ = uint32_t(std::time(nullptr));
    const std::vector<uint8_t> start = header();
    write_bytes(start.data(), start.size());
}

// The layout libsndfile gives the file: the title's string holds its final
// zero and is padded to an even length; the PEAK chunk carries the time the
// file was begun.
std::vector<uint8_t> WavWriter::header(uint64_t file_bytes) const {
    const bool is_float = format_ == SampleFormat::Float32;
    const uint32_t block_align = kChannels * sample_bytes(format_);
    const uint64_t data_bytes = frames_ * block_align;
    std::vector<uint8_t> h;
    put_id(h, "RIFF");
    put32(h, 0);  // filled in below
    put_id(h, "WAVE");
    size_t ds64_at = 0;
    if (room_for_rf64_) {
        put_id(h, "JUNK");  // "ds64" below when the sizes need 64 bits
        put32(h, kDs64Bytes);
        // Marks the chunk's body; its id lies 8 bytes before, where the RF64 branch renames it.
        ds64_at = h.size();
        h.resize(h.size() + kDs64Bytes, 0);
    }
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
        put32(h, frames_ > kAllOnes ? kAllOnes : uint32_t(frames_));
    }
    if (!title_.empty()) {
        // The title, its zero and a pad byte where the sum is odd: 3 letters take 4 bytes, 4
        // letters take 6.
        const uint32_t length = uint32_t(title_.size() + 1 + ((title_.size() + 1) & 1));
        put_id(h, "LIST");
        // Counts the INFO id (4), INAM's id and size (8) and the padded text: 18 for a title of 4
        // letters.
        put32(h, 4 + 8 + length);
        put_id(h, "INFO");
        put_id(h, "INAM");
        put32(h, length);
        h.insert(h.end(), title_.begin(), title_.end());
        h.resize(h.size() + length - title_.size(), 0);
    }
    if (is_float) {
        put_id(h, "PEAK");
        // Version and time take 8 bytes, then each channel has a peak and its frame: 24 for
        // stereo.
        put32(h, 8 + 8 * kChannels);
        put32(h, 1);  // version
        put32(h, peak_time_);
        for (uint32_t c = 0; c < kChannels; ++c) {
            put_float(h, peak_[c]);
            put32(h, peak_frame_[c]);
        }
    }
    put_id(h, "data");
    const size_t data_size_at = h.size();
    // Keeps the low 32 bits only. When the RIFF size below fits 32 bits this one does too, being
    // smaller; otherwise all ones replace it.
    put32(h, uint32_t(data_bytes));
    // h now ends where the samples begin, so its size is the full header. The 8 bytes of the RIFF
    // id and size do not count: 44 of header and 1000 of data give 1036.
    const uint64_t riff = std::max(uint64_t(h.size()) + data_bytes, file_bytes) - 8;
    if (riff <= kAllOnes) {
        const uint32_t riff32 = uint32_t(riff);
        std::memcpy(h.data() + 4, &riff32, 4);  // little-endian like the hosts we build for
        return h;
    }
    // Past 4 GiB: an RF64 file (only begun with room for it does it get here).
    std::memcpy(h.data(), "RF64", 4);
    std::memcpy(h.data() + 4, &kAllOnes, 4);
    std::memcpy(h.data() + data_size_at, &kAllOnes, 4);
    std::memcpy(h.data() + ds64_at - 8, "ds64", 4);
    // Three 64-bit values and one 32-bit zero make 28 bytes, just filling the reserved chunk.
    std::vector<uint8_t> sizes;
    put64(sizes, riff);
    put64(sizes, data_bytes);
    put64(sizes, frames_);
    put32(sizes, 0);
    std::memcpy(h.data() + ds64_at, sizes.data(), sizes.size());
    return h;
}

// The samples go out as they are, so the overload called must match format_, from which the
// header's sizes are worked out.
bool WavWriter::write(const int16_t* interleaved, size_t frames) {
    if (!write_bytes(interleaved, frames * kChannels * sizeof(int16_t))) return false;
    frames_ += frames;
    return true;
}

bool WavWriter::write(const float* interleaved, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        for (uint32_t c = 0; c < kChannels; ++c) {
            const float magnitude = std::fabs(interleaved[kChannels * i + c]);
            // Strictly greater, so an equal later peak does not move the position. A NaN compares
            // false and is passed over.
            if (magnitude > peak_[c]) {
                peak_[c] = magnitude;
                // frames_ still counts only the earlier writes here, so adding i gives the
                // position in the whole file.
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
    // The RIFF size is the file's: what lies behind the data (nothing, as a
    // rule) is the file's too.
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return fail();
    const std::vector<uint8_t> h = header(uint64_t(status.st_size));
    size_t done = 0;
    while (done < h.size()) {
        // pwrite takes its own offset, counted from the file's start, and leaves the descriptor's
        // position behind the samples.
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
        // A write may take fewer bytes than asked; the loop goes on with the rest.
        p += n;
        bytes -= size_t(n);
    }
    return true;
}

// Must run straight after the failed call, before anything else can change errno. The false it
// returns lets callers pass the failure on in one statement.
bool WavWriter::fail() {
    error_ = std::strerror(errno);
    return false;
}

}  // namespace vek::audio
