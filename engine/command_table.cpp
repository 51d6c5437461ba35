#include "engine/commands.h"

namespace vek::engine {

void command_nothing(Engine&, ChannelRecord&) {}

const std::array<Command, kCommandCount> kCommandTable = [] {
    std::array<Command, kCommandCount> t{};
    t.fill(command_nothing);
    return t;
}();

void Engine::dispatch_command(uint32_t index, ChannelRecord& ch) { kCommandTable[index](*this, ch); }

}  // namespace vek::engine
