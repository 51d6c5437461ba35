/*
 * Feeds one song file held in memory through the player library and reports the first broken
 * promise as text; an empty string means nothing was found. The song is opened, rendered in a few
 * short calls, asked for its readings and then for its names. Once a problem is recorded, the
 * later checks are skipped, but control still runs down to the close.
 */
#include <array>
#include <cstring>
#include <string>

#include "fuzz/inputs.h"
#include "vek/vek.h"

namespace vek::fuzz {

namespace {

constexpr size_t kFramesPerCall = 1024;
constexpr int kRenderCalls = 3;

std::string failed(const char* call, vek_status status, const vek_player* player) {
    return std::string(call) + " failed: " + vek_status_text(status) + ": " + vek_error_message(player);
}

}  // namespace

std::string lib_input(std::span<const uint8_t> file) {
    vek_player* player = nullptr;
    // Zeroed, so a refusal that writes no message still reads as an empty string below.
    std::array<char, 512> message{};
    const vek_status opened = vek_open_memory(file.data(), file.size(), nullptr, &player, message.data(), message.size());
    if (opened != VEK_OK) {
        if (player != nullptr) return "vek_open_memory refused the song but gave a player";
        if (opened == VEK_ERROR_INTERNAL) return std::string("vek_open_memory: internal error: ") + message.data();
        if (message[0] == '\0') return std::string("vek_open_memory refused the song without a message (") + vek_status_text(opened) + ")";
        // A refusal that gives its reason is a correct answer to a bad file, so it is no finding.
        return {};
    }
    if (player == nullptr) return "vek_open_memory succeeded without a player";

    std::string finding;
    // Two values per frame, so 2048 for a full call.
    std::array<int16_t, 2 * kFramesPerCall> s16{};
    std::array<float, 2 * kFramesPerCall> f32{};
    for (int call = 0; call < kRenderCalls && finding.empty(); ++call) {
        size_t got = 0;
        // Calls 0 and 2 render 16-bit and call 1 float, so the format changes midway on the same
        // player.
        const vek_status status = call % 2 == 0 ? vek_render_s16(player, s16.data(), kFramesPerCall, &got)
                                                : vek_render_f32(player, f32.data(), kFramesPerCall, &got);
        if (status != VEK_OK) finding = failed(call % 2 == 0 ? "vek_render_s16" : "vek_render_f32", status, player);
        else if (got > kFramesPerCall) finding = "a render call gave more frames than asked for";
    }
    vek_readings readings{};
    readings.size = sizeof readings;
    if (finding.empty()) {
        const vek_status status = vek_get_readings(player, &readings);
        if (status != VEK_OK) finding = failed("vek_get_readings", status, player);
        else if (readings.channels > VEK_MAX_CHANNELS) finding = "the readings name more channels than there are";
    }
    // Names of every instrument and sample the song may have.
    for (uint32_t i = 1; i <= 128 && finding.empty(); ++i) {
        // Instruments count from 1, samples from 0. All 128 numbers are asked for whatever the
        // song holds, so unused ones must give a non-null name too.
        if (vek_instrument_name(player, i) == nullptr) finding = "an instrument name is NULL";
        for (uint32_t s = 0; s < vek_instrument_samples(player, i) && finding.empty(); ++s)
            if (vek_sample_name(player, i, s) == nullptr) finding = "a sample name is NULL";
    }
    // The finding holds its own copy of the player's error text, so it outlives the player.
    vek_close(player);
    return finding;
}

}  // namespace vek::fuzz
