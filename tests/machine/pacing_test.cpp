// Pacing and timed devices: the wall-clock pacer sleeps while virtual time
// is ahead; halt and spend wake at a device's events.
#include "machine_fixture.h"
#include "machine/wall_clock_pacer.h"
#include "machine/host_terminal.h"

#include <csignal>

namespace vek::machine::testing {
namespace {

TEST(WallClockPacerTest, SleepsOnlyWhileVirtualTimeIsAheadByMoreThanTheSlack) {
    int64_t wall = 5'000'000'000;
    std::vector<int64_t> sleeps;
    WallClockPacer pacer([&] { return wall; }, [&](int64_t ns) {
        sleeps.push_back(ns);
        wall += ns;
    });
    pacer.pace(1000);  // anchors
    pacer.pace(1000 + kTimerInputHz / 1000);  // 1 ms ahead: within the slack
    EXPECT_TRUE(sleeps.empty());
    pacer.pace(1000 + kTimerInputHz / 100);  // 10 ms ahead
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], ticks_to_nanoseconds(kTimerInputHz / 100));
    // The host stalls for a second: no race to catch up, a fresh start.
    wall += 1'000'000'000;
    pacer.pace(1000 + kTimerInputHz / 50);
    pacer.pace(1000 + kTimerInputHz / 50 + kTimerInputHz / 100);
    ASSERT_EQ(sleeps.size(), 2u);
    EXPECT_EQ(sleeps[1], ticks_to_nanoseconds(kTimerInputHz / 100));
}

// A stop shorter than the give-up time would otherwise be caught up by
// running ahead of the wall clock: the music would jump by the stopped time.
TEST(WallClockPacerTest, ContinuingAfterAStopStartsAfresh) {
    host_terminal::install_handlers(false);
    int64_t wall = 0;
    std::vector<int64_t> sleeps;
    WallClockPacer pacer([&] { return wall; }, [&](int64_t ns) {
        sleeps.push_back(ns);
        wall += ns;
    });
    pacer.pace(0);
    wall += 200'000'000;  // stopped for 200 ms
    ::raise(SIGCONT);
    pacer.pace(kTimerInputHz / 1000);
    pacer.pace(kTimerInputHz / 1000 + kTimerInputHz / 100);  // 10 ms on: ahead of the fresh start
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], ticks_to_nanoseconds(kTimerInputHz / 100));
}

TEST(WallClockPacerTest, TicksBecomeExactNanoseconds) {
    EXPECT_EQ(ticks_to_nanoseconds(kTimerInputHz), 1'000'000'000);
    EXPECT_EQ(ticks_to_nanoseconds(Ticks(kTimerInputHz) * 3600 * 24 * 365), 31'536'000'000'000'000);
    EXPECT_EQ(ticks_to_nanoseconds(1), 838);
}

TEST(RealTimeModeTest, SetPacerIsCalledAsVirtualTimeMoves) {
    struct Recorder : Pacer {
        std::vector<Ticks> seen;
        void pace(Ticks now) override { seen.push_back(now); }
    };
    MachineConfig config = scripted_config();
    config.mode = RunMode::RealTime;
    config.console = ConsoleOutput::Capture;
    config.keyboard = KeyboardInput::Script;
    Machine m(config);
    auto pacer = std::make_shared<Recorder>();
    m.set_pacer(pacer);
    m.halt();
    m.spend(kTimerInputHz / 10);
    ASSERT_FALSE(pacer->seen.empty());
    EXPECT_NE(std::find(pacer->seen.begin(), pacer->seen.end(), 65536u), pacer->seen.end());  // the halt's jump
    EXPECT_GE(pacer->seen.back(), m.now() - kTimerInputHz / 1000);
    EXPECT_TRUE(std::is_sorted(pacer->seen.begin(), pacer->seen.end()));
}

// A device with an interrupt line of its own at set times.
struct EventDevice : TimedDevice {
    explicit EventDevice(Pic& pic) : pic(pic) {}
    void advance_to(Ticks now) override {
        caught_up.push_back(now);
        while (!events.empty() && events.front() <= now) {
            events.erase(events.begin());
            pic.raise(5);
        }
    }
    Ticks next_event() const override { return events.empty() ? kNever : events.front(); }
    Pic& pic;
    std::vector<Ticks> events;
    std::vector<Ticks> caught_up;
};

using TimedDeviceTest = MachineTest;

TEST_F(TimedDeviceTest, HaltAndSpendWakeAtTheDevicesEvents) {
    std::vector<Ticks> irq5;
    m.set_vector(0x0D, FarPtr{m.flat_code_selector(), m.register_code([&] {
                                  irq5.push_back(m.now());
                                  m.out8(kPicCommandPort, kPicNonSpecificEoi);
                              })});
    m.out8(kPicDataPort, 0xDF);  // IRQ 5 only: the timer is masked
    EventDevice device(m.pic());
    device.events = {1000, 5000};
    m.attach_timed_device(&device);
    m.halt();
    m.spend(10000);
    EXPECT_EQ(irq5, (std::vector<Ticks>{1000, 5000}));
    EXPECT_THROW(m.halt(), MachineFault);  // nothing more can come
    m.sync_devices();
    EXPECT_EQ(device.caught_up.back(), m.now());
    m.detach_timed_device(&device);
}

TEST_F(TimedDeviceTest, DeviceWhoseEventNeverPassesIsAFaultInsteadOfAHang) {
    struct Stuck : TimedDevice {
        void advance_to(Ticks) override {}
        Ticks next_event() const override { return 500; }
    } stuck;
    m.out8(kPicDataPort, 0xFF);
    m.attach_timed_device(&stuck);
    EXPECT_THROW(m.halt(), MachineFault);
    m.detach_timed_device(&stuck);
}

}  // namespace
}  // namespace vek::machine::testing
