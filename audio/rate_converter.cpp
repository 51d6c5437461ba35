/*
 * Picks one engine at construction and hands each later call to it; with neither engine set the
 * rates are equal and samples are appended unchanged.
 */
#include "audio/rate_converter.h"

#include "audio/polyphase_converter.h"
#include "audio/sink.h"
#include "audio/soxr_converter.h"

namespace vek::audio {

RateConverter::RateConverter(double input_rate, double output_rate, Method method) : input_rate_(input_rate) {
    if (input_rate == output_rate) return;
    if (method == Method::Best) {
        // A rate pair without an exact ratio, or a ratio without a filter, falls through to the
        // soxr converter.
        if (const std::optional<ExactRatio> ratio = exact_ratio(input_rate, output_rate)) {
            if (auto filter = PolyphaseFilter::for_ratio(*ratio)) {
                polyphase_ = std::make_unique<PolyphaseConverter>(std::move(filter));
                return;
            }
        }
    }
    general_ = std::make_unique<SoxrConverter>(input_rate, output_rate);
}

// Defaulted here because unique_ptr needs the engines' complete types to delete them.
RateConverter::~RateConverter() = default;

void RateConverter::process(const float* interleaved, size_t frames, FloatBuffer& out) {
    if (polyphase_) polyphase_->process(interleaved, frames, out);
    else if (general_) general_->process(interleaved, frames, out);
    else out.insert(out.end(), interleaved, interleaved + frames * kChannels);
}

void RateConverter::process_following(const float* interleaved, size_t frames, size_t frames_before,
                                      FloatBuffer& out) {
    // Only the polyphase engine uses frames_before; the others take just the new frames.
    if (polyphase_) polyphase_->process_following(interleaved, frames, frames_before, out);
    else process(interleaved, frames, out);
}

void RateConverter::flush(FloatBuffer& out) {
    // A plain copy holds nothing back, so nothing is appended.
    if (polyphase_) polyphase_->flush(out);
    else if (general_) general_->flush(out);
}

void RateConverter::clear() {
    if (polyphase_) polyphase_->clear();
    else if (general_) general_->clear();
}

}  // namespace vek::audio
