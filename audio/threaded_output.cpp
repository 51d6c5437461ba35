#include "audio/threaded_output.h"

#include <algorithm>
#include <cstring>

namespace vek::audio {

ThreadedOutput::ThreadedOutput(machine::AudioOut& target, const ThreadedOutputOptions& options)
    : target_(target), blocks_(std::max<size_t>(options.blocks, 2)), block_frames_(std::max<size_t>(options.block_frames, 1)) {
    for (Block& block : blocks_) {
        block.samples.resize(2 * block_frames_);
        block.writes.reserve(64);
    }
    worker_ = std::thread([this] { run(); });
}

ThreadedOutput::~ThreadedOutput() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    ready_.notify_one();
    worker_.join();
}

void ThreadedOutput::write(const int16_t* interleaved, size_t frames, uint32_t active_voices) {
    rethrow_failure();
    if (frames == 0) return;
    if (filling().frames + frames > block_frames_ && filling().frames > 0) publish();
    Block& block = filling();
    if (block.samples.size() < 2 * (block.frames + frames)) block.samples.resize(2 * (block.frames + frames));
    std::memcpy(block.samples.data() + 2 * block.frames, interleaved, 2 * frames * sizeof(int16_t));
    block.frames += frames;
    block.writes.push_back({frames, active_voices});
    if (block.frames >= block_frames_) publish();
}

void ThreadedOutput::publish() {
    std::unique_lock lock(mutex_);
    ++produced_;
    ready_.notify_one();
    // The next block to fill is free once the worker has written what it held.
    freed_.wait(lock, [this] { return produced_ - consumed_ < blocks_.size(); });
    filling().frames = 0;
    filling().writes.clear();
}

void ThreadedOutput::drain() {
    if (filling().frames > 0) publish();
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return consumed_ == produced_; });
    }
    rethrow_failure();
}

void ThreadedOutput::rethrow_failure() {
    std::exception_ptr failure;
    {
        std::lock_guard lock(mutex_);
        failure = failure_;
    }
    if (failure) std::rethrow_exception(failure);
}

void ThreadedOutput::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return stop_ || consumed_ < produced_; });
        if (stop_) return;
        Block& block = blocks_[consumed_ % blocks_.size()];
        const bool failed = failure_ != nullptr;
        lock.unlock();
        // After a failure the blocks are only taken, so the writer never waits for ever.
        if (!failed) {
            try {
                const int16_t* samples = block.samples.data();
                for (const Write& w : block.writes) {
                    target_.write(samples, w.frames, w.active_voices);
                    samples += 2 * w.frames;
                }
            } catch (...) {
                lock.lock();
                failure_ = std::current_exception();
                lock.unlock();
            }
        }
        lock.lock();
        ++consumed_;
        freed_.notify_one();
    }
}

}  // namespace vek::audio
