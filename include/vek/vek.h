/*
 * libvek: plays VEK and XM songs and renders their audio.
 *
 * Each player is a whole virtual PC of its own (DOS, timer, interrupt
 * controller and the emulated wavetable card) running the song's playback
 * engine, so the figures it reports (position, sync value, the frames
 * themselves) are the engine's own, to the bit. The card is always there:
 * unlike the programs, the library does not look at the host's ULTRASND.
 *
 *     vek_player* player = NULL;
 *     char message[256];
 *     if (vek_open_path("song.xm", NULL, &player, message, sizeof message) != VEK_OK) {
 *         fprintf(stderr, "%s\n", message);
 *         return 1;
 *     }
 *     int16_t frames[2 * 1024];
 *     size_t got;
 *     while (vek_render_s16(player, frames, 1024, &got) == VEK_OK && got > 0)
 *         fwrite(frames, 4, got, out);
 *     vek_close(player);
 *
 * Conventions
 *  - Every call may be made with bad arguments (a null handle, null
 *    pointers, values out of range): it then returns VEK_ERROR_ARGUMENT, or
 *    0 / NULL / an empty string where it returns a value. Nothing aborts the
 *    process and nothing is printed.
 *  - Calls that can fail return a vek_status. The message of the latest
 *    failure on a player is vek_error_message(player); the open calls, which
 *    have no player yet, write it into a buffer of the caller's.
 *  - Strings that the library hands out belong to the player and stay valid
 *    until vek_close (or, for vek_error_message, until the next call on the
 *    player). They are UTF-8 as far as the song's bytes are.
 *  - Structures that the library fills begin with a `size` member: set it
 *    to sizeof the structure (the _init calls do), and the library fills
 *    only that much, so programs built against an older header keep
 *    working as members are added at the end.
 *  - Frames are interleaved stereo: left, right.
 *
 * Threads
 *  Players share no state: several may run at once, each on its own thread,
 *  and give exactly what each gives alone. One player may be used from any
 *  thread, also one other than the thread that opened it (an audio callback,
 *  a worker), but by one thread at a time: calls on the same player must not
 *  overlap; the caller serialises them.
 */
#ifndef VEK_VEK_H
#define VEK_VEK_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(VEK_SHARED)
#define VEK_API __declspec(dllimport)
#elif defined(__GNUC__) || defined(__clang__)
#define VEK_API __attribute__((visibility("default")))
#else
#define VEK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- versions ------------------------------------------------------------ */

/* The API this header declares. It grows by one whenever calls or structure
 * members are added; nothing declared here changes meaning. */
#define VEK_API_VERSION 2

/* The API version the library was built with (at least the header's when
 * the program runs against the library it was built for). */
VEK_API uint32_t vek_api_version(void);
/* The library's version as (major << 16) | (minor << 8) | patch. */
VEK_API uint32_t vek_version(void);
/* The same as text, "0.1.0". */
VEK_API const char* vek_version_string(void);

/* ---- status codes ---------------------------------------------------------- */

typedef enum vek_status {
    VEK_OK = 0,
    /* A null handle or pointer, or a value out of its range. */
    VEK_ERROR_ARGUMENT = 1,
    /* The path cannot be opened or read. */
    VEK_ERROR_FILE = 2,
    /* The data is neither a VEK song nor an XM song. */
    VEK_ERROR_FORMAT = 3,
    /* A VEK or XM song that is damaged or cannot be played: the message
     * names what is wrong and where (offset, pattern, row, instrument). */
    VEK_ERROR_DAMAGED = 4,
    /* The rate conversion cannot be set up for the output rate asked for. */
    VEK_ERROR_RATE = 5,
    /* The call cannot be made in the player's present state. */
    VEK_ERROR_STATE = 6,
    /* Memory ran out. */
    VEK_ERROR_MEMORY = 7,
    /* Anything else: a fault of the library; the message says what. */
    VEK_ERROR_INTERNAL = 8
} vek_status;

/* A short fixed text for a status code ("bad argument", ...); never NULL. */
VEK_API const char* vek_status_text(vek_status status);

/* ---- opening a song ---------------------------------------------------------- */

typedef struct vek_player vek_player;

/* How an XM song is converted on opening (a VEK song ignores these). */
typedef struct vek_open_options {
    uint32_t size;            /* sizeof(vek_open_options) */
    /* Card memory the samples are fitted into, in KB: 256, 512 or 1024
     * (the default). */
    uint32_t card_memory_kb;
    /* 1 (the default): the sample block is delta-coded as the format
     * allows; 0: stored plain. The sound is the same. */
    int32_t delta;
} vek_open_options;

/* Fills the options with the defaults. */
VEK_API void vek_open_options_init(vek_open_options* options);

