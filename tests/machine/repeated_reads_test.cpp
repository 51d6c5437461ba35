// Reads of a port whose values a program does not use (a delay loop): the
// device sees each of them at the time it falls, and the clock and the
// interrupts are those of the reads made one by one.
#include <utility>
#include <vector>

#include "machine_fixture.h"

namespace vek::machine::testing {
namespace {

constexpr uint16_t kPort = 0x300;

// Notes every read, one by one or taken as a run when it accepts runs.
class ReadLog : public PortDevice {
  public:
    explicit ReadLog(bool takes_runs) : takes_runs_(takes_runs) {}
    uint8_t in8(uint16_t, Ticks now) override {
        single.push_back(now);
        return 0;
    }
    void out8(uint16_t, uint8_t, Ticks) override {}
    bool in8_repeated(uint16_t, uint32_t count, Ticks now) override {
        if (takes_runs_) runs.emplace_back(now, count);
        return takes_runs_;
    }
    std::vector<Ticks> single;
    std::vector<std::pair<Ticks, uint32_t>> runs;

  private:
    bool takes_runs_;
};

using RepeatedReadsTest = MachineTest;

TEST_F(RepeatedReadsTest, ADeviceTakesTheRunInOneCallOrGetsEachReadAtItsTime) {
    for (const bool takes_runs : {true, false}) {
        ReadLog device(takes_runs);
        auto handle = m.ports().map(kPort, 1, &device);
        const Ticks start = m.now();
        m.in8_repeated(kPort, 7);
        EXPECT_EQ(m.now(), start + 7);
        if (takes_runs) {
            EXPECT_EQ(device.runs, (std::vector<std::pair<Ticks, uint32_t>>{{start, 7}}));
            EXPECT_TRUE(device.single.empty());
        } else {
            EXPECT_EQ(device.single, (std::vector<Ticks>{start, start + 1, start + 2, start + 3, start + 4,
                                                         start + 5, start + 6}));
        }
        m.in8_repeated(kPort, 0);
        EXPECT_EQ(m.now(), start + 7);
    }
    // An unmapped port: the cycles pass all the same.
    const Ticks start = m.now();
    m.in8_repeated(0x310, 5);
    EXPECT_EQ(m.now(), start + 5);
}

// A timer interrupt that falls among the reads comes right after the read
// in whose cycle it fell due, as it does between reads made one by one;
// the device then sees every read of that run by itself.
struct Delivery {
    std::vector<Ticks> interrupts;
    Ticks end = 0;
    size_t runs = 0, single_reads = 0;
};

Delivery delay_loop_with_timer(bool repeated) {
    Machine machine(scripted_config());
    ReadLog device(true);
    auto handle = machine.ports().map(kPort, 1, &device);
    Delivery d;
    const uint32_t code = machine.register_code([&] {
        d.interrupts.push_back(machine.now());
        machine.out8(kPicCommandPort, kPicNonSpecificEoi);
    });
    machine.set_vector(8, FarPtr{machine.flat_code_selector(), code});
    machine.cli();
    machine.out8(kPitControlPort, 0x34);
    machine.out8(kPitChannel0Port, 40);
    machine.out8(kPitChannel0Port, 0);
    machine.sti();
    for (int run = 0; run < 30; ++run) {
        if (repeated) {
            machine.in8_repeated(kPort, 7);
        } else {
            for (int i = 0; i < 7; ++i) machine.in8(kPort);
        }
    }
    d.end = machine.now();
    d.runs = device.runs.size();
    d.single_reads = device.single.size();
    return d;
}

TEST(RepeatedReads, AnInterruptAmongTheReadsComesAtItsCycle) {
    const Delivery one_by_one = delay_loop_with_timer(false);
    const Delivery repeated = delay_loop_with_timer(true);
    ASSERT_GE(one_by_one.interrupts.size(), 4u);
    EXPECT_EQ(repeated.interrupts, one_by_one.interrupts);
    EXPECT_EQ(repeated.end, one_by_one.end);
    EXPECT_GT(repeated.runs, 0u);
    EXPECT_GT(repeated.single_reads, 0u);  // the runs an interrupt fell among
    EXPECT_EQ(repeated.runs * 7 + repeated.single_reads, one_by_one.single_reads);
}

}  // namespace
}  // namespace vek::machine::testing
