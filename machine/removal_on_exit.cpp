/*
 * Holds paths in a fixed static table, where add claims a slot, fills it and only then marks it
 * ready, so remove_all_now never meets a half-written path.
 */
#include "machine/removal_on_exit.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace vek::machine::removal_on_exit {

namespace {

constexpr int kSlots = 16;

struct Slot {
    std::atomic<bool> used{false};   // a path is registered here
    std::atomic<bool> ready{false};  // and fully written, for the handlers
    char path[PATH_MAX];
};

Slot g_slots[kSlots];

}  // namespace

int add(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (!g_slots[i].used.compare_exchange_strong(expected, true)) continue;
        std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
        g_slots[i].ready.store(true);
        return i;
    }
    return -1;
}

void drop(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    // Cleared before used, since a free slot may be claimed at once and its path overwritten.
    g_slots[slot].ready.store(false);
    g_slots[slot].used.store(false);
}

void remove_all_now() {
    for (Slot& s : g_slots) {
        // The exchange lets one caller win, so overlapping handlers unlink a registration only
        // once.
        if (s.ready.exchange(false)) ::unlink(s.path);
    }
}

}  // namespace vek::machine::removal_on_exit