/* Opens a song from memory. The data is copied: the caller may free it when
 * the call returns. A VEK song is recognised by its magic, an XM song by its
 * signature; it then goes through the converter in memory. Either way the
 * checker looks at the VEK image before the engine sees it.
 *
 * options may be NULL for the defaults. On success *player is the new
 * player, ready to render from the song's start order 0 at 44100 Hz, one
 * pass, full volume. On failure *player is NULL and, when message is not
 * NULL, the reason is written to message as a terminated string cut to
 * message_size bytes. */
VEK_API vek_status vek_open_memory(const void* data, size_t data_size, const vek_open_options* options,
                                   vek_player** player, char* message, size_t message_size);

/* The same from a file. A file whose data carries neither the magic nor the
 * signature counts as XM when its name ends in ".xm" (any case), so that a
 * damaged XM file gets the XM reader's message. */
VEK_API vek_status vek_open_path(const char* path, const vek_open_options* options, vek_player** player,
                                 char* message, size_t message_size);

/* Frees the player and everything it handed out. NULL is allowed. */
VEK_API void vek_close(vek_player* player);

/* The message of the latest call on this player that did not return
 * VEK_OK; "" when none has failed. Never NULL. */
VEK_API const char* vek_error_message(const vek_player* player);

/* ---- rendering ---------------------------------------------------------------- */

/* vek_set_output_rate's value for the card's own rate. */
#define VEK_RATE_NATIVE 0u
#define VEK_RATE_MIN 8000u
#define VEK_RATE_MAX 192000u

/* The rate of the frames that render calls give: hz in VEK_RATE_MIN ..
 * VEK_RATE_MAX (through a band-limited rate conversion), or VEK_RATE_NATIVE
 * for the card's own frames without conversion: 617400 / N frames per second
 * with N the card's active voices (14..32: 44100 Hz at 14 voices, not a
 * whole number for some N). The card's voice count is set when the song
 * starts, so the native rate is known from the open on; should it change,
 * a render call ends at the last frame of the old rate and the next call
 * gives frames of the new one (vek_get_output_rate tells it).
 *
 * The default is 44100. A change takes effect with the next frame rendered. */
VEK_API vek_status vek_set_output_rate(vek_player* player, uint32_t hz);

/* The rate of the next frame rendered, as a fraction: *numerator /
 * *denominator frames per second (44100 / 1, or 617400 / N native). */
VEK_API vek_status vek_get_output_rate(const vek_player* player, uint32_t* numerator, uint32_t* denominator);

/* Renders up to frame_count frames into the caller's buffer (2 * frame_count
 * samples) and sets *rendered to the number written. Fewer than asked come
 * only at the song's end (then 0 from there on; vek_readings.ended is set)
 * or at a change of the native rate. The frames are the same whatever the
 * sizes of the calls: rendering 1 frame at a time gives the same stream as a
 * whole song in one call. A call of 0 frames is allowed.
 *
 * 16-bit: rounded and saturated at full scale. 32-bit float: full scale is
 * +-1.0, not clipped. */
VEK_API vek_status vek_render_s16(vek_player* player, int16_t* frames, size_t frame_count, size_t* rendered);
VEK_API vek_status vek_render_f32(vek_player* player, float* frames, size_t frame_count, size_t* rendered);

/* Threads the render calls use: 1 (the default) renders on the caller's
 * thread alone; 2 (or more, which count as 2) also runs the DC filter and
 * the rate conversion on a thread of the player's own, while the caller's
 * thread runs the song, so a render call returns sooner where the machine
 * has a second core. The frames are the same either way; a change takes
 * effect with the next frame rendered. 0 is VEK_ERROR_ARGUMENT. (API 2) */
VEK_API vek_status vek_set_render_threads(vek_player* player, uint32_t threads);

/* ---- controls ------------------------------------------------------------------ */

/* The master volume, 0..64 (64 the default), heard from the engine's next
 * tick on; a fade goes down from it. */
VEK_API vek_status vek_set_master_volume(vek_player* player, uint32_t volume);

/* Passes through the song before it ends: 1 (the default) and up, or 0 to
 * play for ever. A pass ends where the song comes back to a row it has
 * played in the same state (the same song-end rule as `vek render`); a song
 * that never repeats ends one hour into a pass, unless it plays for ever. */
VEK_API vek_status vek_set_passes(vek_player* player, uint32_t passes);

/* The fade-out at the song's end, in seconds (0, the default, stops at once;
 * at most 600): the song goes on into its repeat while the volume falls. */
VEK_API vek_status vek_set_end_fade(vek_player* player, double seconds);

/* Starts a fade-out now over the given seconds (0..600); the song ends when
 * it is done, as the example player does on a key. */
VEK_API vek_status vek_fade_out(vek_player* player, double seconds);

/* Starts the song again from the start of an order (below the song's
 * number of orders), at time 0 with the same settings. */
VEK_API vek_status vek_set_start_order(vek_player* player, uint32_t order);

