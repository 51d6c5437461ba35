#include "audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/audio_error.h"
#include "audio/rate_splice.h"

namespace vek::audio {

Resampler::Resampler(Sink& sink, size_t batch_frames)
    : sink_(sink), output_rate_(sink.rate()), batch_frames_(batch_frames) {}

Resampler::~Resampler() = default;

void Resampler::write(const float* interleaved, size_t frames, double input_rate) {
    if (frames == 0 || !(input_rate > 0.0) || !error_.empty()) return;
    if (switch_ && !switch_copy_) {
        // Completing the change feeds the conversions and moves what is
        // kept of the input: frames put in input_space() must be safe first.
        const std::vector<float> copy(interleaved, interleaved + frames * kChannels);
        switch_copy_ = true;
        write(copy.data(), frames, input_rate);
        switch_copy_ = false;
        return;
    }
    if (switch_) {
        if (input_rate == switch_->rate) {
            switch_->frames.insert(switch_->frames.end(), interleaved, interleaved + frames * kChannels);
            const size_t look_ahead = size_t(std::ceil(kSpliceSeconds * input_rate)) + 2;
            if (switch_->frames.size() / kChannels >= look_ahead) {
                complete_switch();
                release_settled();
            }
            return;
        }
        complete_switch();  // yet another rate before the look-ahead was complete
    }
    if (!converter_) {
        start_stream(input_rate, held_end());
    } else if (input_rate != rate_) {
        begin_switch(input_rate);
        write(interleaved, frames, input_rate);
        return;
    }
    feed(interleaved, frames);
    release_settled();
}

void Resampler::finish() {
    if (switch_) complete_switch();
    if (converter_) {
        convert_waiting();
        produced_.clear();
        converter_->flush(produced_);
        place(produced_.data(), produced_.size() / kChannels);
        end_stream();
    }
    release(held_end());
}

double Resampler::input_position() const {
    return double(origin_) + double(fed_) * output_rate_ / rate_;
}

void Resampler::start_stream(double rate, int64_t origin) {
    converter_ = converter_for(rate);
    rate_ = rate;
    origin_ = placed_ = origin;
    fed_ = 0;
    waiting_ = 0;
    history_.reset(splice_frames() + (converter_->is_copy() ? 0 : batch_frames_));
    fade_from_ = fade_to_ = double(origin);
}

// A song that changes its number of voices tends to come back to the same
// ones: their conversions are kept, cleared, rather than set up again.
void Resampler::end_stream() {
    constexpr size_t kMostIdle = 4;
    if (converter_ && !converter_->is_copy()) {
        converter_->clear();
        if (idle_converters_.size() == kMostIdle) idle_converters_.erase(idle_converters_.begin());
        idle_converters_.push_back(std::move(converter_));
    }
    converter_.reset();
}

std::unique_ptr<RateConverter> Resampler::converter_for(double rate) {
    for (auto it = idle_converters_.begin(); it != idle_converters_.end(); ++it) {
        if ((*it)->input_rate() == rate) {
            std::unique_ptr<RateConverter> found = std::move(*it);
            idle_converters_.erase(it);
            return found;
        }
    }
    try {
        return std::make_unique<RateConverter>(rate, double(output_rate_));
    } catch (const AudioError& e) {
        // Writing must not throw from inside the machine: keep the reason.
        error_ = e.what();
        return std::make_unique<RateConverter>(rate, rate);  // a copy, whose output is dropped
    }
}

size_t Resampler::splice_frames() const { return size_t(std::ceil(kSpliceSeconds * rate_)) + 4; }

void Resampler::feed(const float* interleaved, size_t frames) {
    if (converter_->is_copy()) {
        history_.append(interleaved, frames);
        if (placed_ == held_end()) {
            fed_ += frames;
            feed_unconverted(interleaved, frames);
        } else {
            convert(interleaved, frames);
        }
        return;
    }
    // Small writes wait in the kept input until they make a block.
    if (waiting_ > 0 && waiting_ + frames > batch_frames_) convert_waiting();
    if (frames >= batch_frames_) {
        convert(interleaved, frames);
        history_.append(interleaved, frames);
        return;
    }
    history_.append(interleaved, frames);
    waiting_ += frames;
    if (waiting_ == batch_frames_) convert_waiting();
}

void Resampler::convert_waiting() {
    if (waiting_ == 0) return;
    const size_t frames = waiting_;
    waiting_ = 0;
    // Everything kept since the stream started went to this conversion, in order.
    convert(history_.newest(frames), frames, history_.size() - frames);
}

void Resampler::convert(const float* interleaved, size_t frames, size_t frames_before) {
    if (placed_ == held_end()) {
        // Nothing to crossfade with: the conversion appends to what is held.
        const size_t held_before = held_.size();
        converter_->process_following(interleaved, frames, frames_before, held_);
        placed_ += int64_t((held_.size() - held_before) / kChannels);
    } else {
        produced_.clear();
        converter_->process_following(interleaved, frames, frames_before, produced_);
        place(produced_.data(), produced_.size() / kChannels);
    }
    fed_ += frames;
}

// Equal rates with nothing to crossfade: the frames are the output. Those
// that are settled already go from the input straight to the sink, after
// what is held; only the rest, which a rate change could still reach, is
// kept.
void Resampler::feed_unconverted(const float* interleaved, size_t frames) {
    const int64_t settled = settled_end();
    size_t direct = 0;
    if (settled >= held_end()) {
        release(held_end());
        direct = size_t(std::clamp<int64_t>(settled - placed_, 0, int64_t(frames)));
        if (direct > 0 && error_.empty()) sink_.write_frames(interleaved, direct);
        held_start_ += int64_t(direct);
    }
    held_.insert(held_.end(), interleaved + direct * kChannels, interleaved + frames * kChannels);
    placed_ += int64_t(frames);
}

// Output frames of the running conversion go where they belong; where the
// last conversion's frames are still held they are crossfaded with them.
void Resampler::place(const float* produced, size_t frames) {
    size_t j = 0;
    // Released already: only before a fade, where the old one rules.
    if (placed_ < held_start_) j = size_t(std::min<int64_t>(int64_t(frames), held_start_ - placed_));
    for (; j < frames && placed_ + int64_t(j) < held_end(); ++j) {
        const int64_t index = placed_ + int64_t(j);
        const double w = new_stream_weight(index);
        float* old = &held_[size_t(index - held_start_) * kChannels];
        const float* frame = produced + j * kChannels;
        for (size_t c = 0; c < kChannels; ++c) old[c] = float(old[c] * (1.0 - w) + frame[c] * w);
    }
    if (j < frames) {
        // Beyond what is held: appended, after silence where this conversion starts later.
        const int64_t index = placed_ + int64_t(j);
        if (index > held_end()) held_.resize(size_t(index - held_start_) * kChannels, 0.0f);
        held_.insert(held_.end(), produced + j * kChannels, produced + frames * kChannels);
    }
    placed_ += int64_t(frames);
}

// Raised cosine from the old conversion (0) to this one (1) across the fade.
double Resampler::new_stream_weight(int64_t index) const {
    const double x = double(index);
    if (x <= fade_from_) return 0.0;
    if (x >= fade_to_) return 1.0;
    return 0.5 - 0.5 * std::cos(std::numbers::pi * (x - fade_from_) / (fade_to_ - fade_from_));
}

void Resampler::begin_switch(double rate) {
    convert_waiting();
    switch_ = PendingSwitch{input_position(), rate, {}};
}

void Resampler::complete_switch() {
    PendingSwitch change = std::move(*switch_);
    switch_.reset();
    const std::vector<float> history = history_.to_vector(splice_frames());
    const RateSplice splice(history, rate_, change.frames, change.rate);
    const double fade = kCrossfadeSeconds * output_rate_;

    // The old conversion runs on past the change, then ends.
    const size_t run_on = size_t(std::ceil(kSpliceSeconds * rate_));
    const std::vector<float> tail = splice.render(0.0, run_on, rate_);
    produced_.clear();
    converter_->process(tail.data(), run_on, produced_);
    converter_->flush(produced_);
    place(produced_.data(), produced_.size() / kChannels);
    end_stream();
    const int64_t keep_end = int64_t(std::ceil(change.at + fade));
    if (held_end() > keep_end) held_.resize(size_t(std::max<int64_t>(0, keep_end - held_start_)) * kChannels);

    // The new one starts before the change, on the old input at its rate.
    const size_t lead_in = size_t(std::ceil(kSpliceSeconds * change.rate));
    const std::vector<float> lead = splice.render(-double(lead_in) / change.rate, lead_in, change.rate);
    start_stream(change.rate, std::llround(change.at - double(lead_in) * output_rate_ / change.rate));
    fade_from_ = change.at - fade;
    fade_to_ = change.at + fade;
    feed(lead.data(), lead_in);
    if (!change.frames.empty()) feed(change.frames.data(), change.frames.size() / kChannels);
}

// Frames are final once the running conversion has placed past them and no
// rate change can reach back to them (a fade starts a little before it).
int64_t Resampler::settled_end() const {
    return int64_t(std::floor(input_position() - kCrossfadeSeconds * output_rate_)) - 2;
}

void Resampler::release_settled() { release(std::min(settled_end(), placed_)); }

void Resampler::release(int64_t before) {
    before = std::min(before, held_end());
    if (before <= held_start_) return;
    const size_t frames = size_t(before - held_start_);
    if (error_.empty()) sink_.write_frames(held_.data(), frames);
    held_.erase(held_.begin(), held_.begin() + ptrdiff_t(frames * kChannels));
    held_start_ = before;
}

}  // namespace vek::audio
