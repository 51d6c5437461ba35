#include "driver/vekplay.h"

#include <span>
#include <string>
#include <string_view>

#include "driver/song_file.h"
#include "gf1/gf1.h"
#include "machine/dos.h"

namespace vek::driver {

namespace {

constexpr uint32_t kStateBlockSize = engine::kStateBlockSize;
constexpr uint32_t kStartOrder = 0;

constexpr uint8_t kVideoBios = 0x10;
constexpr uint32_t kSetCursorShape = 0x0103;
constexpr uint32_t kCursorHidden = 0x2000;
constexpr uint32_t kCursorNormal = 0x0D0E;  // scan lines 13 to 14

// The program's view of the engine: every call goes through here, so that
// an observer sees each one with its figure.
class Player {
  public:
    Player(machine::Machine& m, engine::Engine& e, const EngineCallObserver& observer)
        : m_(m), e_(e), observer_(observer) {}

    uint32_t load(uint32_t port, uint32_t state, uint32_t module) {
        return note(EngineCall::Load, e_.player_load(port, engine::kTimerDos, state, engine::kLongestTimerInterval, module));
    }
    void start(uint32_t order) {
        e_.player_start(order);
        note(EngineCall::Start, order);
    }
    uint16_t position() { return uint16_t(note(EngineCall::GetPosition, e_.player_get_position())); }
    uint32_t time() { return note(EngineCall::GetTime, e_.player_get_time()); }
    uint8_t sync() { return uint8_t(note(EngineCall::GetSync, e_.player_get_sync())); }
    void set_volume(uint8_t volume) {
        e_.player_set_volume(volume);
        note(EngineCall::SetVolume, volume);
    }
    void stop() {
        e_.player_stop();
        note(EngineCall::Stop, 0);
    }

  private:
    uint32_t note(EngineCall call, uint32_t value) {
        if (observer_) observer_(EngineCallRecord{call, value, m_.now()});
        return value;
    }

    machine::Machine& m_;
    engine::Engine& e_;
    const EngineCallObserver& observer_;
};

void set_cursor(machine::Machine& m, uint32_t shape) {
    machine::Regs r;
    r.eax = kSetCursorShape;
    r.ecx = shape;
    m.int86(kVideoBios, r);
}

}  // namespace

std::array<char, 15> status_line(uint32_t time, uint16_t position, uint8_t sync) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Signed division truncating toward zero: the negative time of the
    // first two ticks shows as 0, and from 2^31 counts on the quotient is
    // negative and shows in 16-bit two's complement.
    const uint16_t seconds = uint16_t(int32_t(time) / int32_t(engine::kCountsPerSecond));
    const uint8_t order = uint8_t(position >> 8), row = uint8_t(position);
    return {'\r',
            kDigits[seconds >> 12], kDigits[(seconds >> 8) & 15], kDigits[(seconds >> 4) & 15], kDigits[seconds & 15],
            ' ', kDigits[order >> 4], kDigits[order & 15],
            ' ', kDigits[row >> 4], kDigits[row & 15],
            ' ', kDigits[sync >> 4], kDigits[sync & 15],
            '\0'};
}

int run_vekplay(machine::Machine& m, engine::Engine& e, const EngineCallObserver& observer) {
    machine::Dos& dos = m.dos();
    Player player(m, e, observer);

    dos.print_string("vek player example\r\n\n");

    char tail[128];
    dos.get_command_tail(tail);
    const char* p = tail;
    while (*p && dos.is_space(*p)) ++p;
    if (!*p) {
        dos.print_string("argument error\r\n");
        return kVekplayFailure;
    }
    const char* word_end = p;
    while (*word_end && !dos.is_space(*word_end)) ++word_end;
    const std::string_view name(p, size_t(word_end - p));

    // The extension, if any, is always replaced by ".vek".
    const machine::PathParts parts = dos.split_path(name);
    const std::string path = dos.make_path(parts.drive, parts.directory, parts.base, ".vek");

    const int32_t file = dos.open(path);
    if (file < 0) {
        dos.print_string("file error\r\n");
        return kVekplayFailure;
    }
    const int32_t length = dos.file_length(file);
    if (length < 0) {
        dos.close(file);
        dos.print_string("file error\r\n");
        return kVekplayFailure;
    }
    const uint32_t buffer = dos.malloc(uint32_t(length) + kStateBlockSize);
    if (buffer == 0) {
        dos.close(file);
        dos.print_string("malloc error\r\n");
        return kVekplayFailure;
    }
    const uint32_t module = buffer + kStateBlockSize;

    dos.print_string("loading file...");
    const int32_t got = dos.read(file, module, uint32_t(length));
    dos.close(file);
    if (got != length) {
        // A short read would hand the engine a module with garbage behind it.
        dos.free(buffer);
        dos.print_string("file error\r\n");
        return kVekplayFailure;
    }

    // A file that carries the magic (or is too short to carry it) must pass
    // the checker: the engine follows its offsets without a bound. One with
    // another magic goes on to player_load, which refuses it.
    const std::span<const uint8_t> image(m.mem().at(module, uint32_t(length)), size_t(length));
    if (has_vek_magic(image) || image.size() < 4) {
        const std::string damage = first_check_error(image);
        if (!damage.empty()) {
            dos.free(buffer);
            dos.print_string((damage + "\r\n").c_str());
            return kVekplayFailure;
        }
    }

    dos.print_string("\r\nuploading samples...");
    const uint32_t environment = gf1::environment_address(m, m.psp_selector());
    const uint32_t port = gf1::find_card_port(m, environment);
    if (player.load(port, buffer, module) == 0) {
        dos.free(buffer);
        dos.print_string("player error\r\n");
        return kVekplayFailure;
    }

    dos.print_string("\r\nplaying module...\r\n");
    player.start(kStartOrder);

    set_cursor(m, kCursorHidden);
    while (!dos.kbhit()) {
        const uint16_t position = player.position();
        const uint32_t time = player.time();
        const uint8_t sync = player.sync();
        const std::array<char, 15> line = status_line(time, position, sync);
        dos.print_string(line.data());
    }
    set_cursor(m, kCursorNormal);
    dos.print_string("\r\n");

    // Fade out over half a second of engine time; the key stays unread.
    const uint32_t t0 = player.time();
    for (;;) {
        const int32_t d = int32_t(player.time() - t0);
        if (d > kFadeCounts) break;
        if (d <= 0) continue;
        player.set_volume(uint8_t(64 - d / kFadeStep));
    }

    player.stop();
    dos.free(buffer);
    // The key that ended the play, and any typed since, must not reach the
    // command shell.
    while (dos.kbhit()) dos.getch();
    return kVekplaySuccess;
}

}  // namespace vek::driver
