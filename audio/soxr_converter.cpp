/*
 * Streams stereo floats through one libsoxr handle, which the constructor creates and the
 * destructor frees. process appends to out what the filter yields, and flush drains its tail;
 * after a flush, clear must come before the next process, since the handle has been told that its
 * input ended. Without libsoxr the constructor always throws.
 */
#include "audio/soxr_converter.h"

#include <cmath>
#include <string>

#include "audio/audio_error.h"
#include "audio/sink.h"

// The browser build has no libsoxr: there a ratio that the polyphase filter
// does not cover is refused.
#ifndef __EMSCRIPTEN__
#define VEK_HAVE_SOXR 1
#include <soxr.h>

#include "audio/system_library.h"
#endif

namespace vek::audio {

#if VEK_HAVE_SOXR

namespace {

// The pointer types come from soxr.h, so calls are checked against the header; decltype does not
// evaluate its operand, so nothing here needs linking to libsoxr.
struct SoxrFunctions {
    decltype(&soxr_create) create;
    decltype(&soxr_delete) destroy;
    decltype(&soxr_process) process;
    decltype(&soxr_clear) clear;
    decltype(&soxr_io_spec) io_spec;
    decltype(&soxr_quality_spec) quality_spec;
};

// Loaded on the first call (safely from any thread) and never unloaded:
// kept for the conversions the process may still set up.
const LoadedLibrary<SoxrFunctions>& library() {
    static const LoadedLibrary<SoxrFunctions> loaded =
        load_library<SoxrFunctions>("libsoxr.so.0", "libsoxr", [](SoxrFunctions& f, const auto& resolve) {
            return resolve("soxr_create", f.create) && resolve("soxr_delete", f.destroy) &&
                   resolve("soxr_process", f.process) && resolve("soxr_clear", f.clear) &&
                   resolve("soxr_io_spec", f.io_spec) && resolve("soxr_quality_spec", f.quality_spec);
        });
    return loaded;
}

// The functions of a library that a converter was set up with.
const SoxrFunctions& functions() { return library().functions; }

}  // namespace

SoxrConverter::SoxrConverter(double input_rate, double output_rate) : ratio_(output_rate / input_rate) {
    // Must come before functions(), which hands out the table without looking at ok: after a
    // failed load its pointers can be null.
    if (!library().ok) throw AudioError("cannot convert the sample rate: " + library().error);
    const SoxrFunctions& f = functions();
    const soxr_io_spec_t io = f.io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = f.quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = f.create(input_rate, output_rate, kChannels, &error, &io, &quality, nullptr);
    // A handle returned together with an error is freed here, because a constructor that throws
    // gets no destructor call.
    if (error || !soxr_) {
        if (soxr_) f.destroy(soxr_);
        soxr_ = nullptr;
        throw AudioError(std::string("cannot convert the sample rate: ") + (error ? error : "no converter"));
    }
}

SoxrConverter::~SoxrConverter() {
    if (soxr_) functions().destroy(soxr_);
}

void SoxrConverter::process(const float* interleaved, size_t frames, FloatBuffer& out) {
    const SoxrFunctions& f = functions();
    size_t done = 0;
    while (done < frames) {
        // With a ratio of 2 and 1000 frames left, room is 2064 frames; the 64 extra leave space
        // for output still due from earlier input. Since soxr may take only part of the input, the
        // loop resumes after the frames it used.
        const size_t room = size_t(std::ceil(double(frames - done) * ratio_)) + 64;
        const size_t base = out.size();
        out.resize(base + room * kChannels);
        size_t used = 0, made = 0;
        f.process(soxr_, interleaved + done * kChannels, frames - done, &used, out.data() + base, room, &made);
        // Cuts off the unfilled room, so out holds only real frames and the next round appends
        // right behind them.
        out.resize(base + made * kChannels);
        done += used;
        if (used == 0 && made == 0) break;  // cannot happen with room to spare; never spin
    }
}

void SoxrConverter::flush(FloatBuffer& out) {
    const SoxrFunctions& f = functions();
    for (;;) {
        constexpr size_t kRoom = 1024;
        const size_t base = out.size();
        out.resize(base + kRoom * kChannels);
        size_t made = 0;
        // The null input tells soxr that the stream has ended; each call then gives up to 1024 of
        // the held frames, until one gives none.
        f.process(soxr_, nullptr, 0, nullptr, out.data() + base, kRoom, &made);
        out.resize(base + made * kChannels);
        if (made == 0) break;
    }
}

void SoxrConverter::clear() { functions().clear(soxr_); }

#else

SoxrConverter::SoxrConverter(double input_rate, double output_rate) : ratio_(output_rate / input_rate) {
    throw AudioError("cannot convert the sample rate from " + std::to_string(input_rate) + " to " +
                     std::to_string(output_rate) + " Hz: no converter for that ratio in this build");
}

SoxrConverter::~SoxrConverter() = default;
// These bodies only satisfy the declarations: no object is ever constructed to call them on.
void SoxrConverter::process(const float*, size_t, FloatBuffer&) {}
void SoxrConverter::flush(FloatBuffer&) {}
void SoxrConverter::clear() {}

#endif

}  // namespace vek::audio
