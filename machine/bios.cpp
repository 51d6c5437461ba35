// The BIOS: the standard timer tick handler (INT 8) and the video BIOS's
// cursor shape (INT 10h AH=01h).
#include "machine/machine_impl.h"
#include "machine/service_costs.h"

namespace vek::machine {

using namespace layout;

void Machine::Impl::bios_timer_tick() {
    uint32_t ticks = memory.r32(kBiosTickCount) + 1;
    if (ticks >= kBiosTicksPerDay) {
        ticks = 0;
        memory.w8(kBiosMidnightFlag, 1);
    }
    memory.w32(kBiosTickCount, ticks);
    spend(cost::kBiosTick);
    interrupt(0x1C);  // the user timer tick hook
    self.out8(kPicCommandPort, kPicNonSpecificEoi);
}

void Machine::Impl::video_bios(Regs& regs) {
    spend(cost::kVideoBios);
    if (((regs.eax >> 8) & 0xFF) == 0x01) {
        // Cursor shape: CX = 2000h is the shape that hides the cursor.
        console->set_cursor_visible((regs.ecx & 0xFFFF) != 0x2000);
    }
}

}  // namespace vek::machine
