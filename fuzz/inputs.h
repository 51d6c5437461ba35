// What each fuzz target does with one input, as functions, so that the
// regression tests replay a finding through exactly the same code. Each
// gives an empty string when the input was handled as it must be, else one
// line naming the finding. Sanitizer reports abort the process on their own.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vek::fuzz {

// fuzz_check: bytes as a VEK file. The checker decides; the engine loads
// whatever it accepts (without a card) into guarded memory
// (song_memory.h), and the image must then hold what loading leaves in it.
std::string check_input(std::span<const uint8_t> file);

// fuzz_vek: bytes as a VEK file. The checker decides; whatever it accepts
// is loaded and played for a hundred ticks on a virtual PC with the
// card (short_play.h), from the start order that the header's unused byte
// 0x1B names (the player never reads that byte, so the fuzzer varies the
// start order without changing the song).
std::string vek_input(std::span<const uint8_t> file);

// fuzz_xm: bytes as an XM file. The converter runs for a 1 MB card with
// delta coding, and for a 256 KB card without where the samples do not fit
// in 256 KB (which makes it reduce them) and on one input in eight chosen
// by its bytes. Every file it writes must pass the checker; the first is
// then played as a VEK file is.
std::string xm_input(std::span<const uint8_t> file);

// fuzz_info: bytes as a file given to `vek info`, unchecked: described as
// a VEK and as an XM file. Each description is given or refused with a
// message; a given one must print as valid UTF-8 text and as one valid
// JSON value.
std::string info_input(std::span<const uint8_t> file);

// fuzz_lib: bytes as a song given to the library (include/vek/vek.h): it
// opens it from memory with the default options, renders three calls of
// 1024 frames (16-bit and float) at 44100 Hz, reads the readings and every
// name. An open refuses with a message or gives a player; every later call
// on the player succeeds.
std::string lib_input(std::span<const uint8_t> file);

// fuzz_mix: bytes as a program for the card alone, which mixes its output
// for up to a twentieth of a second of the card's time. The program runs
// twice: as the card runs it, deferring each voice's frames until
// something depends on them, and with every frame brought out after each
// operation and plain rendering code. Both must answer every read alike
// and give the same output. Each operation is one byte, op = byte % 6
// below F0h and a run of accesses (op = byte % 3) from F0h up, followed by
// its operands (a missing byte reads as 0):
//   0 register write    voice register value16 (through base+104h)
//   1 register write    voice register value8  (high byte, base+105h)
//   2 register read     voice register (16 bits, then the high byte)
//   3 card memory       address24 (20 bits used) count8, then count bytes
//   4 time              clocks16 shift (clocks << (shift & 7), within the budget)
//   5 port              p: bit 7 the high window, bits 3..0 the port in it;
//                       bit 6 a read, else a write of the next byte
//   runs, each access one clock after the one before (taken in one call
//   where the card can, except in the run brought up to date):
//   0 unused reads      p (bit 0: card memory, else base+105h) count (1 + count % 16)
//   1 busy wait         voice register rounds (1 + rounds): select, read, again
//   2 upload block      address24 (20 bits used) count (1 + count % 16), then count bytes
std::string mix_input(std::span<const uint8_t> program);

// fuzz_ports: bytes as a program of port accesses and time steps, run
// against a fresh virtual PC with the card at 240h. Nothing may fault the
// machine; a program that makes the timer interrupt come faster than its
// handler ends is refused by the machine (an interrupt storm), which is the
// program's fault and counts as handled.
//
// Each operation is one byte, op = byte & 7, followed by its operands:
//   0 out8  port value     1 in8  port     2 out16 port value16   3 in16 port
//   4 spend clocks16 shift (clocks << (shift & 7) of foreground time, at
//     most what is left of the time budget)
//   5 flag  (bit 0: 1 = sti, 0 = cli)
//   6 halt  (only when an interrupt can come; else skipped)
//   7 card register write: voice register value16
// A port operand is one byte: its top three bits choose the device (0 the
// timer's ports 40h-43h, 1 the interrupt controller's 20h-21h, 2-3 the
// card's low window, 4-5 its high window, 6 the card's data ports
// 102h-107h, 7 any port: two further bytes). A missing operand byte reads
// as 0. The program ends with its bytes or after a quarter of a second
// of virtual time.
std::string port_input(std::span<const uint8_t> program);

}  // namespace vek::fuzz
