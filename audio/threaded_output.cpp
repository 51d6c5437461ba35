/*
 * Gathers writes into blocks and replays them on the queue's worker thread. write() copies the
 * frames into the block being filled and notes the size of the call; publish() passes the block
 * on, and write_block() goes through the notes to repeat the same calls on the target.
 */
#include "audio/threaded_output.h"

#include <algorithm>
#include <cstring>

namespace vek::audio {

ThreadedOutput::ThreadedOutput(machine::AudioOut& target, const ThreadedOutputOptions& options)
    : target_(target),
      block_frames_(std::max<size_t>(options.block_frames, 1)),
      ring_(options.blocks, [this](Block& block) { write_block(block); }) {}

void ThreadedOutput::write(const int16_t* interleaved, size_t frames, uint32_t active_voices) {
    ring_.rethrow_failure();
    if (frames == 0) return;
    // A write is not split over two blocks: with 16384 frames a block, 16000 held and 1000 coming,
    // the 16000 go out first.
    if (ring_.filling().frames + frames > block_frames_ && ring_.filling().frames > 0) publish();
    // A block gets its memory when it is first filled, by the writer's thread,
    // so a short render does not wait for the whole queue's.
    Block& block = ring_.filling();
    if (block.samples.size() < 2 * (block.frames + frames))
        block.samples.resize(std::max(2 * (block.frames + frames), 2 * block_frames_));
    std::memcpy(block.samples.data() + 2 * block.frames, interleaved, 2 * frames * sizeof(int16_t));
    block.frames += frames;
    block.writes.push_back({frames, active_voices});
    if (block.frames >= block_frames_) publish();
}

void ThreadedOutput::publish() {
    ring_.publish();
    // Only the counts are reset; samples keeps its size, so a reused block seldom has to grow
    // again.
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
