/*
 * Carries the program's console, file, heap and keyboard requests over to the machine's devices
 * and to POSIX file calls. Services charge virtual time through the machine before they act, and
 * interrupt handlers may run during that charge, so what a service then reads can be newer than
 * the moment of the call. The file services share one table, files_, in which a handle less
 * kFirstHandle is the index and the entry is a host descriptor.
 */
#include "machine/dos.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "machine/console.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/memory_layout.h"
#include "machine/service_costs.h"

namespace vek::machine {

namespace {
// DOS hands out handles after the five standard ones.
constexpr int32_t kFirstHandle = 5;
// With handles counted from 5, the highest one given out is 19.
constexpr size_t kMaxOpenFiles = 15;
}  // namespace

Dos::Dos(Machine& machine, uint32_t heap_first, uint32_t heap_end)
    : machine_(machine), heap_(heap_first, heap_end) {}

// Closes what the program left open; entries of -1 were closed already.
Dos::~Dos() {
    for (int fd : files_) {
        if (fd >= 0) ::close(fd);
    }
}

// ---- console --------------------------------------------------------------------

void Dos::put_char(char c) {
    machine_.spend(cost::kPutChar);
    machine_.console().put(c);
}

void Dos::print_string(const char* text) {
    for (; *text; ++text) put_char(*text);
}

// ---- program ----------------------------------------------------------------------

void Dos::get_command_tail(char (&buffer)[128]) {
    machine_.spend(cost::kCommandTail);
    uint32_t psp = 0;
    machine_.selector_base(machine_.psp_selector(), psp);
    Memory& mem = machine_.mem();
    // At most 127 characters are taken, whatever the length byte says, so that the closing zero
    // still fits in the 128 bytes.
    uint32_t length = std::min<uint32_t>(mem.r8(psp + layout::kPspCommandTail), 127);
    for (uint32_t i = 0; i < length; ++i) buffer[i] = char(mem.r8(psp + layout::kPspCommandTail + 1 + i));
    buffer[length] = 0;
}

bool Dos::is_space(char c) {
    machine_.spend(cost::kCharacterClass);
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

PathParts Dos::split_path(std::string_view name) {
    machine_.spend(cost::kPathWork);
    return machine::split_path(name);
}

std::string Dos::make_path(std::string_view drive, std::string_view directory, std::string_view base,
                           std::string_view extension) {
    machine_.spend(cost::kPathWork);
    return machine::make_path(drive, directory, base, extension);
}

// ---- files ------------------------------------------------------------------------

int32_t Dos::open(std::string_view path) {
    machine_.spend(cost::kFileOpen);
    std::string host = host_path(path);
    if (host.empty()) return -1;
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {  // DOS cannot open a directory as a file
        ::close(fd);
        return -1;
    }
    // The lowest freed slot is used first: with 5, 6 and 7 open, closing 6 makes the next open
    // return 6. The table never shrinks, so the limit below matters only when no slot is free.
    auto free_slot = std::find(files_.begin(), files_.end(), -1);
    if (free_slot != files_.end()) {
        *free_slot = fd;
        return kFirstHandle + int32_t(free_slot - files_.begin());
    }
    if (files_.size() >= kMaxOpenFiles) {  // too many open files
        ::close(fd);
        return -1;
    }
    files_.push_back(fd);
    return kFirstHandle + int32_t(files_.size() - 1);
}

// Gives -1 for the standard handles 0 to 4, for handles never given out and for closed ones alike,
// so callers need just one test. The lower bound is tested first because the cast to size_t would
// turn a negative difference into a huge index.
int Dos::host_descriptor(int32_t handle) const {
    if (handle < kFirstHandle || size_t(handle - kFirstHandle) >= files_.size()) return -1;
    return files_[size_t(handle - kFirstHandle)];
}

int32_t Dos::file_length(int32_t handle) {
    machine_.spend(cost::kFileSeek);
    int fd = host_descriptor(handle);
    if (fd < 0) return -1;
    // The length is found by seeking to the end; the old position is then put back so that the
    // next read goes on where the last one stopped.
    off_t here = ::lseek(fd, 0, SEEK_CUR);
    off_t end = ::lseek(fd, 0, SEEK_END);
    ::lseek(fd, here, SEEK_SET);
    if (here < 0 || end < 0 || end > 0x7FFFFFFF) return -1;
    return int32_t(end);
}

int32_t Dos::read(int32_t handle, uint32_t address, uint32_t count) {
    machine_.spend(cost::kFileReadCall);
    int fd = host_descriptor(handle);
    if (fd < 0) return -1;
    // Keeps the byte count within what the signed result can hold, apart from -1 for failure.
    count = std::min<uint32_t>(count, 0x7FFFFFFF);
    uint8_t* target = machine_.mem().at(address, count);  // a MachineFault outside memory
    uint32_t done = 0;
    // The host may deliver less than was asked, so reading goes on until the count is met or the
    // file ends. An interrupted call is repeated; an error after some bytes have arrived returns
    // those bytes, and -1 is returned only when there are none.
    while (done < count) {
        ssize_t n = ::read(fd, target + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done ? int32_t(done) : -1;
        if (n == 0) break;
        done += uint32_t(n);
    }
    // Charged by the bytes that really arrived, multiplying before dividing so that less than a
    // kilobyte still counts: 512 bytes cost half the kilobyte price. Handlers that run during this
    // charge find the data already in memory.
    machine_.spend(Ticks(done) * cost::kFileReadPerKilobyte / 1024);
    return int32_t(done);
}

int32_t Dos::close(int32_t handle) {
    machine_.spend(cost::kFileClose);
    int fd = host_descriptor(handle);
    if (fd < 0) return -1;
    ::close(fd);
    // The slot is marked free, not erased, since erasing it would shift every later handle to
    // another file.
    files_[size_t(handle - kFirstHandle)] = -1;
    return 0;
}

// ---- heap -------------------------------------------------------------------------

uint32_t Dos::malloc(uint32_t size) {
    machine_.spend(cost::kHeap);
    return heap_.allocate(size);
}

void Dos::free(uint32_t address) {
    machine_.spend(cost::kHeap);
    if (address == 0) return;
    if (!heap_.release(address)) throw MachineFault("free of an address that malloc did not give");
}

// ---- keyboard ---------------------------------------------------------------------

bool Dos::kbhit() {
    machine_.spend(cost::kKeyCheck);
    return machine_.keyboard().key_waiting(machine_.now());
}

uint8_t Dos::getch() {
    Keyboard& keyboard = machine_.keyboard();
    machine_.spend(cost::kGetKey);
    // Each pass ends by spending time and then tests again, as a wait alone does not prove that a
    // key is there. The exhausted test comes first, so that a wait without hope ends in a fault
    // instead of an endless loop.
    while (!keyboard.key_waiting(machine_.now())) {
        if (keyboard.exhausted(machine_.now())) throw MachineFault("waiting for a key that can never come");
        Ticks next = keyboard.next_scripted_key();
        if (keyboard.host_input() && machine_.mode() == RunMode::Offline && next == kNever) {
            // No pacing offline: wait on the host instead of racing virtual time.
            keyboard.wait_for_host(-1);
            machine_.spend(cost::kKeyWaitPoll);
        } else if (next != kNever && !keyboard.host_input()) {
            // Goes straight to the scripted key's time: at 1000 with a key due at 5000, it spends
            // 4000. Handlers on the way push the end later, never earlier.
            machine_.spend(next - machine_.now());  // the BIOS waits with interrupts on
        } else {
            machine_.spend(cost::kKeyWaitPoll);
        }
    }
    return keyboard.take_key(machine_.now());
}

}  // namespace vek::machine
