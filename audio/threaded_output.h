// The card's frames handed to a thread of their own: write() copies them
// into a bounded queue of blocks and returns; a worker thread takes the
// blocks in order and writes them into the target (the DC filter, rate
// conversion and file writing of a render), so the engine, bus and card run
// on while the chain works on the frames before.
//
// The target sees exactly the writes it would see directly: the same
// frames in calls of the same sizes, in the same order (the rate
// conversion's blocks, and so its last bits, follow the sizes of the calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/audio_out.h"
#include "machine/hand_off.h"

namespace vek::audio {

struct ThreadedOutputOptions {
    size_t block_frames = 16384;  // frames a block of the queue holds (a larger write gets a block of its own size)
    size_t blocks = 64;          // the queue's length: how far the writer may run ahead (4 MB of blocks)
};

class ThreadedOutput : public machine::AudioOut {
  public:
    // The target is not owned; it must outlive this object and is touched
    // only by the worker until drain() returns.
    explicit ThreadedOutput(machine::AudioOut& target, const ThreadedOutputOptions& options = {});
    // Stops the worker; frames not yet written into the target are dropped.
    ~ThreadedOutput() override = default;
    ThreadedOutput(const ThreadedOutput&) = delete;
    ThreadedOutput& operator=(const ThreadedOutput&) = delete;

    // Waits only while the queue is full. Rethrows what the target threw
    // (the frames from then on are dropped).
    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override;
    // Returns once every frame written so far is in the target; rethrows
    // what the target threw. The caller may then use the target itself.
    void drain();

  private:
    struct Write {
        size_t frames;
        uint32_t active_voices;
    };
    struct Block {
        std::vector<int16_t> samples;  // interleaved stereo, the writes' frames one after another
        size_t frames = 0;
        std::vector<Write> writes;
    };

    // Hands the block being filled to the worker and waits for a free one.
    void publish();
    void write_block(const Block& block);

    machine::AudioOut& target_;
    size_t block_frames_;
    machine::HandOff<Block> ring_;  // last: its worker stops first
};

}  // namespace vek::audio
