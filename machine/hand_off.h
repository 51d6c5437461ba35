// Items filled by one thread and taken, in order, by a worker thread of
// their own: a ring of slots the filler fills one at a time, so the worker
// works on the items before while the filler goes on. The filler waits only
// while every slot is handed over and not yet taken.
//
//     HandOff<Block> ring(16, [](Block& b) { write(b); });
//     fill(ring.filling());  ring.publish();  reset(ring.filling());
//     ...;  ring.drain();
//
// What the worker's function throws comes back to the filler at its next
// publish() or drain(); the items from then on are taken without the call.
//
// Each slot has cache lines of its own: the filler writes its item's fields
// (a vector's end, a count) with every piece it adds while the worker reads
// those of the slot before, and slots side by side in one line would send
// that line back and forth between the two cores on every write.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vek::machine {

template <typename Item>
class HandOff {
  public:
    // At least two slots. `take` runs on the worker, once per item published.
    HandOff(size_t slots, std::function<void(Item&)> take)
        : slots_(std::max<size_t>(slots, 2)), take_(std::move(take)), worker_([this] { run(); }) {}
    // Stops the worker; items not yet taken are dropped.
    ~HandOff() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        ready_.notify_one();
        worker_.join();
    }
    HandOff(const HandOff&) = delete;
    HandOff& operator=(const HandOff&) = delete;

    // The item the filler fills: as the worker left it (the filler resets it).
    Item& filling() { return slot(published_ % slots_.size()); }

    // Hands filling() to the worker and waits until the next slot is free.
    // Each side signals the other after letting go of the lock, so the one
    // woken does not wake into a lock still held and sleep again on it.
    void publish() {
        {
            std::lock_guard lock(mutex_);
            ++published_;
        }
        ready_.notify_one();
        wait_until([this] { return published_ - taken_ < slots_.size(); });
    }
    // Waits until the worker has taken every item published.
    void drain() {
        wait_until([this] { return taken_ == published_; });
    }
    void rethrow_failure() {
        std::exception_ptr failure;
        {
            std::lock_guard lock(mutex_);
            failure = failure_;
        }
        if (failure) std::rethrow_exception(failure);
    }

  private:
    Item& slot(uint64_t k) { return slots_[k].item; }

    template <typename Done>
    void wait_until(Done done) {
        std::exception_ptr failure;
        {
            std::unique_lock lock(mutex_);
            freed_.wait(lock, done);
            failure = failure_;
        }
        if (failure) std::rethrow_exception(failure);
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return stop_ || taken_ < published_; });
            if (stop_) return;
            Item& item = slot(taken_ % slots_.size());
            const bool failed = failure_ != nullptr;
            lock.unlock();
            // After a failure the items are only taken, so the filler never waits for ever.
            if (!failed) {
                try {
                    take_(item);
                } catch (...) {
                    lock.lock();
                    failure_ = std::current_exception();
                    lock.unlock();
                }
            }
            lock.lock();
            ++taken_;
            lock.unlock();
            freed_.notify_one();
            lock.lock();
        }
    }

    // Two lines: a core's prefetcher may fetch a line's neighbour with it.
    struct alignas(128) Slot {
        Item item;
    };
    std::vector<Slot> slots_;
    std::function<void(Item&)> take_;
    std::mutex mutex_;
    std::condition_variable ready_;  // an item for the worker, or stop
    std::condition_variable freed_;  // an item taken by the worker
    uint64_t published_ = 0;
    uint64_t taken_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread worker_;  // last: it starts once everything above is there
};

}  // namespace vek::machine
