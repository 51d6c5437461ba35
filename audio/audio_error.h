// A failure of audio output (a file that cannot be written, a rate that
// cannot be had), with a message that can be shown to the user as it is.
#pragma once

#include <stdexcept>

namespace vek::audio {

class AudioError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace vek::audio
