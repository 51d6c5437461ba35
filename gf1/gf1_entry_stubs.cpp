// Placeholder entry points until the card routines exist.
#include "gf1/gf1.h"

namespace vek::gf1 {

void gf1_start(Engine&) {}
void gf1_stop(Engine&) {}
void gf1_upload_samples(Engine&, uint32_t, uint32_t) {}
void gf1_voice_update(Engine&) {}

}  // namespace vek::gf1
