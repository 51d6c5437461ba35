#include "audio/live_sink.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/quiet_stderr.h"
#include "audio/sdl_library.h"
#include "machine/host_terminal.h"

namespace vek::audio {

namespace {

// A device that asks for nothing this long is gone (unplugged, hung).
constexpr auto kDeviceSilenceLimit = std::chrono::seconds(2);
constexpr auto kWaitStep = std::chrono::milliseconds(20);
constexpr auto kLongestCountedWait = 5 * kWaitStep;

// About 20 ms per callback, a power of two as devices like it.
uint16_t device_buffer_for(uint32_t rate) {
    uint32_t frames = 256;
    while (frames < rate / 50 && frames < 8192) frames *= 2;
    return uint16_t(frames);
}

}  // namespace

LiveSinkOpening LiveSink::open(const LiveSinkOptions& options) {
    LiveSinkOpening opening;
    const SdlAudio* sdl = sdl_audio(opening.error);
    if (!sdl) return opening;
    std::shared_ptr<LiveSink> sink(new LiveSink);
    sink->sdl_ = sdl;
    SDL_AudioSpec want{}, have{};
    want.freq = int(options.rate ? options.rate : kDefaultOutputRate);
    want.format = AUDIO_F32SYS;
    want.channels = uint8_t(kChannels);
    want.samples = device_buffer_for(uint32_t(want.freq));
    want.callback = [](void* self, Uint8* stream, int bytes) { callback(self, stream, bytes); };
    want.userdata = sink.get();
    {
        QuietStderr quiet;
        if (sdl->init_subsystem(SDL_INIT_AUDIO) != 0) {
            opening.error = sdl->get_error();
            return opening;
        }
        // Only the rate may differ: the conversion to it is ours, at high quality.
        sink->device_ = sdl->open_audio_device(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    }
    if (sink->device_ == 0) {
        opening.error = sdl->get_error();
        if (opening.error.empty()) opening.error = "the sound device cannot be opened";
        sdl->quit_subsystem(SDL_INIT_AUDIO);
        return opening;
    }
    if (const char* name = sdl->current_audio_driver()) sink->driver_ = name;
    sink->rate_ = uint32_t(have.freq);
    sink->device_buffer_frames_ = have.samples;
    // The ring holds at least two device buffers, or the device would starve.
    const size_t ring = std::max<size_t>(size_t(options.ring_ms) * sink->rate_ / 1000, 2u * have.samples);
    sink->ring_ = std::make_unique<FrameRing>(ring);
    sink->ring_ticks_ = machine::Ticks(ring) * machine::kTimerInputHz / sink->rate_;
    opening.sink = std::move(sink);
    return opening;
}

LiveSink::~LiveSink() {
    if (device_ == 0) return;
    sdl_->close_audio_device(device_);  // waits for a running callback
    sdl_->quit_subsystem(SDL_INIT_AUDIO);
}

void LiveSink::callback(void* self, uint8_t* stream, int bytes) {
    static_cast<LiveSink*>(self)->fill(reinterpret_cast<float*>(stream), size_t(bytes) / (kChannels * sizeof(float)));
}

void LiveSink::fill(float* out, size_t frames) {
    {
        std::lock_guard lock(mutex_);
        const size_t got = ring_->pop(out, frames);
        std::memset(out + got * kChannels, 0, (frames - got) * kChannels * sizeof(float));
        consumed_ += got;
        played_ += frames;
        if (got < frames && queued_ > 0 && !draining_) ++underruns_;
    }
    progress_.notify_all();
}

// Never called with mutex_ held: SDL takes its device lock, which the
// callback holds while it takes ours.
void LiveSink::start() {
    bool expected = false;
    if (started_.compare_exchange_strong(expected, true)) sdl_->pause_audio_device(device_, 0);
}

void LiveSink::write_frames(const float* interleaved, size_t frames) {
    // Only this thread writes: the copy needs no lock. The device takes +-1.0 at most.
    clipped_.assign(interleaved, interleaved + frames * kChannels);
    for (float& s : clipped_) s = std::clamp(s, -1.0f, 1.0f);
    std::unique_lock lock(mutex_);
    size_t done = 0;
    while (!lost_ && done < frames) {
        const size_t pushed = ring_->push(clipped_.data() + done * kChannels, frames - done);
        done += pushed;
        queued_ += pushed;
        if (done == frames) break;
        // The ring is full: that is the cue to start, and to wait for room.
        lock.unlock();
        start();
        lock.lock();
        const size_t wanted = std::min<size_t>(frames - done, device_buffer_frames_);
        if (!wait_for_device(lock, [&] { return ring_->free() >= wanted; })) break;
    }
}

void LiveSink::pause() {
    bool expected = true;
    if (started_.compare_exchange_strong(expected, false)) sdl_->pause_audio_device(device_, 1);
}

void LiveSink::discard() {
    std::lock_guard lock(mutex_);
    ring_->clear();
}

machine::Ticks LiveSink::played_ticks() const {
    return machine::Ticks(played_) * machine::kTimerInputHz / rate_;
}

void LiveSink::pace(machine::Ticks now) {
    std::unique_lock lock(mutex_);
    if (lost_) {
        lock.unlock();
        wall_clock_.pace(now);
        return;
    }
    if (!paced_ || now < pace_origin_) {
        paced_ = true;
        pace_origin_ = now;
    }
    auto in_reach = [&] { return now - pace_origin_ <= played_ticks() + ring_ticks_; };
    if (in_reach()) return;
    lock.unlock();
    start();
    lock.lock();
    wait_for_device(lock, in_reach);
}

void LiveSink::drain() {
    start();
    std::unique_lock lock(mutex_);
    draining_ = true;
    if (wait_for_device(lock, [&] { return ring_->size() == 0; })) {
        // The last frames have left the ring; let the device play its buffers.
        const uint64_t target = played_ + 2u * device_buffer_frames_;
        wait_for_device(lock, [&] { return played_ >= target; });
    }
    draining_ = false;
    lock.unlock();
    sdl_->pause_audio_device(device_, 1);
    started_ = false;
}

bool LiveSink::wait_for_device(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready) {
    uint64_t last_played = played_;
    // The silence is summed over the waits themselves, each counted for at
    // most kLongestCountedWait: a process that was stopped, or not run for a
    // while on a loaded machine, heard nothing from its device in that time,
    // and that is no silence of the device. (The resume count alone is not
    // enough: the handler may run on another thread after this one wakes.)
    std::chrono::steady_clock::duration silent{};
    unsigned resumes = machine::host_terminal::resumes();
    while (!lost_ && !ready()) {
        const auto before = std::chrono::steady_clock::now();
        progress_.wait_for(lock, kWaitStep);
        const auto waited = std::min<std::chrono::steady_clock::duration>(
            std::chrono::steady_clock::now() - before, kLongestCountedWait);
        if (machine::host_terminal::resumes() != resumes) {
            resumes = machine::host_terminal::resumes();
            silent = {};
        }
        if (played_ != last_played) {
            last_played = played_;
            silent = {};
        } else if ((silent += waited) > kDeviceSilenceLimit) {
            lost_ = true;
            ring_->clear();
        }
    }
    return !lost_;
}

size_t LiveSink::ring_frames() const { return ring_->capacity(); }

bool LiveSink::device_lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

uint64_t LiveSink::frames_queued() const {
    std::lock_guard lock(mutex_);
    return queued_;
}

uint64_t LiveSink::frames_consumed() const {
    std::lock_guard lock(mutex_);
    return consumed_;
}

uint64_t LiveSink::frames_played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

uint32_t LiveSink::underruns() const {
    std::lock_guard lock(mutex_);
    return underruns_;
}

}  // namespace vek::audio
