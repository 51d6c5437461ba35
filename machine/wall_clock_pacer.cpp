/*
 * Measures virtual and wall time from a shared start point, sleeps off a lead and moves the point
 * when the lag grows too large.
 */
#include "machine/wall_clock_pacer.h"

#include <chrono>
#include <thread>

#include "machine/host_terminal.h"

namespace vek::machine {

int64_t ticks_to_nanoseconds(Ticks ticks) {
    // Splitting off whole seconds keeps the products small: rest stays below one second of clocks,
    // while ticks times a billion would overflow 64 bits after a few hours.
    Ticks seconds = ticks / kTimerInputHz;
    Ticks rest = ticks % kTimerInputHz;
    return int64_t(seconds * 1'000'000'000 + rest * 1'000'000'000 / kTimerInputHz);
}

WallClockPacer::WallClockPacer()
    : WallClockPacer(
          [] {
              return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
          },
          [](int64_t ns) { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }) {}

WallClockPacer::WallClockPacer(Clock clock, Sleep sleep) : clock_(std::move(clock)), sleep_(std::move(sleep)) {}

void WallClockPacer::pace(Ticks now) {
    int64_t wall = clock_();
    const unsigned resumes = host_terminal::resumes();
    if (!started_ || now < virtual_start_ || resumes != resumes_) {
        started_ = true;
        resumes_ = resumes;
        virtual_start_ = now;
        wall_start_ = wall;
        return;
    }
    // With 1 s of virtual and 0.99 s of wall time this is 10 ms, slept in full; a 1 ms lead is
    // left to grow.
    int64_t ahead = ticks_to_nanoseconds(now - virtual_start_) - (wall - wall_start_);
    if (ahead > kSlack) {
        sleep_(ahead);
    } else if (ahead < -kGiveUpBehind) {
        virtual_start_ = now;
        wall_start_ = wall;
    }
}

}  // namespace vek::machine
