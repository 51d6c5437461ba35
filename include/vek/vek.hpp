// libvek for C++: a thin header-only wrapper over the C API of vek.h.
//
//   vek::Player player = vek::Player::open_file("song.xm");
//   std::vector<int16_t> frames(2 * 4096);
//   while (size_t got = player.render(std::span<int16_t>(frames)))
//       write(frames.data(), got);
//
// Errors are exceptions: every call that fails throws vek::Error, which
// carries the C API's status code and its message. The Player owns its
// handle (move-only) and closes it when it goes. The threading rules of
// vek.h hold: one thread at a time per player, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "vek/vek.h"

namespace vek {

class Error : public std::runtime_error {
  public:
    Error(vek_status status, const std::string& message)
        : std::runtime_error(message.empty() ? vek_status_text(status) : message), status_(status) {}
    vek_status status() const noexcept { return status_; }

  private:
    vek_status status_;
};

struct OpenOptions {
    uint32_t card_memory_kb = 1024;  // 256, 512 or 1024
    bool delta = true;
};

// A rate as a fraction of frames per second.
struct Rate {
    uint32_t numerator = 0, denominator = 1;
    double hz() const { return double(numerator) / double(denominator); }
};

struct Approximation {
    std::string what;
    uint32_t count = 0;
};

inline std::string version() { return vek_version_string(); }

class Player {
  public:
    // Opens a song from memory (copied) or a file; Error when it cannot be
    // played, with the located message.
    static Player open(std::span<const uint8_t> data, const OpenOptions& options = {}) {
        const vek_open_options o = c_options(options);
        vek_player* handle = nullptr;
        char message[512];
        const vek_status s = vek_open_memory(data.data(), data.size(), &o, &handle, message, sizeof message);
        if (s != VEK_OK) throw Error(s, message);
        return Player(handle);
    }
    static Player open_file(const std::string& path, const OpenOptions& options = {}) {
        const vek_open_options o = c_options(options);
        vek_player* handle = nullptr;
        char message[512];
        const vek_status s = vek_open_path(path.c_str(), &o, &handle, message, sizeof message);
        if (s != VEK_OK) throw Error(s, message);
        return Player(handle);
    }

    // Takes over a handle from the C API.
    explicit Player(vek_player* handle) noexcept : handle_(handle) {}
    Player(Player&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Player& operator=(Player&& other) noexcept {
        if (this != &other) {
            vek_close(handle_);
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player() { vek_close(handle_); }

    vek_player* handle() const noexcept { return handle_; }

    // Renders into interleaved stereo samples (size / 2 frames); returns the
    // frames written, fewer only at the end or a change of the native rate.
    size_t render(std::span<int16_t> interleaved) {
        size_t got = 0;
        check(vek_render_s16(handle_, interleaved.data(), interleaved.size() / 2, &got));
        return got;
    }
    size_t render(std::span<float> interleaved) {
        size_t got = 0;
        check(vek_render_f32(handle_, interleaved.data(), interleaved.size() / 2, &got));
        return got;
    }

    // 0 (VEK_RATE_NATIVE) for the card's own rate.
    void set_output_rate(uint32_t hz) { check(vek_set_output_rate(handle_, hz)); }
    Rate output_rate() const {
        Rate r;
        check(vek_get_output_rate(handle_, &r.numerator, &r.denominator));
        return r;
    }

    void set_render_threads(uint32_t threads) { check(vek_set_render_threads(handle_, threads)); }
    void set_master_volume(uint32_t volume) { check(vek_set_master_volume(handle_, volume)); }
    void set_passes(uint32_t passes) { check(vek_set_passes(handle_, passes)); }
    void set_end_fade(double seconds) { check(vek_set_end_fade(handle_, seconds)); }
    void fade_out(double seconds) { check(vek_fade_out(handle_, seconds)); }
    void set_start_order(uint32_t order) { check(vek_set_start_order(handle_, order)); }
    void seek(double seconds) { check(vek_seek(handle_, seconds)); }

    vek_info info() {
        vek_info i{};
        i.size = sizeof i;
        check(vek_get_info(handle_, &i));
        return i;
    }
    std::string instrument_name(uint32_t instrument) const { return vek_instrument_name(handle_, instrument); }
    uint32_t instrument_samples(uint32_t instrument) const { return vek_instrument_samples(handle_, instrument); }
    std::string sample_name(uint32_t instrument, uint32_t sample) const {
        return vek_sample_name(handle_, instrument, sample);
    }
    std::vector<Approximation> approximations() const {
        std::vector<Approximation> list;
        uint32_t count = 0;
        for (uint32_t k = 0; const char* what = vek_approximation(handle_, k, &count); ++k) list.push_back({what, count});
        return list;
    }
    std::vector<std::string> warnings() const {
        std::vector<std::string> list;
        for (uint32_t k = 0; const char* w = vek_warning(handle_, k); ++k) list.emplace_back(w);
        return list;
    }

    vek_readings readings() const {
        vek_readings r{};
        r.size = sizeof r;
        check(vek_get_readings(handle_, &r));
        return r;
    }

  private:
    static vek_open_options c_options(const OpenOptions& options) {
        vek_open_options o;
        vek_open_options_init(&o);
        o.card_memory_kb = options.card_memory_kb;
        o.delta = options.delta ? 1 : 0;
        return o;
    }
    void check(vek_status s) const {
        if (s != VEK_OK) throw Error(s, vek_error_message(handle_));
    }

    vek_player* handle_ = nullptr;
};

}  // namespace vek
