// The C API of libvek over the session layer: argument checks, the
// translation of failures into status codes and messages, and the copies
// into the caller's structures. No exception leaves a vek_ call.
#include "vek/vek.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_error.h"
#include "engine/engine.h"
#include "format/vek_info.h"
#include "player/renderer.h"
#include "player/song_load.h"
#include "player/song_watch.h"

#ifndef VEK_VERSION_STRING
#error "VEK_VERSION_STRING must name the library's version"
#endif

// What a vek_player handle stands for. The name, warning and message calls return pointers into
// its strings, so those pointers die with the player at the latest. The module description is made
// from song.image, and the renderer is built last, once the image has been described.
struct vek_player {
    vek::player::LoadedSong song;
    vek::format::ModuleInfo module;
    // In bytes: the size the conversion was made for, or kCardMemoryBytes for a song that needed
    // no conversion.
    uint32_t card_memory_size = 0;
    std::unique_ptr<vek::player::Renderer> renderer;
    // One pass from the start order it was measured for.
    std::optional<std::pair<uint32_t, vek::player::SongLength>> pass;
    // Text of the latest failure. A call that succeeds does not clear it, so it means something
    // only after a status other than VEK_OK.
    std::string error;
};

namespace {

using namespace vek;

constexpr uint32_t kCardMemoryBytes = 1u << 20;
// Checked while the value is still a double, before it is rounded and narrowed to 32-bit timer
// counts.
constexpr double kLongestFadeSeconds = 600.0;
constexpr double kLongestSeekSeconds = 24.0 * 3600.0;

// Returns the status it was given, so a caller can record the message and leave in one statement.
// Without a player there is nowhere to keep the text and the status alone is the answer.
vek_status fail(vek_player* p, vek_status status, const std::string& message) {
    if (p) p->error = message;
    return status;
}

// Runs a call, turning every exception into a status and a message.
template <typename Call>
vek_status guarded(vek_player* p, Call&& call) {
    // Handlers are tried from top to bottom, so the specific types must stand before
    // std::exception, which would otherwise take them and report an internal failure.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return fail(p, VEK_ERROR_MEMORY, "out of memory");
    } catch (const player::LoadError& e) {
        switch (e.kind()) {
            case player::LoadError::Kind::File: return fail(p, VEK_ERROR_FILE, e.what());
            case player::LoadError::Kind::Format: return fail(p, VEK_ERROR_FORMAT, e.what());
            case player::LoadError::Kind::Damaged: return fail(p, VEK_ERROR_DAMAGED, e.what());
            case player::LoadError::Kind::Memory: return fail(p, VEK_ERROR_MEMORY, e.what());
        }
        // Reached when the kind is none of those listed, so that the function still returns a
        // status.
        return fail(p, VEK_ERROR_INTERNAL, e.what());
    } catch (const audio::AudioError& e) {
        // Audio errors are all reported as a rate that is not available; the message carries the
        // detail.
        return fail(p, VEK_ERROR_RATE, e.what());
    } catch (const std::exception& e) {
        return fail(p, VEK_ERROR_INTERNAL, e.what());
    } catch (...) {
        return fail(p, VEK_ERROR_INTERNAL, "an unknown failure");
    }
}

// Copies as much of a filled structure as the caller's `size` holds.
template <typename T>
vek_status fill_sized(T* out, const T& full) {
    // The size member itself takes the first four bytes, so a smaller value means that the caller
    // did not set it.
    if (!out || out->size < sizeof(uint32_t)) return VEK_ERROR_ARGUMENT;
    const uint32_t size = out->size;
    // A caller built against a shorter structure gets its leading members and nothing is written
    // past its end; with a longer one the tail stays as it was. The copy also overwrites the size
    // member, which is why it is saved before and put back after.
    std::memcpy(static_cast<void*>(out), &full, std::min<size_t>(size, sizeof(T)));
    out->size = size;
    return VEK_OK;
}

void write_message(char* message, size_t message_size, const std::string& text) {
    if (!message || message_size == 0) return;
    // One byte is kept for the terminator: a 16-byte buffer takes at most 15 characters, and
    // longer text is cut.
    const size_t n = std::min(text.size(), message_size - 1);
    std::memcpy(message, text.data(), n);
    message[n] = '\0';
}

