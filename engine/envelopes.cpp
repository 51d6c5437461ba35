#include "engine/engine.h"

namespace vek::engine {

void Engine::shape_channel(ChannelRecord&) {}

}  // namespace vek::engine
