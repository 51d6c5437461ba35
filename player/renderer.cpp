#include "player/renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "audio/audio_error.h"
#include "audio/chain.h"
#include "audio/dc_filter.h"
#include "audio/sample_convert.h"
#include "audio/sink.h"
#include "machine/memory_layout.h"

namespace vek::player {

namespace {

constexpr size_t kChannels = 2;
// Frames converted to 16-bit at a time.
constexpr size_t kChunkFrames = 4096;
// The machine's memory holds its own areas below the state block, the
// block and the song behind it: the machine's least unless the song needs
// more, so that many players, or one in a browser, stay small.
uint32_t memory_for(size_t image_size) {
    constexpr uint32_t kMegabyte = 1u << 20;
    const uint64_t end = uint64_t(kDefaultStateAddress) + engine::kStateBlockSize + image_size + kMegabyte;
    const uint64_t whole = (end + kMegabyte - 1) / kMegabyte * kMegabyte;
    return uint32_t(std::clamp<uint64_t>(whole, machine::layout::kMinMemory, machine::layout::kMaxMemory));
}

Rate card_rate_of(uint32_t active_voices) {
    const machine::CardRate card = machine::card_rate(active_voices);
    return Rate{card.numerator(), card.denominator()};
}

}  // namespace

// Where the card's frames go on their way to the queue.
class Renderer::Pipeline : public machine::AudioOut {
  public:
    explicit Pipeline(Renderer& owner) : owner_(owner) {}
    // Hands everything still held back to the queue.
    virtual void finish() {}

  protected:
    void push(const float* frames, size_t count, Rate rate) { owner_.push(frames, count, rate); }

  private:
    Renderer& owner_;
};

namespace {

// The card's frames at their own rate: through the DC filter (if any)
// straight into the queue, each run at the rate the card had.
class NativePipeline : public Renderer::Pipeline {
  public:
    NativePipeline(Renderer& owner, bool dc_filter, const audio::OutputStageOptions& stage) : Pipeline(owner) {
        if (dc_filter) filter_.emplace();
        if (!stage.neutral()) stage_.emplace(stage);
    }
    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override {
        if (frames == 0 || active_voices == 0) return;
        const Rate rate = card_rate_of(active_voices);
        frames_.resize(frames * kChannels);
        if (filter_) filter_->process(interleaved, frames_.data(), frames, rate.hz());
        else audio::int16_to_float(interleaved, frames_.data(), frames * kChannels);
        if (stage_) stage_->process(frames_.data(), frames);
        push(frames_.data(), frames, rate);
    }

  private:
    std::optional<audio::DcFilter> filter_;
    std::optional<audio::OutputStage> stage_;
    std::vector<float> frames_;
};

// Through the same chain as a rendered file (DC filter, rate conversion in
// blocks of the same size), so the frames equal the file's.
class ConvertedPipeline : public Renderer::Pipeline {
  public:
    ConvertedPipeline(Renderer& owner, bool dc_filter, uint32_t rate, const audio::OutputStageOptions& stage)
        : Pipeline(owner),
          sink_(*this, rate),
          chain_(sink_, audio::ChainOptions{.dc_filter = dc_filter,
                                            .conversion_block_frames = audio::kOfflineConversionBlockFrames,
                                            .stage = stage}) {}
    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override {
        chain_.write(interleaved, frames, active_voices);
    }
    void finish() override {
        chain_.finish();
        if (!chain_.error().empty()) throw audio::AudioError(chain_.error());
    }

  private:
    class QueueSink : public audio::Sink {
      public:
        QueueSink(ConvertedPipeline& owner, uint32_t rate) : owner_(owner), rate_(rate) {}
        uint32_t rate() const override { return rate_; }
        void write_frames(const float* interleaved, size_t frames) override {
            owner_.push(interleaved, frames, Rate{rate_, 1});
        }

