// The DOS services that the player program uses, in the shape of the C
// runtime it was linked with. Every service costs virtual time (see
// service_costs.h), spent through the machine, so interrupts are delivered
// during services and a loop of them advances the clock at a real rate.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos_path.h"
#include "machine/heap.h"

namespace vek::machine {

class Machine;

class Dos {
  public:
    Dos(Machine& machine, uint32_t heap_first, uint32_t heap_end);
    ~Dos();
    Dos(const Dos&) = delete;
    Dos& operator=(const Dos&) = delete;

    // ---- console -------------------------------------------------------------
    // Direct console output, no translation of line ends.
    void put_char(char c);
    // A zero-terminated string, character by character, nothing added.
    void print_string(const char* text);

    // ---- program ---------------------------------------------------------------
    // Copies the command tail from the PSP (leading blanks kept), zero-terminated.
    void get_command_tail(char (&buffer)[128]);
    // Space, tab, LF, VT, FF, CR.
    bool is_space(char c);
    PathParts split_path(std::string_view name);
    std::string make_path(std::string_view drive, std::string_view directory, std::string_view base,
                          std::string_view extension);

    // ---- files -----------------------------------------------------------------
    // Opens for reading without translation; a negative handle on failure.
    int32_t open(std::string_view path);
    // The file's length in bytes; -1 for a bad handle (or 2 GB and more).
    int32_t file_length(int32_t handle);
    // Reads up to count bytes into flat memory; bytes read, -1 on failure.
    int32_t read(int32_t handle, uint32_t address, uint32_t count);
    // 0, or -1 for a bad handle.
    int32_t close(int32_t handle);

    // ---- heap ------------------------------------------------------------------
    // A linear address in flat memory, 0 when the block cannot be had.
    uint32_t malloc(uint32_t size);
    // Releases a block (0 is ignored); a MachineFault for an address that
    // malloc did not give.
    void free(uint32_t address);

    // ---- keyboard --------------------------------------------------------------
    bool kbhit();
    // Takes one key without echo, waiting for it when none is there.
    uint8_t getch();

  private:
    int host_descriptor(int32_t handle) const;

    Machine& machine_;
    Heap heap_;
    std::vector<int> files_;  // host descriptors by handle - kFirstHandle, -1 when free
};

}  // namespace vek::machine
