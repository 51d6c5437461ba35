// What the page needs beyond the C API: the layout of the structures the
// API fills, so that JavaScript reads their members where the compiler put
// them, and memory for the buffers it hands in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "vek/vek.h"
#include "web/web_export.h"


namespace {

// "name:offset:type" entries, one structure per line:
// "struct size name:offset:type ...". Types: u32, i32, u64, f64, ptr.
template <typename T>
std::string field(const char* name, size_t offset) {
    const char* type = "u32";
    if constexpr (std::is_same_v<T, int32_t>) type = "i32";
    else if constexpr (std::is_same_v<T, uint64_t>) type = "u64";
    else if constexpr (std::is_same_v<T, double>) type = "f64";
    else if constexpr (std::is_pointer_v<T>) type = "ptr";
    else static_assert(std::is_same_v<T, uint32_t>);
    return std::string(" ") + name + ":" + std::to_string(offset) + ":" + type;
}

#define VEK_FIELD(S, m) field<decltype(S::m)>(#m, offsetof(S, m))

std::string layouts() {
    std::string s;
    s += "vek_open_options " + std::to_string(sizeof(vek_open_options));
    s += VEK_FIELD(vek_open_options, size) + VEK_FIELD(vek_open_options, card_memory_kb) +
         VEK_FIELD(vek_open_options, delta);
    s += "\nvek_info " + std::to_string(sizeof(vek_info));
    s += VEK_FIELD(vek_info, size) + VEK_FIELD(vek_info, format) + VEK_FIELD(vek_info, title) +
         VEK_FIELD(vek_info, channels) + VEK_FIELD(vek_info, orders) + VEK_FIELD(vek_info, restart_order) +
         VEK_FIELD(vek_info, patterns) + VEK_FIELD(vek_info, instruments) + VEK_FIELD(vek_info, samples) +
         VEK_FIELD(vek_info, linear) + VEK_FIELD(vek_info, initial_speed) + VEK_FIELD(vek_info, initial_tempo) +
         VEK_FIELD(vek_info, card_memory_used) + VEK_FIELD(vek_info, card_memory_size) +
         VEK_FIELD(vek_info, pass_seconds) + VEK_FIELD(vek_info, pass_complete) +
         VEK_FIELD(vek_info, approximations) + VEK_FIELD(vek_info, warnings);
    s += "\nvek_readings " + std::to_string(sizeof(vek_readings));
    s += VEK_FIELD(vek_readings, size) + VEK_FIELD(vek_readings, seconds) + VEK_FIELD(vek_readings, frames) +
         VEK_FIELD(vek_readings, order) + VEK_FIELD(vek_readings, row) + VEK_FIELD(vek_readings, pattern) +
         VEK_FIELD(vek_readings, pattern_rows) + VEK_FIELD(vek_readings, tick) + VEK_FIELD(vek_readings, speed) +
         VEK_FIELD(vek_readings, tempo) + VEK_FIELD(vek_readings, sync) + VEK_FIELD(vek_readings, global_volume) +
         VEK_FIELD(vek_readings, master_volume) + VEK_FIELD(vek_readings, passes) + VEK_FIELD(vek_readings, ended) +
         VEK_FIELD(vek_readings, channels) + " channel:" + std::to_string(offsetof(vek_readings, channel)) + ":array";
    s += "\nvek_channel_reading " + std::to_string(sizeof(vek_channel_reading));
    s += VEK_FIELD(vek_channel_reading, note) + VEK_FIELD(vek_channel_reading, instrument) +
         VEK_FIELD(vek_channel_reading, volume) + VEK_FIELD(vek_channel_reading, panning) +
         VEK_FIELD(vek_channel_reading, level);
    return s;
}

}  // namespace

// The structures' layouts as text (see layouts()); the string lives as long
// as the module.
VEK_WEB_EXPORT(vek_web_layouts) const char* vek_web_layouts() {
    static const std::string text = layouts();
    return text.c_str();
}

VEK_WEB_EXPORT(vek_web_alloc) void* vek_web_alloc(size_t bytes) { return std::malloc(bytes == 0 ? 1 : bytes); }
VEK_WEB_EXPORT(vek_web_free) void vek_web_free(void* p) { std::free(p); }
