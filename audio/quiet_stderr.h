// Sends the process's standard error to /dev/null for as long as it lives.
// Opening the sound device can make the host's sound libraries print their
// own diagnostics there; the caller reports the one reason that matters.
#pragma once

namespace vek::audio {

class QuietStderr {
  public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

}  // namespace vek::audio
