#include "player/order_times.h"

#include "driver/virtual_pc.h"
#include "player/song_load.h"
#include "player/song_start.h"
#include "player/song_watch.h"

namespace vek::player {

std::vector<std::optional<machine::Ticks>> order_start_times(std::span<const uint8_t> image, uint32_t start_order) {
    const std::unique_ptr<driver::VirtualPc> engine_only = start_engine_only(image, start_order);
    driver::VirtualPc& pc = *engine_only;

    std::vector<std::optional<machine::Ticks>> times(image_song_length(image));
    {
        EndRule rule;
        rule.longest = kLongestSong;
        rule.first_order = start_order;
        // Right before a tick the block is as the tick before left it: when
        // that one read an order's first row, the row sounds from now on.
        SongWatch* watch_of = nullptr;
        SongWatch watch(pc.engine(), rule, {}, [&] {
            const engine::StateBlock& s = pc.engine().state();
            const uint32_t order = s.order;
            if (s.tick != 0 || s.row != 0 || order >= times.size() || times[order]) return;
            if (watch_of->started()) times[order] = pc.machine().now() - watch_of->start_time();
        });
        watch_of = &watch;
        while (!watch.finished()) pc.machine().halt();
        pc.engine().player_stop();
    }
    return times;
}

}  // namespace vek::player