      private:
        ConvertedPipeline& owner_;
        uint32_t rate_;
    };
    QueueSink sink_;
    audio::Chain chain_;
};

}  // namespace

Renderer::Renderer(std::vector<uint8_t> image, const RenderSettings& settings)
    : image_(std::move(image)), settings_(settings) {
    settings_.threads = std::clamp(settings_.threads, 1u, kRendererThreads);
    start();
}

// The song stops first, then the chain's thread, while everything it
// writes into is still there.
Renderer::~Renderer() {
    session_.reset();
    threaded_.reset();
}

void Renderer::start() {
    session_.reset();
    threaded_.reset();
    arrived_.clear();
    arrived_segments_.clear();
    if (settings_.rate == kNativeRate)
        pipeline_ = std::make_unique<NativePipeline>(*this, settings_.dc_filter, settings_.stage);
    else pipeline_ = std::make_unique<ConvertedPipeline>(*this, settings_.dc_filter, settings_.rate, settings_.stage);

    SessionOptions options;
    // The card at its usual port whatever the host's environment says, no
    // console, no keys: the song alone, as fast as the host can.
    options.machine.mode = machine::RunMode::Offline;
    options.machine.environment = {};
    options.machine.memory_size = memory_for(image_.size());
    options.machine.console = machine::ConsoleOutput::Capture;
    options.machine.keyboard = machine::KeyboardInput::Script;
    options.start_order = settings_.start_order;
    options.volume = settings_.volume;
    options.rule.loops = settings_.passes;
    options.rule.fade_counts = settings_.end_fade_counts;
    if (settings_.passes != 0) options.rule.longest = kLongestSong;
    options.before_tick = [this] { on_tick(); };
    session_ = std::make_unique<Session>(image_, std::move(options));
    chain_threaded_ = false;
    entry_.to = pipeline_.get();
    session_->set_output(&entry_);
    if (settings_.threads >= 2) start_chain_thread();

    queue_.clear();
    head_ = 0;
    segments_.clear();
    drained_ = false;
    base_seconds_ = 0.0;
    out_rate_ = rate();
    frames_at_rate_ = 0;
    frames_since_mark_ = 0;
    pending_readings_.clear();
    readings_ = read_state(session_->engine().state(), nullptr);
}

void Renderer::on_tick() {
    silence_channels(session_->engine().state(), settings_.muted);
    const SongWatch& watch = session_->watch();
    const double seconds =
        watch.started() ? double(session_->machine().now() - watch.start_time()) / machine::kTimerInputHz : 0.0;
    card::GusCard* card = session_->card();
    TimedReadings t{seconds, read_state(session_->engine().state(), card ? &card->voice_levels() : nullptr)};
    t.readings.passes = watch.passes().passes_completed();
    pending_readings_.push_back(t);
}

void Renderer::start_chain_thread() {
    chain_threaded_ = true;
    threaded_ = std::make_unique<audio::ThreadedOutput>(*pipeline_);
    entry_.to = threaded_.get();
}

void Renderer::set_threads(uint32_t threads) {
    settings_.threads = std::clamp(threads, 1u, kRendererThreads);
    const bool threaded = settings_.threads >= 2;
    if (threaded == chain_threaded_ || drained_) return;
    if (threaded) {
        start_chain_thread();
        return;
    }
    // The frames the chain's thread has yet to write come before any the
    // pipeline pushes from here on.
    threaded_->drain();
    entry_.to = pipeline_.get();
    threaded_.reset();
    chain_threaded_ = false;
    take_arrived();
}

void Renderer::push(const float* frames, size_t count, Rate rate) {
    if (count == 0) return;
    if (!chain_threaded_) {
        append(frames, count, rate);
        return;
    }
    std::lock_guard lock(arrived_mutex_);
    arrived_.insert(arrived_.end(), frames, frames + count * kChannels);
    if (!arrived_segments_.empty() && arrived_segments_.back().rate == rate) arrived_segments_.back().frames += count;
    else arrived_segments_.push_back(Segment{count, rate});
}

void Renderer::take_arrived() {
    std::lock_guard lock(arrived_mutex_);
    const float* frames = arrived_.data();
    for (const Segment& segment : arrived_segments_) {
        append(frames, segment.frames, segment.rate);
        frames += segment.frames * kChannels;
    }
    arrived_.clear();
    arrived_segments_.clear();
}

void Renderer::append(const float* frames, size_t count, Rate rate) {
    if (head_ > 0 && head_ * 2 >= queue_.size()) {
        queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
    queue_.insert(queue_.end(), frames, frames + count * kChannels);
    if (!segments_.empty() && segments_.back().rate == rate) segments_.back().frames += count;
    else segments_.push_back(Segment{count, rate});
}

// With the chain on its own thread the song runs on until the chain has
// pushed frames: the machine keeps ahead of the chain's thread, which
// converts the blocks before meanwhile.
bool Renderer::fill() {
    while (queue_empty()) {
        if (chain_threaded_) {
            take_arrived();
            if (!queue_empty()) break;
        }
        if (drained_) return false;
        if (!session_->finished()) {
            session_->step();
            continue;
        }
        session_->finish();
        if (threaded_) threaded_->drain();
        pipeline_->finish();
        if (chain_threaded_) take_arrived();
        drained_ = true;
    }
    return true;
}

Rate Renderer::rate() const {
    if (!segments_.empty()) return segments_.front().rate;
    if (settings_.rate != kNativeRate) return Rate{settings_.rate, 1};
    // After the end the card is reset; the rate is the last frame's.
    if (drained_) return out_rate_;
    const card::GusCard* card = session_ ? session_->card() : nullptr;
    return card_rate_of(card ? card->active_voices() : 14);
}

double Renderer::seconds() const {
    return base_seconds_ + double(frames_at_rate_) * double(out_rate_.denominator) / double(out_rate_.numerator);
}

size_t Renderer::take(float* out, size_t frames) {
    Segment& first = segments_.front();
    if (!(first.rate == out_rate_)) {
        base_seconds_ = seconds();
        out_rate_ = first.rate;
        frames_at_rate_ = 0;
    }
    const size_t n = std::min(frames, first.frames);
    if (out) std::copy_n(queue_.data() + head_, n * kChannels, out);
    head_ += n * kChannels;
    first.frames -= n;
    if (first.frames == 0) segments_.pop_front();
    if (segments_.empty()) {
        queue_.clear();
        head_ = 0;
    }
    frames_at_rate_ += n;
    frames_since_mark_ += n;
    const double now = seconds();
    while (!pending_readings_.empty() && pending_readings_.front().seconds <= now) {
        readings_ = pending_readings_.front().readings;
        pending_readings_.pop_front();
    }
    return n;
}

size_t Renderer::render(float* out, size_t frames) {
    size_t done = 0;
    while (done < frames && fill()) {
        // One call never mixes two rates: it ends where the rate changes.
        if (done > 0 && !(segments_.front().rate == out_rate_)) break;
        done += take(out + done * kChannels, frames - done);
    }
    return done;
}

size_t Renderer::render(int16_t* out, size_t frames) {
    scratch_.resize(std::min(frames, kChunkFrames) * kChannels);
    size_t done = 0;
    while (done < frames) {
        const size_t want = std::min(frames - done, kChunkFrames);
        const size_t got = render(scratch_.data(), want);
        audio::float_to_int16(scratch_.data(), out + done * kChannels, got * kChannels);
        done += got;
        if (got < want) break;
    }
    return done;
}

void Renderer::set_rate(uint32_t rate) {
    if (rate == settings_.rate) return;
    const double at = seconds();
    settings_.rate = rate;
    start();
    if (at > 0) seek(at);
}

void Renderer::set_passes(uint32_t passes) {
    settings_.passes = passes;
    session_->watch().set_loops(passes);
    session_->watch().set_longest(passes != 0 ? std::optional<machine::Ticks>(kLongestSong) : std::nullopt);
}

void Renderer::set_end_fade(uint32_t counts) {
    settings_.end_fade_counts = counts;
    session_->watch().set_end_fade(counts);
}

void Renderer::fade_out(uint32_t counts) { session_->watch().begin_fade(counts, true); }

void Renderer::set_volume(uint8_t volume) {
    settings_.volume = volume;
    session_->watch().set_volume(volume);
}

void Renderer::restart(uint32_t start_order) {
    settings_.start_order = start_order;
    start();
}

void Renderer::seek(double seconds) {
    if (!(seconds > 0)) seconds = 0;
    // Frame k of a rate lies at k / rate; the target is the nearest frame.
    const auto frames_to = [this](double t) {
        const Rate r = rate();
        return uint64_t(std::llround(t * r.hz()));
    };
    if (seconds < this->seconds()) start();
    while (fill()) {
        if (!(segments_.front().rate == out_rate_)) {
            base_seconds_ = this->seconds();
            out_rate_ = segments_.front().rate;
            frames_at_rate_ = 0;
        }
        const uint64_t target = frames_to(seconds - base_seconds_);
        if (frames_at_rate_ >= target) break;
        take(nullptr, size_t(std::min<uint64_t>(target - frames_at_rate_, SIZE_MAX)));
    }
    frames_since_mark_ = 0;
}

}  // namespace vek::player
