// Where the output chain ends: a file or the sound device, taking
// interleaved stereo float frames (full scale +-1.0) at one fixed rate.
//
// A sink is also a machine::AudioOut, so the card can write into it
// directly when its rate is the sink's rate (no conversion in between).
// Writing never throws: it is called from inside the virtual machine. The
// first failure is kept, later frames are dropped, and the owner reports it
// (FileSink::commit throws it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/audio_out.h"

namespace vek::audio {

inline constexpr uint32_t kChannels = 2;

class Sink : public machine::AudioOut {
  public:
    // Frames per second that the sink takes.
    virtual uint32_t rate() const = 0;
    // Interleaved left/right float samples.
    virtual void write_frames(const float* interleaved, size_t frames) = 0;

    // Card frames straight into the sink; they must come at the sink's rate.
    void write(const int16_t* interleaved, size_t frames, uint32_t active_voices) override;

    bool failed() const { return !error_.empty(); }
    // The first failure, empty while there is none.
    const std::string& error() const { return error_; }

  protected:
    // Keeps the first failure only: it is the cause of the later ones.
    void fail(std::string message);

  private:
    std::string error_;
    std::vector<float> scratch_;
};

}  // namespace vek::audio