bool read_open_options(const vek_open_options* options, format::ConvertOptions& out, std::string& error) {
    vek_open_options o;
    // Defaults come first and the caller's bytes are laid over them, so members beyond the
    // caller's size, or all of them when options is NULL, keep their default values.
    vek_open_options_init(&o);
    if (options) {
        // An unset size would copy next to nothing and silently ignore what the caller chose, so
        // it is refused.
        if (options->size < sizeof(uint32_t)) {
            error = "the options' size member is not set (vek_open_options_init sets it)";
            return false;
        }
        std::memcpy(&o, options, std::min<size_t>(options->size, sizeof o));
    }
    switch (o.card_memory_kb) {
        case 256: out.card_memory = format::CardMemory::k256K; break;
        case 512: out.card_memory = format::CardMemory::k512K; break;
        // 0 is taken as the default of 1024 KB, so a structure with this member zeroed still
        // works.
        case 0:
        case 1024: out.card_memory = format::CardMemory::k1M; break;
        default:
            error = "card memory of " + std::to_string(o.card_memory_kb) + " KB: give 256, 512 or 1024";
            return false;
    }
    out.delta = o.delta != 0;
    return true;
}

// Common path of both open calls: read the options, load or convert the song, describe it, build
// the renderer. The caller's pointer is written only after everything has succeeded; on a failure
// the half-built player is freed on return. As the caller then has no handle to ask, the reason
// goes into the message buffer.
vek_status open_song(std::vector<uint8_t> bytes, const std::string& path, bool from_file,
                     const vek_open_options* options, vek_player** player, char* message, size_t message_size) {
    auto p = std::make_unique<vek_player>();
    format::ConvertOptions convert;
    std::string error;
    if (!read_open_options(options, convert, error)) {
        write_message(message, message_size, error);
        return VEK_ERROR_ARGUMENT;
    }
    // Loading and building run inside guarded, so their exceptions end up as a status plus
    // p->error.
    const vek_status status = guarded(p.get(), [&] {
        p->song = from_file ? player::load_song(player::read_song_file(path), path, convert, true)
                            : player::load_song(std::move(bytes), path, convert, true);
        // The description is taken from the loaded image, so a converted song is described by the
        // module that will be played and not by its source.
        const format::InfoResult described = format::describe_vek(p->song.image);
        // The description reports failure by value; throwing turns it into VEK_ERROR_DAMAGED
        // through the same path as the loader's own errors.
        if (!described.info) throw player::LoadError(player::LoadError::Kind::Damaged, described.error);
        p->module = *described.info;
        p->card_memory_size =
            p->song.conversion ? format::card_memory_bytes(convert.card_memory) : kCardMemoryBytes;
        p->renderer = std::make_unique<player::Renderer>(p->song.image);
        return VEK_OK;
    });
    if (status != VEK_OK) {
        // The text is copied out here because p, and its error with it, is destroyed on return.
        // The path is put in front only when there is one.
        write_message(message, message_size, from_file ? path + ": " + p->error : p->error);
        return status;
    }
    // Success leaves an empty string, so the buffer holds no stale text.
    write_message(message, message_size, "");
    *player = p.release();
    return VEK_OK;
}

// NaN fails both comparisons and is refused along with negative and too large values.
bool valid_seconds(double seconds, double most) { return seconds >= 0 && seconds <= most; }

// A fade's length checked and given in the engine's timer counts.
template <typename Fade>
vek_status with_fade(vek_player* p, double seconds, Fade&& fade) {
    if (!p) return VEK_ERROR_ARGUMENT;
    if (!valid_seconds(seconds, kLongestFadeSeconds))
        return fail(p, VEK_ERROR_ARGUMENT, "a fade of " + std::to_string(seconds) + " s: give 0..600");
    return guarded(p, [&] {
        // Rounded to the nearest count. The range check above must come first, since llround of an
        // infinite or huge value has no usable result.
        fade(uint32_t(std::llround(seconds * engine::kCountsPerSecond)));
        return VEK_OK;
    });
}

// Instruments are numbered from 1, so number 1 is element 0. The result is null for number 0, a
// number past the last or a null player, and the callers turn that into an empty name or a count
// of 0.
const format::InfoInstrument* instrument_of(const vek_player* p, uint32_t instrument) {
    if (!p || instrument < 1 || instrument > p->module.instruments.size()) return nullptr;
    return &p->module.instruments[instrument - 1];
}

}  // namespace

