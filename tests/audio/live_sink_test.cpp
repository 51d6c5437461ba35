// Live output on SDL's dummy driver (the build sets SDL_AUDIODRIVER=dummy
// for every test): frames written are played to the end, virtual time is
// held to what the device has played, and without a device the opener says
// why.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "machine/host_terminal.h"

#include "audio/live_playback.h"
#include "audio/live_sink.h"
#include "audio_test_signals.h"
#include "machine/machine.h"

namespace vek::audio::testing {
namespace {

constexpr uint32_t kRingMs = 50;

machine::Ticks ticks_of_seconds(double seconds) { return machine::Ticks(seconds * machine::kTimerInputHz); }

std::shared_ptr<LiveSink> open_dummy() {
    LiveSinkOpening opening = LiveSink::open(LiveSinkOptions{.rate = 44100, .ring_ms = kRingMs});
    EXPECT_TRUE(opening.sink) << opening.error;
    return opening.sink;
}

TEST(LiveSinkTest, PlaysEverythingWrittenAndDrainsToTheLastFrame) {
    auto sink = open_dummy();
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->driver(), "dummy");
    EXPECT_EQ(sink->rate(), 44100u);
    EXPECT_FALSE(sink->started()) << "paused until the ring is full";

    const size_t total = 4 * sink->ring_frames();  // more than the ring: writes must wait for the device
    std::vector<float> tone(total * 2);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(0.25 * std::sin(double(i / 2) * 0.05));
    for (size_t at = 0; at < total; at += 700) sink->write_frames(tone.data() + 2 * at, std::min<size_t>(700, total - at));
    EXPECT_TRUE(sink->started());
    EXPECT_EQ(sink->frames_queued(), total);
    EXPECT_GE(sink->frames_consumed(), total - sink->ring_frames()) << "a write waits only while the ring is full";

    sink->drain();
    EXPECT_EQ(sink->frames_consumed(), total);
    EXPECT_GE(sink->frames_played(), total + sink->device_buffer_frames()) << "the device's buffer played out too";
    EXPECT_FALSE(sink->device_lost());
    EXPECT_FALSE(sink->failed());
}

TEST(LiveSinkTest, PaceHoldsVirtualTimeWithinTheRingOfWhatThePlayedDeviceHas) {
    auto sink = open_dummy();
    ASSERT_TRUE(sink);
    const double ring_seconds = double(sink->ring_frames()) / sink->rate();
    sink->pace(0);
    sink->pace(ticks_of_seconds(ring_seconds / 2));
    EXPECT_FALSE(sink->started()) << "within the ring's reach: no wait, no start";
    EXPECT_EQ(sink->frames_played(), 0u);

    const double target = 0.25;
    sink->pace(ticks_of_seconds(target));
    EXPECT_TRUE(sink->started());
    EXPECT_GE(double(sink->frames_played()) / sink->rate() + ring_seconds, target);
}

// The machine in real-time mode with the sink as its pacer: virtual time
// cannot run ahead of the device.
// Stopped for longer than a device may stay silent, the process finds its
// device as it left it: no lost device, no frames dropped.
TEST(LiveSinkTest, AStopIsNoSilenceOfTheDevice) {
    machine::host_terminal::install_handlers(false);
    auto sink = open_dummy();
    ASSERT_TRUE(sink);
    const std::vector<float> tone(2 * sink->ring_frames(), 0.1f);
    sink->write_frames(tone.data(), sink->ring_frames());
    const pid_t self = ::getpid();
    const pid_t waker = ::fork();
    if (waker == 0) {
        ::usleep(2'600'000);  // past the two seconds after which a silent device counts as lost
        ::kill(self, SIGCONT);
        ::_exit(0);
    }
    // Stopped while the next write waits for the device.
    std::thread stopper([] {
        ::usleep(20'000);
        ::raise(SIGSTOP);
    });
    sink->write_frames(tone.data(), sink->ring_frames());
    stopper.join();
    ::waitpid(waker, nullptr, 0);
    sink->write_frames(tone.data(), sink->ring_frames());
    EXPECT_FALSE(sink->device_lost());
    EXPECT_EQ(sink->frames_queued(), 3 * sink->ring_frames());
    sink->drain();
    EXPECT_EQ(sink->frames_consumed(), 3 * sink->ring_frames());
}

TEST(LiveSinkTest, PacesTheMachineInRealTimeMode) {
    auto sink = open_dummy();
    ASSERT_TRUE(sink);
    machine::MachineConfig config;
    config.mode = machine::RunMode::RealTime;
    config.memory_size = 16u << 20;
    config.console = machine::ConsoleOutput::Capture;
    config.keyboard = machine::KeyboardInput::Script;
    machine::Machine m(config);
    m.set_pacer(sink);
    m.cli();  // no timer interrupts: the machine paces where the test says
    m.spend(ticks_of_seconds(0.001));  // the first pace anchors the device's time
    EXPECT_FALSE(sink->started());
    m.spend(ticks_of_seconds(0.3));
    const double ring_seconds = double(sink->ring_frames()) / sink->rate();
    EXPECT_GE(double(sink->frames_played()) / sink->rate() + ring_seconds, 0.3);
}

// Card frames at the 32-voice rate through the DC filter and the conversion
// into the device: all of them are played, at the device's rate.
TEST(LivePlaybackTest, CardFramesArePlayedAtTheDeviceRate) {
    LivePlaybackOpening live = LivePlayback::open(LivePlaybackOptions{.rate = 48000, .ring_ms = kRingMs});
    ASSERT_TRUE(live.playback) << live.error;
    EXPECT_EQ(live.playback->rate(), 48000u);
    const double card = 617400.0 / 32;
    const size_t frames = size_t(card * 0.2);
    const std::vector<int16_t> tone = card_sine(1000.0, 0.5, card, frames);
    for (size_t at = 0; at < frames; at += 512) live.playback->write(tone.data() + 2 * at, std::min<size_t>(512, frames - at), 32);
    live.playback->finish();
    EXPECT_NEAR(double(live.playback->sink().frames_consumed()), double(frames) * 48000 / card, 2.0);
    EXPECT_TRUE(live.playback->pacer());
}

TEST(LiveSinkTest, WithoutASoundDeviceTheOpenerGivesTheReason) {
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    const std::string restore = saved ? saved : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    LiveSinkOpening sink = LiveSink::open();
    LivePlaybackOpening live = LivePlayback::open();
    if (restore.empty()) {
        unsetenv("SDL_AUDIODRIVER");
    } else {
        setenv("SDL_AUDIODRIVER", restore.c_str(), 1);
    }
    EXPECT_FALSE(sink.sink);
    EXPECT_NE(sink.error.find("no-such-driver"), std::string::npos) << sink.error;
    EXPECT_FALSE(live.playback);
    EXPECT_EQ(live.error, sink.error);
    const std::string line = no_sound_message(live.error);
    EXPECT_EQ(line.rfind("no sound (", 0), 0u) << line;
    EXPECT_NE(line.find(live.error), std::string::npos);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "one line";
}

}  // namespace
}  // namespace vek::audio::testing
