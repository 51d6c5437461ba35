// The register operations on which every card routine rests, for callers
// that make one of them at a time; Gf1Bus holds what each one sends.
#include "gf1/gf1_bus.h"

namespace vek::gf1 {

void gf1_out(Engine& e, uint16_t offset, uint8_t value) { Gf1Bus(e).out(offset, value); }
void gf1_select_voice(Engine& e, uint8_t voice) { Gf1Bus(e).select_voice(voice); }
void gf1_write8(Engine& e, uint8_t reg, uint8_t value) { Gf1Bus(e).write8(reg, value); }
void gf1_write8_twice(Engine& e, uint8_t reg, uint8_t value) { Gf1Bus(e).write8_twice(reg, value); }
void gf1_write16(Engine& e, uint8_t reg, uint16_t value) { Gf1Bus(e).write16(reg, value); }
uint8_t gf1_read8(Engine& e, uint8_t reg) { return Gf1Bus(e).read8(reg); }
uint8_t gf1_read8_until_set(Engine& e, uint8_t reg, uint8_t mask) { return Gf1Bus(e).read8_until_set(reg, mask); }
uint16_t gf1_read16(Engine& e, uint8_t reg) { return Gf1Bus(e).read16(reg); }
void gf1_delay(Engine& e) { Gf1Bus(e).delay(); }
void gf1_write_address(Engine& e, uint8_t high_reg, uint32_t address) { Gf1Bus(e).write_address(high_reg, address); }
void gf1_ramp_down(Engine& e) { Gf1Bus(e).ramp_down(); }
void gf1_ramp_volume(Engine& e, uint16_t target) { Gf1Bus(e).ramp_volume(target); }

}  // namespace vek::gf1
