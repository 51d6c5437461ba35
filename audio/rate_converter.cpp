#include "audio/rate_converter.h"

// The browser build has no libsoxr: there only the polyphase filter and the
// copy convert, and a ratio they do not cover is refused.
#ifndef __EMSCRIPTEN__
#define VEK_HAVE_SOXR 1
#include <soxr.h>
#endif

#include <cmath>
#include <string>

#include "audio/audio_error.h"
#include "audio/polyphase_converter.h"
#include "audio/sink.h"

namespace vek::audio {

RateConverter::RateConverter(double input_rate, double output_rate, Method method)
    : input_rate_(input_rate), ratio_(output_rate / input_rate) {
    if (input_rate == output_rate) return;
    if (method == Method::Best) {
        if (const std::optional<ExactRatio> ratio = exact_ratio(input_rate, output_rate)) {
            if (auto filter = PolyphaseFilter::for_ratio(*ratio)) {
                polyphase_ = std::make_unique<PolyphaseConverter>(std::move(filter));
                return;
            }
        }
    }
    create_soxr(output_rate);
}

#if VEK_HAVE_SOXR
void RateConverter::create_soxr(double output_rate) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(input_rate_, output_rate, kChannels, &error, &io, &quality, nullptr);
    if (error || !soxr_) {
        if (soxr_) soxr_delete(soxr_);
        soxr_ = nullptr;
        throw AudioError(std::string("cannot convert the sample rate: ") + (error ? error : "no converter"));
    }
}

RateConverter::~RateConverter() {
    if (soxr_) soxr_delete(soxr_);
}
#else
void RateConverter::create_soxr(double output_rate) {
    throw AudioError("cannot convert the sample rate from " + std::to_string(input_rate_) + " to " +
                     std::to_string(output_rate) + " Hz: no converter for that ratio in this build");
}

RateConverter::~RateConverter() = default;
#endif

void RateConverter::process(const float* interleaved, size_t frames, std::vector<float>& out) {
    if (polyphase_) {
        polyphase_->process(interleaved, frames, out);
        return;
    }
    if (!soxr_) {
        out.insert(out.end(), interleaved, interleaved + frames * kChannels);
        return;
    }
#if VEK_HAVE_SOXR
    size_t done = 0;
    while (done < frames) {
        const size_t room = size_t(std::ceil(double(frames - done) * ratio_)) + 64;
        const size_t base = out.size();
        out.resize(base + room * kChannels);
        size_t used = 0, made = 0;
        soxr_process(soxr_, interleaved + done * kChannels, frames - done, &used, out.data() + base, room, &made);
        out.resize(base + made * kChannels);
        done += used;
        if (used == 0 && made == 0) break;  // cannot happen with room to spare; never spin
    }
#endif
}

void RateConverter::clear() {
    if (polyphase_) polyphase_->clear();
#if VEK_HAVE_SOXR
    if (soxr_) soxr_clear(soxr_);
#endif
}

void RateConverter::flush(std::vector<float>& out) {
    if (polyphase_) {
        polyphase_->flush(out);
        return;
    }
#if VEK_HAVE_SOXR
    if (!soxr_) return;
    for (;;) {
        constexpr size_t kRoom = 1024;
        const size_t base = out.size();
        out.resize(base + kRoom * kChannels);
        size_t made = 0;
        soxr_process(soxr_, nullptr, 0, nullptr, out.data() + base, kRoom, &made);
        out.resize(base + made * kChannels);
        if (made == 0) break;
    }
#endif
}

}  // namespace vek::audio
