#include "engine/engine.h"

namespace vek::engine {

void Engine::note_trigger(ChannelRecord&) {}

}  // namespace vek::engine