extern "C" {

uint32_t vek_api_version(void) { return VEK_API_VERSION; }

uint32_t vek_version(void) {
    unsigned major = 0, minor = 0, patch = 0;
    std::sscanf(VEK_VERSION_STRING, "%u.%u.%u", &major, &minor, &patch);
    // One byte each for minor and patch, so versions compare as plain numbers: 1.2.3 gives
    // 0x010203. A part missing from the string stays 0; minor and patch must stay below 256 or
    // they would spill into the part above.
    return major << 16 | minor << 8 | patch;
}

const char* vek_version_string(void) { return VEK_VERSION_STRING; }

const char* vek_status_text(vek_status status) {
    switch (status) {
        case VEK_OK: return "no error";
        case VEK_ERROR_ARGUMENT: return "bad argument";
        case VEK_ERROR_FILE: return "cannot read the file";
        case VEK_ERROR_FORMAT: return "neither a VEK nor an XM song";
        case VEK_ERROR_DAMAGED: return "damaged song";
        case VEK_ERROR_RATE: return "output rate not available";
        case VEK_ERROR_STATE: return "not possible now";
        case VEK_ERROR_MEMORY: return "out of memory";
        case VEK_ERROR_INTERNAL: return "internal failure";
    }
    // Outside the switch, because a C caller can pass a number that is none of the enumerators.
    return "unknown status";
}

void vek_open_options_init(vek_open_options* options) {
    if (!options) return;
    // Clears members and padding alike before the defaults that are not zero are set.
    std::memset(options, 0, sizeof *options);
    options->size = sizeof *options;
    options->card_memory_kb = 1024;
    options->delta = 1;
}

vek_status vek_open_memory(const void* data, size_t data_size, const vek_open_options* options, vek_player** player,
                           char* message, size_t message_size) {
    // Cleared before any check, so after every failure the caller holds NULL and may pass it to
    // vek_close.
    if (player) *player = nullptr;
    // A null pointer with size 0 is let through as an empty song, which the loader then judges.
    if (!player || (!data && data_size > 0)) {
        write_message(message, message_size, !player ? "no place for the player (player is NULL)" : "data is NULL");
        return VEK_ERROR_ARGUMENT;
    }
    // Copying the data and creating the player happen outside guarded and can throw; this outer
    // net keeps such an exception from crossing into C.
    try {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        return open_song(std::vector<uint8_t>(bytes, bytes + data_size), "", false, options, player, message,
                         message_size);
    } catch (...) {
        write_message(message, message_size, "out of memory");
        return VEK_ERROR_MEMORY;
    }
}

vek_status vek_open_path(const char* path, const vek_open_options* options, vek_player** player, char* message,
                         size_t message_size) {
    if (player) *player = nullptr;
    if (!player || !path) {
        write_message(message, message_size, !player ? "no place for the player (player is NULL)" : "path is NULL");
        return VEK_ERROR_ARGUMENT;
    }
    // Turning the path into a std::string may already throw, before open_song starts.
    try {
        return open_song({}, path, true, options, player, message, message_size);
    } catch (...) {
        write_message(message, message_size, "out of memory");
        return VEK_ERROR_MEMORY;
    }
}

// NULL is allowed, as delete ignores it. Strings obtained from this player are invalid afterwards.
void vek_close(vek_player* player) { delete player; }

// The pointer is good until the next failing call on this player changes the text, or until the
// player is closed.
const char* vek_error_message(const vek_player* player) { return player ? player->error.c_str() : ""; }

vek_status vek_set_output_rate(vek_player* p, uint32_t hz) {
    if (!p) return VEK_ERROR_ARGUMENT;
    // The native rate is a special value outside the range test, so it is let through first.
    if (hz != VEK_RATE_NATIVE && (hz < VEK_RATE_MIN || hz > VEK_RATE_MAX))
        return fail(p, VEK_ERROR_ARGUMENT,
                    "output rate " + std::to_string(hz) + " Hz: give 8000..192000 or VEK_RATE_NATIVE");
    return guarded(p, [&] {
        p->renderer->set_rate(hz);
        return VEK_OK;
    });
}

vek_status vek_get_output_rate(const vek_player* p, uint32_t* numerator, uint32_t* denominator) {
    if (!p || !numerator || !denominator) return VEK_ERROR_ARGUMENT;
    // The rate is a fraction because the native one need not be a whole number of hertz.
    const player::Rate rate = p->renderer->rate();
    *numerator = rate.numerator;
    *denominator = rate.denominator;
    return VEK_OK;
}

vek_status vek_render_s16(vek_player* p, int16_t* frames, size_t frame_count, size_t* rendered) {
    // Set before the checks, so the caller reads 0 frames after any failure. The real count is
    // stored only once render has returned, so an exception leaves the 0 in place.
    if (rendered) *rendered = 0;
    if (!p || !rendered || (!frames && frame_count > 0)) return p ? fail(p, VEK_ERROR_ARGUMENT, "no buffer") : VEK_ERROR_ARGUMENT;
    return guarded(p, [&] {
        *rendered = p->renderer->render(frames, frame_count);
        return VEK_OK;
    });
}

// Same contract as vek_render_s16; the type of frames selects the renderer's overload.
vek_status vek_render_f32(vek_player* p, float* frames, size_t frame_count, size_t* rendered) {
    if (rendered) *rendered = 0;
    if (!p || !rendered || (!frames && frame_count > 0)) return p ? fail(p, VEK_ERROR_ARGUMENT, "no buffer") : VEK_ERROR_ARGUMENT;
    return guarded(p, [&] {
        *rendered = p->renderer->render(frames, frame_count);
        return VEK_OK;
    });
}

vek_status vek_set_master_volume(vek_player* p, uint32_t volume) {
    if (!p) return VEK_ERROR_ARGUMENT;
    // Checked before the cast to 8 bits, where 256 would turn into 0 and mute the song without an
    // error.
    if (volume > 64) return fail(p, VEK_ERROR_ARGUMENT, "master volume " + std::to_string(volume) + ": give 0..64");
    return guarded(p, [&] {
        p->renderer->set_volume(uint8_t(volume));
        return VEK_OK;
    });
}

vek_status vek_set_render_threads(vek_player* p, uint32_t threads) {
    if (!p) return VEK_ERROR_ARGUMENT;
    // Only 0 is refused here; there is no upper limit at this level.
    if (threads == 0) return fail(p, VEK_ERROR_ARGUMENT, "0 threads: give 1 or more");
    return guarded(p, [&] {
        p->renderer->set_threads(threads);
        return VEK_OK;
    });
}

vek_status vek_set_passes(vek_player* p, uint32_t passes) {
    if (!p) return VEK_ERROR_ARGUMENT;
    return guarded(p, [&] {
        p->renderer->set_passes(passes);
        return VEK_OK;
    });
}

// Concerns the fade that follows the last pass; 0 seconds becomes 0 counts. with_fade does the
// checks, so the lambda runs only with a valid player.
vek_status vek_set_end_fade(vek_player* p, double seconds) {
    return with_fade(p, seconds, [&](uint32_t counts) { p->renderer->set_end_fade(counts); });
}

// Fades at once rather than at the song's end, with the same limits on the length.
vek_status vek_fade_out(vek_player* p, double seconds) {
    return with_fade(p, seconds, [&](uint32_t counts) { p->renderer->fade_out(counts); });
}

vek_status vek_set_start_order(vek_player* p, uint32_t order) {
    if (!p) return VEK_ERROR_ARGUMENT;
    const uint32_t orders = p->module.song_length;
    // Orders count from 0: a song of 10 accepts 0 to 9. The position is changed only after this
    // check, so a refused order leaves playback as it was.
    if (order >= orders)
        return fail(p, VEK_ERROR_ARGUMENT,
                    "start order " + std::to_string(order) + ": the song has orders 0.." + std::to_string(orders - 1));
    return guarded(p, [&] {
        p->renderer->restart(order);
        return VEK_OK;
    });
}

vek_status vek_seek(vek_player* p, double seconds) {
    if (!p) return VEK_ERROR_ARGUMENT;
    if (!valid_seconds(seconds, kLongestSeekSeconds))
        return fail(p, VEK_ERROR_ARGUMENT, "a seek to " + std::to_string(seconds) + " s: give 0..86400");
    return guarded(p, [&] {
        p->renderer->seek(seconds);
        return VEK_OK;
    });
}

vek_status vek_get_info(vek_player* p, vek_info* info) {
    if (!p) return VEK_ERROR_ARGUMENT;
    if (!info || info->size < sizeof(uint32_t)) return fail(p, VEK_ERROR_ARGUMENT, "no info structure, or its size is not set");
    return guarded(p, [&] {
        const format::ModuleInfo& m = p->module;
        const uint32_t order = p->renderer->settings().start_order;
        // Measuring plays a whole pass on an engine of its own, so the result is kept and reused
        // until the start order differs. This is why the call takes a player that is not const,
        // and why the first call can take much longer than later ones.
        if (!p->pass || p->pass->first != order)
            p->pass.emplace(order, player::measure_song(p->song.image, order, 1, player::kLongestSong));
        vek_info full{};
        full.size = sizeof full;
        full.format = p->song.format == player::SongFormat::Xm ? VEK_FORMAT_XM : VEK_FORMAT_VEK;
        // The name kept with the loaded song comes first and the module's own name stands in when
        // that is empty. Either way the pointer refers to a string inside the player.
        full.title = p->song.song_name.empty() ? m.song_name.c_str() : p->song.song_name.c_str();
        full.channels = m.channels;
        full.orders = m.song_length;
        full.restart_order = m.restart;
        full.patterns = uint32_t(m.patterns.size());
        full.instruments = uint32_t(m.instruments.size());
        for (const format::InfoInstrument& i : m.instruments) full.samples += uint32_t(i.samples.size());
        full.linear = m.linear ? 1 : 0;
        full.initial_speed = m.speed;
        full.initial_tempo = m.tempo;
        full.card_memory_used = m.card_bytes;
        full.card_memory_size = p->card_memory_size;
        // Divided as a double, so fractions of a second survive.
        full.pass_seconds = double(p->pass->second.duration) / machine::kTimerInputHz;
        full.pass_complete = p->pass->second.complete ? 1 : 0;
        // A song that was not converted has no conversion record and reports 0.
        full.approximations = p->song.conversion ? uint32_t(p->song.conversion->approximations.size()) : 0;
        full.warnings = uint32_t(p->song.warnings.size());
        return fill_sized(info, full);
    });
}

const char* vek_instrument_name(const vek_player* p, uint32_t instrument) {
    const format::InfoInstrument* i = instrument_of(p, instrument);
    return i ? i->name.c_str() : "";
}

uint32_t vek_instrument_samples(const vek_player* p, uint32_t instrument) {
    const format::InfoInstrument* i = instrument_of(p, instrument);
    return i ? uint32_t(i->samples.size()) : 0;
}

const char* vek_sample_name(const vek_player* p, uint32_t instrument, uint32_t sample) {
    const format::InfoInstrument* i = instrument_of(p, instrument);
    // Samples count from 0 although instruments count from 1. An unknown number of either kind
    // gives an empty string, never a null pointer.
    return i && sample < i->samples.size() ? i->samples[sample].name.c_str() : "";
}

const char* vek_approximation(const vek_player* p, uint32_t index, uint32_t* count) {
    if (count) *count = 0;
    // Null tells the caller that the index is past the end, so the list can be walked from 0 until
    // null comes back. The count is already 0 in that case.
    if (!p || !p->song.conversion || index >= p->song.conversion->approximations.size()) return nullptr;
    const format::Approximation& a = p->song.conversion->approximations[index];
    if (count) *count = a.count;
    return a.what.c_str();
}

const char* vek_warning(const vek_player* p, uint32_t index) {
    // Ends the list with null in the same way as vek_approximation.
    if (!p || index >= p->song.warnings.size()) return nullptr;
    return p->song.warnings[index].c_str();
}

vek_status vek_get_readings(const vek_player* p, vek_readings* readings) {
    // The player is const here, so no message is recorded; a missing size is caught later by
    // fill_sized, also with just a status.
    if (!p || !readings) return VEK_ERROR_ARGUMENT;
    const player::Renderer& r = *p->renderer;
    const player::Readings& now = r.readings();
    // Starts as zeros, so channel entries past the song's own channels read as 0.
    vek_readings full{};
    full.size = sizeof full;
    full.seconds = r.seconds();
    full.frames = r.frames();
    full.order = now.order;
    full.row = now.row;
    full.pattern = now.pattern;
    full.pattern_rows = now.pattern_rows;
    full.tick = now.tick;
    full.speed = now.speed;
    full.tempo = now.tempo;
    full.sync = now.sync;
    full.global_volume = now.global_volume;
    full.master_volume = now.master_volume;
    full.passes = now.passes;
    full.ended = r.ended() ? 1 : 0;
    full.channels = now.channels;
    for (uint32_t k = 0; k < now.channels; ++k) {
        const player::ChannelReading& c = now.channel[k];
        // Braces fill the members by position, so this order must match the declaration of
        // vek_channel_reading.
        full.channel[k] = vek_channel_reading{c.note, c.instrument, c.volume, c.panning, c.level};
    }
    return fill_sized(readings, full);
}

}  // extern "C"
