#include "player/session.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vek::player {

namespace {

// Voices the card mixes at the least: its rate is then 44100 frames a second.
constexpr uint32_t kFewestVoices = 14;
// Virtual time between two looks at the run in a fixed-length session.
constexpr machine::Ticks kStep = machine::kTimerInputHz / 20;

// The card is silent without a port: the output then gets the silence of
// the run's length at the card's rate with the fewest voices.
void write_silence(machine::AudioOut& out, machine::Ticks length) {
    const uint64_t frames = (uint64_t(length) * (machine::kCardVoiceRate / kFewestVoices)) / machine::kTimerInputHz;
    const std::vector<int16_t> zeros(2 * 4096, 0);
    for (uint64_t done = 0; done < frames;) {
        const size_t n = size_t(std::min<uint64_t>(4096, frames - done));
        out.write(zeros.data(), n, kFewestVoices);
        done += n;
    }
}

}  // namespace

// Lets through the card's first `limit` frames and no more: a fixed length
// ends on its frame even when the tick running at that moment takes the
// machine a little past it.
class Session::FrameLimit : public machine::AudioOut {
  public:
    explicit FrameLimit(uint64_t limit) : limit_(limit) {}
    void set_output(machine::AudioOut* out) { out_ = out; }
    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override {
        const size_t n = size_t(std::min<uint64_t>(frames, limit_ - passed_));
        if (n > 0 && out_) out_->write(interleaved, n, active_voices);
        passed_ += n;
    }

  private:
    machine::AudioOut* out_ = nullptr;
    uint64_t limit_;
    uint64_t passed_ = 0;
};

Session::Session(std::span<const uint8_t> image, SessionOptions options)
    : pc_(std::make_unique<driver::VirtualPc>(std::move(options.machine))), length_(options.length) {
    if (options.pacer) machine().set_pacer(options.pacer);
    StartOptions start;
    start.start_order = options.start_order;
    start.volume = options.volume;
    start_song(*pc_, image, start);
    if (card::GusCard* c = card(); c && length_) {
        const double frames = double(*length_) * c->output_rate() / machine::kTimerInputHz;
        limit_ = std::make_unique<FrameLimit>(uint64_t(std::llround(frames)));
    }
    EndRule rule = options.rule;
    rule.volume = options.volume;
    if (length_) {
        // The length ends the run, and its fade ends with it.
        end_fade_ = rule.fade_counts;
        rule.loops = 0;
        rule.fade_counts = 0;
        rule.longest.reset();
    }
    // The file begins when the song begins to sound: what comes before (the
    // upload, the first timer interval, the first tick) is silence.
    watch_ = std::make_unique<SongWatch>(pc_->engine(), rule, [this] { attach_output(); },
                                         std::move(options.before_tick));
}

Session::~Session() {
    if (card::GusCard* c = card(); c && output_set_) c->set_audio_out(nullptr);
    if (!finished_run_) engine().player_stop();
}

void Session::attach_output() {
    card::GusCard* c = card();
    if (!c || !output_set_) return;
    machine().sync_devices();
    c->flush();
    if (limit_) {
        limit_->set_output(output_);
        c->set_audio_out(limit_.get());
    } else {
        c->set_audio_out(output_);
    }
}

void Session::set_output(machine::AudioOut* out) {
    output_ = out;
    output_set_ = true;
    if (watch_->started() && !finished_run_) attach_output();
}

void Session::step() {
    machine::Machine& m = machine();
    SongWatch& watch = *watch_;
    if (!length_ || !watch.started()) {
        m.halt();
        return;
    }
    const machine::Ticks end = watch.start_time() + *length_;
    const machine::Ticks fade_length = std::min<machine::Ticks>(end_fade_, *length_);
    const machine::Ticks fade_at = end - fade_length;
    const machine::Ticks now = m.now();
    if (now >= end) {
        watch.stop();
        return;
    }
    machine::Ticks until = end;
    if (end_fade_ > 0 && !watch.fading()) {
        if (now >= fade_at) watch.begin_fade(uint32_t(fade_length), false);
        else until = fade_at;
    }
    m.spend(std::min(until - now, kStep));
}

void Session::finish() {
    if (finished_run_) return;
    finished_run_ = true;
    // Nothing after the end belongs to the output.
    if (card::GusCard* c = card()) {
        machine().sync_devices();
        c->flush();
        c->set_audio_out(nullptr);
    } else if (output_) {
        write_silence(*output_, length_ ? *length_ : watch_->elapsed());
    }
    engine().player_stop();
}

}  // namespace vek::player