/* Moves to a time, in seconds from the start of the song's sound (the
 * start order's first row). The song is played forward from the start, or
 * from where it is when the time lies ahead, without handing out the frames,
 * so what follows is exactly what a render from the start would give after
 * that many seconds (the nearest frame). A time beyond the song's end ends
 * it. At most 86400 seconds. */
VEK_API vek_status vek_seek(vek_player* player, double seconds);

/* ---- song info ------------------------------------------------------------------- */

#define VEK_FORMAT_VEK 1u
#define VEK_FORMAT_XM 2u

typedef struct vek_info {
    uint32_t size;             /* sizeof(vek_info) */
    uint32_t format;           /* VEK_FORMAT_VEK or VEK_FORMAT_XM: what was opened */
    const char* title;         /* the song's name; "" when it has none */
    uint32_t channels;         /* 1..32 */
    uint32_t orders;           /* entries in the order list that are played */
    uint32_t restart_order;
    uint32_t patterns;
    uint32_t instruments;
    uint32_t samples;          /* sample records of all instruments */
    int32_t linear;            /* 1: linear frequencies; 0: period mode */
    uint32_t initial_speed;    /* ticks per row */
    uint32_t initial_tempo;
    uint32_t card_memory_used; /* bytes of card memory the samples take */
    uint32_t card_memory_size; /* bytes of card memory there are */
    /* One pass from the start order, by the same rule as vek_set_passes. */
    double pass_seconds;
    int32_t pass_complete;     /* 0 when the pass was cut off at an hour */
    uint32_t approximations;   /* entries of vek_approximation (XM only) */
    uint32_t warnings;         /* entries of vek_warning */
} vek_info;

/* Fills the info. The first call plays one pass of the song on the engine
 * alone (without the card: a fraction of a render's time) for pass_seconds. */
VEK_API vek_status vek_get_info(vek_player* player, vek_info* info);

/* The name of an instrument (1..instruments), "" when it has none or the
 * number is out of range. A VEK file keeps the names its converter wrote;
 * an XM song's are the XM file's. */
VEK_API const char* vek_instrument_name(const vek_player* player, uint32_t instrument);
/* The number of samples of an instrument (1..instruments); 0 out of range. */
VEK_API uint32_t vek_instrument_samples(const vek_player* player, uint32_t instrument);
/* The name of sample (0..) of an instrument (1..); "" when none. */
VEK_API const char* vek_sample_name(const vek_player* player, uint32_t instrument, uint32_t sample);

/* What the XM conversion changed or left out (index 0..approximations-1),
 * e.g. "effect J dropped (no action in the player)", with *count set to how
 * often when count is not NULL; NULL out of range. */
VEK_API const char* vek_approximation(const vek_player* player, uint32_t index, uint32_t* count);
/* The checker's warnings (index 0..warnings-1): what will sound wrong,
 * though the song plays; NULL out of range. */
VEK_API const char* vek_warning(const vek_player* player, uint32_t index);

/* ---- live readings ----------------------------------------------------------------- */

#define VEK_MAX_CHANNELS 32

typedef struct vek_channel_reading {
    uint32_t note;       /* the last note: 0 none, 1..96 (1 is C-0), 97 key off */
    uint32_t instrument; /* the last instrument number, 0 none */
    uint32_t volume;     /* the volume played this tick, 0..64 */
    uint32_t panning;    /* the panning played this tick, 0 left .. 255 right */
    uint32_t level;      /* the card voice's output level, 0..32767 (meters) */
} vek_channel_reading;

typedef struct vek_readings {
    uint32_t size;          /* sizeof(vek_readings) */
    /* Seconds of the song handed out so far (frames rendered / rate, and
     * skipped by a seek), from the start of its sound. */
    double seconds;
    /* Frames handed out since the open, the latest seek or restart. */
    uint64_t frames;
    /* The engine's position: the order and row the latest tick played, the
     * pattern of that order and its rows. */
    uint32_t order;
    uint32_t row;
    uint32_t pattern;
    uint32_t pattern_rows;
    uint32_t tick;          /* tick within the row, 0 the row's first */
    uint32_t speed;         /* ticks per row */
    uint32_t tempo;
    uint32_t sync;          /* the latest sync command's value, 0 before any */
    uint32_t global_volume; /* 0..64 */
    uint32_t master_volume; /* 0..64, as the fade has it */
    uint32_t passes;        /* passes completed */
    int32_t ended;          /* 1 once the song has ended: render gives no more frames */
    uint32_t channels;      /* the song's channels: entries of channel[] in use */
    vek_channel_reading channel[VEK_MAX_CHANNELS];
} vek_readings;

/* Fills the readings for the last frame handed out by the latest render (or
 * seek, or open): those of the engine's tick whose values that frame plays,
 * so that a display follows what is heard, although the player runs a
 * little ahead to fill its buffers. */
VEK_API vek_status vek_get_readings(const vek_player* player, vek_readings* readings);

#ifdef __cplusplus
}
#endif

#endif /* VEK_VEK_H */
