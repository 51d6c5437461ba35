#include "audio/threaded_output.h"

#include <algorithm>
#include <cstring>

namespace vek::audio {

ThreadedOutput::ThreadedOutput(machine::AudioOut& target, const ThreadedOutputOptions& options)
    : target_(target),
      block_frames_(std::max<size_t>(options.block_frames, 1)),
      ring_(options.blocks, [this](Block& block) { write_block(block); }) {
    for (size_t k = 0; k < ring_.slot_count(); ++k) {
        ring_.slot(k).samples.resize(2 * block_frames_);
        ring_.slot(k).writes.reserve(64);
    }
}

void ThreadedOutput::write(const int16_t* interleaved, size_t frames, uint32_t active_voices) {
    ring_.rethrow_failure();
    if (frames == 0) return;
    if (ring_.filling().frames + frames > block_frames_ && ring_.filling().frames > 0) publish();
    Block& block = ring_.filling();
    if (block.samples.size() < 2 * (block.frames + frames)) block.samples.resize(2 * (block.frames + frames));
    std::memcpy(block.samples.data() + 2 * block.frames, interleaved, 2 * frames * sizeof(int16_t));
    block.frames += frames;
    block.writes.push_back({frames, active_voices});
    if (block.frames >= block_frames_) publish();
}

void ThreadedOutput::publish() {
    ring_.publish();
    ring_.filling().frames = 0;
    ring_.filling().writes.clear();
}

void ThreadedOutput::drain() {
    if (ring_.filling().frames > 0) publish();
    ring_.drain();
}

void ThreadedOutput::write_block(const Block& block) {
    const int16_t* samples = block.samples.data();
    for (const Write& w : block.writes) {
        target_.write(samples, w.frames, w.active_voices);
        samples += 2 * w.frames;
    }
}

}  // namespace vek::audio
