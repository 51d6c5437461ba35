// Reads of a port whose values a program does not use (a delay loop) and a
// busy wait's rounds of select and read: the device sees each access at the
// time it falls, and the clock and the interrupts are those of the accesses
// made one by one.
#include <algorithm>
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

// A status bit that sets at a given time, behind a select port and a read
// port; when it takes rounds at once, it takes those that end before then.
class StatusBit : public PortDevice {
  public:
    static constexpr uint16_t kSelect = 0x310, kRead = 0x311;
    StatusBit(Ticks sets_at, bool takes_rounds) : sets_at_(sets_at), takes_rounds_(takes_rounds) {}
    uint8_t in8(uint16_t, Ticks now) override {
        accesses.push_back(now);
        return now >= sets_at_ ? 0x81 : 0x00;
    }
    void out8(uint16_t, uint8_t, Ticks now) override { accesses.push_back(now); }
    uint64_t repeat_polls(uint16_t select_port, uint8_t, uint16_t read_port, Ticks now, uint64_t most) override {
        if (!takes_rounds_ || select_port != kSelect || read_port != kRead || now + 1 >= sets_at_) return 0;
        const uint64_t rounds = std::min(most, (sets_at_ - now) / 2);
        taken += rounds;
        return rounds;
    }
    std::vector<Ticks> accesses;
    uint64_t taken = 0;

  private:
    Ticks sets_at_;
    bool takes_rounds_;
};

struct Wait {
    uint8_t read = 0;
    Ticks end = 0;
    std::vector<Ticks> interrupts, accesses;
    uint64_t taken = 0;
};

Wait busy_wait(Ticks bit_sets_after, bool takes_rounds, uint32_t timer_count) {
    Machine machine(scripted_config());
    StatusBit device(machine.now() + bit_sets_after, takes_rounds);
    auto handle = machine.ports().map(StatusBit::kSelect, 2, &device);
    Wait w;
    const uint32_t code = machine.register_code([&] {
        w.interrupts.push_back(machine.now());
        machine.out8(kPicCommandPort, kPicNonSpecificEoi);
    });
    machine.set_vector(8, FarPtr{machine.flat_code_selector(), code});
    if (timer_count != 0) {
        machine.cli();
        machine.out8(kPitControlPort, 0x34);
        machine.out8(kPitChannel0Port, uint8_t(timer_count));
        machine.out8(kPitChannel0Port, uint8_t(timer_count >> 8));
        machine.sti();
    }
    w.read = machine.poll_until_set(StatusBit::kSelect, 0x8D, StatusBit::kRead, 0x01);
    w.end = machine.now();
    w.accesses = device.accesses;
    w.taken = device.taken;
    return w;
}

TEST(RepeatedReads, ABusyWaitEndsAtTheSameCycleWithRoundsTakenAtOnce) {
    struct Case {
        const char* name;
        Ticks sets_after;
        uint32_t timer_count;
    };
    const Case cases[] = {
        {"set at once", 0, 0},
        {"set on a select's cycle", 600, 0},
        {"set on a read's cycle", 601, 0},
        {"with timer interrupts among the rounds", 5001, 333},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Wait one_by_one = busy_wait(c.sets_after, false, c.timer_count);
        const Wait at_once = busy_wait(c.sets_after, true, c.timer_count);
        EXPECT_EQ(one_by_one.read, 0x81);
        EXPECT_EQ(at_once.read, one_by_one.read);
        EXPECT_EQ(at_once.end, one_by_one.end);
        EXPECT_EQ(at_once.interrupts, one_by_one.interrupts);
        // Each round one by one: a select and a read in consecutive cycles.
        ASSERT_GE(one_by_one.accesses.size(), 2u);
        if (c.timer_count == 0) {
            for (size_t i = 1; i < one_by_one.accesses.size(); ++i) {
                EXPECT_EQ(one_by_one.accesses[i], one_by_one.accesses[i - 1] + 1);
            }
        }
        EXPECT_EQ(at_once.accesses.size() + 2 * at_once.taken, one_by_one.accesses.size());
        if (c.sets_after > 100) {
            EXPECT_GT(at_once.taken, 0u);
        }
        if (c.timer_count != 0) {
            EXPECT_GE(at_once.interrupts.size(), 10u);
        }
    }
}

}  // namespace
}  // namespace vek::machine::testing
