// libvek through its public API only (vek.h, vek.hpp, the shared library):
// failures, the frames of a render against `vek render` and against
// themselves whatever the chunk sizes, threads, seeking, info and readings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "cli_commands/cli_fixture.h"
#include "format/demo_song.h"
#include "format/xm_info.h"
#include "support/real_songs.h"
#include "vek/vek.h"
#include "vek/vek.hpp"

namespace vek::cli::test {
namespace {

using Frames = std::vector<int16_t>;

// A song of two patterns of 16 rows: a tone on channel 0, sync values 1
// and 2 at the start of each, 2 x 16 rows x 3 ticks at tempo 125 (1.9 s).
std::vector<uint8_t> two_pattern_song(uint32_t channels = 4) {
    // The second argument is the order list: order 0 plays pattern 0 and order 1 plays pattern 1.
    // Tests rely on this, for example when they expect the pattern reading to equal the order.
    format::ModuleSpec spec = tone_spec(16, {0, 1});
    spec.channels = channels;
    for (uint8_t p = 0; p < 2; ++p) {
        // Row 0 of channel 1, so the sync event does not share a cell with the tone on channel 0.
        // Pattern 0 gets the value 1 and pattern 1 the value 2, which lets a sync reading tell the
        // patterns apart.
        format::Event& sync = spec.patterns[p].at(0, 1);
        sync.effect = 0x1C;
        sync.param = uint8_t(p + 1);
    }
    return format::build_module(spec);
}

Player open_bytes(const std::vector<uint8_t>& bytes) { return Player::open(std::span<const uint8_t>(bytes)); }

// Renders until the end in chunks of the given size (0: all at once).
Frames render_all(Player& player, size_t chunk, size_t at_most = 1u << 22) {
    Frames all;
    if (chunk == 0) {
        // With the default limit this reserves 4194304 frames, about 95 s at 44.1 kHz. The second
        // resize then cuts the buffer to what the single call delivered.
        all.resize(2 * at_most);
        all.resize(2 * player.render(std::span<int16_t>(all)));
        return all;
    }
    Frames buffer(2 * chunk);
    while (all.size() < 2 * at_most) {
        // The last request shrinks so that the total meets at_most exactly. With a limit of 132300
        // frames and chunks of 1024, 129 full chunks give 132096 frames and the last call asks for
        // 204.
        const size_t want = std::min(chunk, at_most - all.size() / 2);
        const size_t got = player.render(std::span<int16_t>(buffer.data(), 2 * want));
        all.insert(all.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(2 * got));
        // Only a count of zero is taken as the end. A short chunk is kept and the loop asks again.
        if (got == 0) break;
    }
    return all;
}

// Turns the float samples of a WAV file back into 16-bit values so they can be compared exactly
// with a render: 0.5 becomes 16384 and -1.0 becomes -32768. A sample of 1.0 would give 32768,
// which int16_t cannot hold.
Frames wav_frames(const std::string& path) {
    const AudioFile audio = read_audio(path);
    Frames frames;
    for (float s : audio.samples) frames.push_back(int16_t(std::lround(s * 32768.0f)));
    return frames;
}

class ApiTest : public CommandTest {};

TEST_F(ApiTest, BadSongsAndBadArgumentsGiveACodeAndTheLocatedMessage) {
    std::vector<uint8_t> damaged = two_pattern_song();
    damaged.resize(damaged.size() - 40);  // the sample block cut short
    std::vector<uint8_t> cut_xm = tiny_xm();
    cut_xm.resize(cut_xm.size() / 2);
    const std::vector<uint8_t> noise(300, 0x5A);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        vek_status status;
        const char* in_message;
    } cases[] = {
        {"damaged VEK", damaged, VEK_ERROR_DAMAGED, "sample"},
        {"cut XM", cut_xm, VEK_ERROR_DAMAGED, "offset"},
        {"neither", noise, VEK_ERROR_FORMAT, "neither a VEK song"},
        {"empty", {}, VEK_ERROR_FORMAT, "neither a VEK song"},
    };
    for (const auto& c : cases) {
        // Starts as a non-null pointer that is not dereferenced, so the null expected below proves
        // that the failed open wrote the handle.
        vek_player* player = reinterpret_cast<vek_player*>(1);
        char message[256] = "unchanged";
        // The empty case passes a size of 0 and expects a format error. A null pointer with a size
        // of 10, further down, expects an argument error instead.
        EXPECT_EQ(vek_open_memory(c.bytes.data(), c.bytes.size(), nullptr, &player, message, sizeof message), c.status)
            << c.name;
        EXPECT_EQ(player, nullptr) << c.name;
        EXPECT_NE(std::string(message).find(c.in_message), std::string::npos) << c.name << ": " << message;
    }
    // A file: its name leads the message; a short buffer gets it cut.
    const std::string path = write_file("cut.xm", cut_xm);
    vek_player* player = nullptr;
    // Room for 11 characters and the terminator, which is why the expected text is the first 11
    // characters of the path. Without termination, building the std::string would read past the
    // array.
    char small[12];
    EXPECT_EQ(vek_open_path(path.c_str(), nullptr, &player, small, sizeof small), VEK_ERROR_DAMAGED);
    EXPECT_EQ(std::string(small), path.substr(0, 11));
    // The local string hides the fixture's path(), so the call needs this->. A null message buffer
    // of size 0 is accepted, and the result is still the file error.
    EXPECT_EQ(vek_open_path(this->path("missing.vek").c_str(), nullptr, &player, nullptr, 0), VEK_ERROR_FILE);
    // The C++ wrapper reports the same failure as an exception carrying the status and a message
    // that contains the path.
    try {
        Player::open_file(path);
        ADD_FAILURE() << "no exception";
    } catch (const Error& e) {
        EXPECT_EQ(e.status(), VEK_ERROR_DAMAGED);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }

    // Null handles and pointers, values out of range: a code, never a crash.
    vek_open_options options;
    // Fills in all the options first, so that the card memory size is the one value that differs
    // from the defaults and the one that can cause the refusal.
    vek_open_options_init(&options);
    options.card_memory_kb = 300;
    const std::vector<uint8_t> song = two_pattern_song();
    EXPECT_EQ(vek_open_memory(song.data(), song.size(), &options, &player, nullptr, 0), VEK_ERROR_ARGUMENT);
    EXPECT_EQ(vek_open_memory(nullptr, 10, nullptr, &player, nullptr, 0), VEK_ERROR_ARGUMENT);
    EXPECT_EQ(vek_open_memory(song.data(), song.size(), nullptr, nullptr, nullptr, 0), VEK_ERROR_ARGUMENT);
    EXPECT_EQ(vek_open_path(nullptr, nullptr, &player, nullptr, 0), VEK_ERROR_ARGUMENT);
    // Starts at 7 so that the zero expected below shows the count is written even when the handle
    // is null.
    size_t got = 7;
    int16_t frames[4];
    EXPECT_EQ(vek_render_s16(nullptr, frames, 2, &got), VEK_ERROR_ARGUMENT);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(vek_seek(nullptr, 1.0), VEK_ERROR_ARGUMENT);
    EXPECT_EQ(vek_get_info(nullptr, nullptr), VEK_ERROR_ARGUMENT);
    EXPECT_EQ(vek_get_readings(nullptr, nullptr), VEK_ERROR_ARGUMENT);
    EXPECT_STREQ(vek_error_message(nullptr), "");
    EXPECT_STREQ(vek_instrument_name(nullptr, 1), "");
    EXPECT_EQ(vek_approximation(nullptr, 0, nullptr), nullptr);
    vek_close(nullptr);

    // An assertion rather than an expectation, because the calls below need an open player.
    ASSERT_EQ(vek_open_memory(song.data(), song.size(), nullptr, &player, nullptr, 0), VEK_OK);
    EXPECT_STREQ(vek_error_message(player), "");
    // Zeroed, so its size field is 0. The table below expects vek_get_info to refuse such a
    // struct.
    vek_info unsized{};
    // The calls run while this table is being initialised, in the order written; the loop
    // afterwards only compares the stored codes. Order 2 is the first one past the end, as the
    // song has orders 0 and 1.
    const struct {
        const char* name;
        vek_status status;
    } calls[] = {
        {"render without a buffer", vek_render_s16(player, nullptr, 10, &got)},
        {"render without a count", vek_render_f32(player, nullptr, 0, nullptr)},
        {"rate 7999", vek_set_output_rate(player, 7999)},
        {"rate 192001", vek_set_output_rate(player, 192001)},
        {"volume 65", vek_set_master_volume(player, 65)},
        {"fade -1", vek_set_end_fade(player, -1.0)},
        {"fade NaN", vek_fade_out(player, std::nan(""))},
        {"start order 2", vek_set_start_order(player, 2)},
        {"seek -1", vek_seek(player, -1.0)},
        {"seek NaN", vek_seek(player, std::nan(""))},
        {"info without size", vek_get_info(player, &unsized)},
    };
    for (const auto& c : calls) EXPECT_EQ(c.status, VEK_ERROR_ARGUMENT) << c.name;
    // The refused calls leave a message on the handle, where a freshly opened player had an empty
    // one.
    EXPECT_STRNE(vek_error_message(player), "");
    // The refused calls must leave the player usable: it still delivers both requested stereo
    // frames, which fill the four values of the array.
    EXPECT_EQ(vek_render_s16(player, frames, 2, &got), VEK_OK);
    EXPECT_EQ(got, 2u);
    vek_close(player);
}

TEST_F(ApiTest, RenderEqualsVekRenderAndDoesNotDependOnChunkSizes) {
    const std::vector<uint8_t> song = two_pattern_song();
    const std::string file = write_file("song.vek", song);
    ASSERT_EQ(run_vek({"render", file, "-o", path("song.wav")}).status, kExitSuccess);
    const Frames expected = wav_frames(path("song.wav"));
    // Guards against comparing two nearly empty renders. The song has 32 rows of 2646 frames,
    // 84672 in all, well above the 40000 required.
    ASSERT_GT(expected.size(), 2u * 40000);

    for (size_t chunk : {size_t(0), size_t(1), size_t(7), size_t(4096)}) {
        // A new player for each size, since rendering moves the position and a used one would
        // already be at its end.
        Player player = open_bytes(song);
        EXPECT_EQ(render_all(player, chunk), expected) << "chunks of " << chunk;
        EXPECT_EQ(player.readings().ended, 1);
        int16_t more[2];
        // Rendering past the end is allowed and gives zero frames.
        EXPECT_EQ(player.render(std::span<int16_t>(more)), 0u);
    }
    // Floats are the same frames before the rounding to 16 bits.
    Player player = open_bytes(song);
    // The 64 spare values let a float render that is too long show up as a different size, instead
    // of being cut off at the length of the buffer.
    std::vector<float> floats(expected.size() + 64);
    floats.resize(2 * player.render(std::span<float>(floats)));
    ASSERT_EQ(floats.size(), expected.size());
    // An odd step visits left and right samples in turn. The clamp is needed because a float may
    // lie beyond the 16-bit range: 1.0 scales to 32768 and is compared as 32767.
    for (size_t i = 0; i < floats.size(); i += 997)
        EXPECT_EQ(std::clamp(std::lround(floats[i] * 32768.0f), -32768L, 32767L), expected[i]) << i;
}

TEST_F(ApiTest, NativeRateIsTheCardsOwnAsAFraction) {
    // 14 voices at the least: a whole 44100 Hz, the same frames as the file.
    const std::string file = write_file("song.vek", two_pattern_song());
    ASSERT_EQ(run_vek({"render", file, "-o", path("native.wav"), "--rate", "native"}).status, kExitSuccess);
    Player player = Player::open_file(file);
    player.set_output_rate(VEK_RATE_NATIVE);
    // 617400 / 14 is exactly 44100. The rate is kept as a fraction because other voice counts need
    // not divide evenly, as 617400 / 32 = 19293.75 below shows.
    EXPECT_EQ(player.output_rate().numerator, 617400u);
    EXPECT_EQ(player.output_rate().denominator, 14u);
    EXPECT_EQ(render_all(player, 1000), wav_frames(path("native.wav")));

    // 32 voices: 19293.75 Hz, which no file can hold.
    Player wide = open_bytes(two_pattern_song(32));
    wide.set_output_rate(VEK_RATE_NATIVE);
    EXPECT_EQ(wide.output_rate().denominator, 32u);
    const size_t frames = render_all(wide, 4096).size() / 2;
    // Frames divided by the exact rate must give the length of a pass in seconds. This render has
    // no file to be compared with, so its duration is checked instead.
    EXPECT_NEAR(double(frames) / wide.output_rate().hz(), wide.info().pass_seconds, 0.05);
}

TEST_F(ApiTest, TwoPlayersOnTwoThreadsEqualOneAfterTheOther) {
    const std::vector<uint8_t> a = two_pattern_song(), b = format::demo_song();
    // Three seconds, 132300 frames. The two-pattern song ends before that, after about 1.9 s,
    // while the demo song is cut off at the limit.
    constexpr size_t kFrames = 3 * 44100;
    const auto render = [&](const std::vector<uint8_t>& song) {
        Player player = open_bytes(song);
        return render_all(player, 1024, kFrames);
    };
    const Frames alone_a = render(a), alone_b = render(b);
    Frames threaded_a, threaded_b;
    // Opened here, rendered there: a player may move to another thread.
    Player moved = open_bytes(b);
    std::thread ta([&] { threaded_a = render(a); });
    // Chunks of 333 against 1024 for the lone render, so the comparison also relies on frames not
    // depending on chunk size. The main thread leaves the moved player and both result vectors
    // alone until the joins.
    std::thread tb([&] { threaded_b = render_all(moved, 333, kFrames); });
    ta.join();
    tb.join();
    EXPECT_EQ(threaded_a, alone_a);
    EXPECT_EQ(threaded_b, alone_b);
}

// The chain on a thread of the player's own: the same frames and, after
// every call, the same readings as on the caller's thread alone, also where
// the thread comes and goes in the middle of the song, at the card's own
// rate, and after a seek.
TEST_F(ApiTest, TwoRenderThreadsGiveTheSameFramesAndReadings) {
    const std::vector<uint8_t> song = format::demo_song();
    constexpr size_t kChunk = 3000;
    struct Heard {
        Frames frames;
        std::vector<uint32_t> readings;  // position, sync and channel levels after each call
    };
    const auto play = [&](uint32_t rate, const std::vector<uint32_t>& threads_per_call, double seek) {
        Player player = open_bytes(song);
        player.set_output_rate(rate);
        // A seek of 0 is skipped, so those runs cover a player that has not been moved at all.
        if (seek > 0) player.seek(seek);
        Heard heard;
        Frames buffer(2 * kChunk);
        // Stops once 8 s at 44.1 kHz are collected: 352800 frames, reached on the 118th call of
        // 3000 frames. The call number also picks the thread count, so a list of several counts
        // changes it between calls and starts over after its last entry.
        for (size_t call = 0; heard.frames.size() < 2u * 8 * 44100; ++call) {
            player.set_render_threads(threads_per_call[call % threads_per_call.size()]);
            const size_t got = player.render(std::span<int16_t>(buffer));
            if (got == 0) break;
            heard.frames.insert(heard.frames.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(2 * got));
            const vek_readings r = player.readings();
            // Flattens each call's readings into one vector, so a single comparison covers them
            // all. With the demo song's 8 channels a call adds 4 + 8 = 12 values.
            heard.readings.insert(heard.readings.end(), {r.order, r.row, r.tick, r.sync});
            for (uint32_t c = 0; c < r.channels; ++c) heard.readings.push_back(r.channel[c].level);
        }
        return heard;
    };
    for (const uint32_t rate : {44100u, uint32_t(VEK_RATE_NATIVE)}) {
        for (const double seek : {0.0, 2.5}) {
            SCOPED_TRACE("rate " + std::to_string(rate) + ", seek " + std::to_string(seek));
            const Heard alone = play(rate, {1}, seek);
            ASSERT_GT(alone.frames.size(), 2u * 44100);
            for (const std::vector<uint32_t>& threads : {std::vector<uint32_t>{2}, {2, 2, 2, 1, 1, 3}}) {
                const Heard threaded = play(rate, threads, seek);
                EXPECT_EQ(threaded.frames, alone.frames);
                EXPECT_EQ(threaded.readings, alone.readings);
            }
        }
    }
    Player player = open_bytes(song);
    // Goes through the C function on the wrapper's handle to get the status code itself. Zero
    // threads is refused.
    EXPECT_EQ(vek_set_render_threads(player.handle(), 0), VEK_ERROR_ARGUMENT);
}

TEST_F(ApiTest, SeekEqualsARenderFromTheStartWithTheTimeDropped) {
    const std::vector<uint8_t> song = format::demo_song();
    Player reference = open_bytes(song);
    // Twelve seconds are enough for the latest comparison, which seeks to 10 s and reads one more
    // second.
    const Frames whole = render_all(reference, 4096, 12 * 44100);
    for (double t : {0.75, 10.0, 3.2}) {  // forward, further, then back
        // Each time gets a fresh player, so these seeks all start from the beginning of the song.
        // Moving one player back and forth is covered by the second loop.
        Player player = open_bytes(song);
        player.seek(t);
        // Rounded rather than truncated, since a product that falls just below a whole number
        // would otherwise lose a frame. For 0.75 s this is 33075 frames, so the comparison starts
        // at value 66150 of the interleaved reference.
        const size_t dropped = size_t(std::llround(t * 44100));
        // The position may be off by at most half a frame. The frame count reads 0 because it does
        // not include the time skipped by the seek.
        EXPECT_NEAR(player.readings().seconds, t, 0.5 / 44100) << t;
        EXPECT_EQ(player.readings().frames, 0u);
        Frames after(2 * 44100);
        after.resize(2 * player.render(std::span<int16_t>(after)));
        ASSERT_EQ(after.size(), 2u * 44100) << t;
        EXPECT_TRUE(std::equal(after.begin(), after.end(), whole.begin() + std::ptrdiff_t(2 * dropped))) << t;
    }
    // One player seeking back and forth gives the same as fresh ones.
    Player player = open_bytes(song);
    // The second visit to 5 s must match the same reference as the first, so nothing from the
    // rendering at 1 s may carry over.
    for (double t : {5.0, 1.0, 5.0}) {
        player.seek(t);
        Frames after(2 * 1000);
        player.render(std::span<int16_t>(after));
        const size_t dropped = size_t(std::llround(t * 44100));
        EXPECT_TRUE(std::equal(after.begin(), after.end(), whole.begin() + std::ptrdiff_t(2 * dropped))) << t;
    }
    // Past the end the song has ended.
    player.seek(3600);
    EXPECT_EQ(player.readings().ended, 1);
}

TEST_F(ApiTest, InfoOfTheDemoSong) {
    const format::ModuleSpec spec = format::demo_song_spec();
    Player player = open_bytes(format::demo_song());
    const vek_info info = player.info();
    EXPECT_EQ(info.format, VEK_FORMAT_VEK);
    EXPECT_STREQ(info.title, "Quiet Engine");
    EXPECT_EQ(info.channels, 8u);
    EXPECT_EQ(info.orders, 7u);
    EXPECT_EQ(info.patterns, 6u);
    EXPECT_EQ(info.instruments, uint32_t(spec.instruments.size()));
    EXPECT_EQ(info.samples, uint32_t(spec.sample_names.size()));
    EXPECT_EQ(info.linear, 1);
    EXPECT_EQ(info.approximations, 0u);
    EXPECT_GT(info.card_memory_used, 0u);
    EXPECT_EQ(info.card_memory_size, 1u << 20);
    EXPECT_TRUE(info.pass_complete);
    EXPECT_NEAR(info.pass_seconds, 54, 3);
    // Runs on across instruments and is not reset, because the spec keeps one flat list of sample
    // names while the player numbers samples from 0 within each instrument. If instrument 1 had
    // two samples, sample 0 of instrument 2 would be entry 2.
    uint32_t sample = 0;
    for (uint32_t i = 1; i <= info.instruments; ++i) {
        EXPECT_EQ(player.instrument_name(i), spec.instruments[i - 1].name);
        for (uint32_t s = 0; s < player.instrument_samples(i); ++s, ++sample)
            EXPECT_EQ(player.sample_name(i, s), spec.sample_names[sample]);
    }
    // Instrument numbers start at 1, so the count plus one is the first number out of range. It
    // gives an empty name, not an error.
    EXPECT_EQ(player.instrument_name(info.instruments + 1), "");
    // The pass has the length `vek render` gives the song.
    const std::string file = write_file("demo.vek", format::demo_song());
    ASSERT_EQ(run_vek({"render", file, "-o", path("demo.wav")}).status, kExitSuccess);
    EXPECT_NEAR(double(read_audio(path("demo.wav")).samples.size() / 2) / 44100, info.pass_seconds, 0.001);
}

TEST_F(ApiTest, InfoOfRealSongsIsTheXmFilesOwn) {
    // The test needs two real songs. With fewer it is skipped, giving the reason recorded by the
    // song lookup, and does not fail.
    if (vek::test::songs().files.size() < 2) GTEST_SKIP() << vek::test::songs().problem;
    for (size_t k = 0; k < 2; ++k) {
        const fs::path& file = vek::test::songs().files[k];
        SCOPED_TRACE(file.filename().string());
        const std::vector<uint8_t> bytes = read_bytes(file);
        const format::InfoResult described = format::describe_xm(bytes);
        ASSERT_TRUE(described.info) << described.error;
        const format::ModuleInfo& xm = *described.info;
        // Header values are checked against describe_xm, while memory use, instrument count and
        // approximations are checked against a conversion made here from the same bytes.
        const format::ConversionResult converted = format::convert_xm(bytes);

        Player player = Player::open_file(file.string());
        const vek_info info = player.info();
        EXPECT_EQ(info.format, VEK_FORMAT_XM);
        EXPECT_EQ(info.title, xm.song_name);
        EXPECT_EQ(info.channels, xm.channels);
        EXPECT_EQ(info.orders, xm.song_length);
        EXPECT_EQ(info.linear, xm.linear ? 1 : 0);
        EXPECT_EQ(info.initial_speed, xm.speed);
        EXPECT_EQ(info.initial_tempo, xm.tempo);
        EXPECT_EQ(info.card_memory_used, converted.summary.card_bytes_used);
        EXPECT_GT(info.pass_seconds, 5.0);
        ASSERT_EQ(info.instruments, converted.summary.instruments);
        // The converted song and the XM description may list different numbers of instruments, so
        // only those present in both are compared. Names are compared with the first 22 characters
        // of the XM name.
        for (uint32_t i = 1; i <= std::min<uint32_t>(info.instruments, uint32_t(xm.instruments.size())); ++i)
            EXPECT_EQ(player.instrument_name(i), xm.instruments[i - 1].name.substr(0, 22)) << i;
        const std::vector<Approximation> list = player.approximations();
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same counter.
        ASSERT_EQ(list.size(), converted.approximations.size());
        for (size_t a = 0; a < list.size(); ++a) {
            EXPECT_EQ(list[a].what, converted.approximations[a].what);
            EXPECT_EQ(list[a].count, converted.approximations[a].count);
        }
    }
}

TEST_F(ApiTest, ReadingsFollowTheFramesHandedOut) {
    Player player = open_bytes(two_pattern_song());
    // Taken before any render: a player just opened already reports its starting position and
    // channel count.
    vek_readings r = player.readings();
    EXPECT_EQ(r.order, 0u);
    EXPECT_EQ(r.row, 0u);
    EXPECT_EQ(r.channels, 4u);
    EXPECT_EQ(r.ended, 0);

    // A row lasts 3 ticks of 23868 counts: 2646 frames at 44.1 kHz.
    uint32_t last_position = 0, rows_seen = 0;
    // A sixth of a row (2646 / 441), so each row is seen by several readings and none can be
    // stepped over.
    Frames buffer(2 * 441);
    bool sounded = false;
    std::vector<uint32_t> syncs;
    while (player.render(std::span<int16_t>(buffer)) > 0) {
        r = player.readings();
        // Rows counted through the whole song: order 1, row 3 is 19. The value may not go
        // backwards.
        const uint32_t position = r.order * 16 + r.row;
        EXPECT_GE(position, last_position);
        // Keeps the readings from running ahead of the frames handed out. After 2646 frames the
        // quotient is 1, so the position may be at most 2.
        EXPECT_LE(position, uint32_t(r.seconds * 44100 / 2646) + 1) << r.seconds;
        if (position != last_position) ++rows_seen;
        last_position = position;
        // Stores a value only when it changes, which reduces the many readings per pattern to the
        // sequence 1, 2.
        if (syncs.empty() || syncs.back() != r.sync) syncs.push_back(r.sync);
        EXPECT_EQ(r.pattern, r.order);
        EXPECT_EQ(r.pattern_rows, 16u);
        EXPECT_EQ(r.speed, 3u);
        EXPECT_EQ(r.tempo, 125u);
        EXPECT_EQ(r.channel[0].note, 49u);
        EXPECT_EQ(r.channel[0].instrument, 1u);
        // The level need not be above zero at every reading, so one audible reading is enough.
        // Channel 1 carries only the sync event and must stay at zero throughout.
        sounded = sounded || r.channel[0].level > 0;
        EXPECT_EQ(r.channel[1].level, 0u);
    }
    // Counts changes of row, not rows: going through 32 rows makes 31 changes, as the starting row
    // is not counted.
    EXPECT_EQ(rows_seen, 31u);
    EXPECT_EQ(syncs, (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(sounded);
    r = player.readings();
    EXPECT_EQ(r.ended, 1);
    EXPECT_EQ(r.passes, 1u);
    EXPECT_NEAR(r.seconds, double(r.frames) / 44100, 1e-9);
}

TEST_F(ApiTest, ControlsShapeTheRender) {
    const std::vector<uint8_t> song = two_pattern_song();
    const std::string file = write_file("song.vek", song);
    // Each call writes the same c.wav, so --force is needed from the second one on. The frames are
    // read back before the next call replaces the file.
    const auto frames_of = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = {"render", file, "-o", path("c.wav"), "--force"};
        all.insert(all.end(), args.begin(), args.end());
        EXPECT_EQ(run_vek(all).status, kExitSuccess);
        return wav_frames(path("c.wav"));
    };
    {  // Passes, end fade, volume and start order as `vek render` has them.
        Player player = open_bytes(song);
        player.set_passes(2);
        player.set_end_fade(0.5);
        player.set_master_volume(40);
        EXPECT_EQ(render_all(player, 5000),
                  frames_of({"--loops", "2", "--fade", "0.5", "--volume", "40"}));
        // The player has already played to its end. Setting the start order moves it to order 1
        // and makes it playable again, with passes, fade and volume kept, as the repeated options
        // in the expected render show.
        player.set_start_order(1);
        EXPECT_EQ(player.readings().order, 1u);
        EXPECT_EQ(render_all(player, 5000), frames_of({"--loops", "2", "--fade", "0.5", "--volume", "40", "--start-order", "1"}));
    }
    {  // For ever: well past three passes, still going; a fade then ends it.
        Player player = open_bytes(song);
        player.set_passes(0);
        const double pass = player.info().pass_seconds;
        // The render must fill the whole limit of three and a half passes, so the player cannot
        // have ended by itself. Half a pass beyond the third leaves the pass counter at 3 or more.
        EXPECT_EQ(render_all(player, 44100, size_t(3.5 * pass * 44100)).size(), 2 * size_t(3.5 * pass * 44100));
        EXPECT_EQ(player.readings().ended, 0);
        EXPECT_GE(player.readings().passes, 3u);
        player.fade_out(0.25);
        // The fade starts where the last render stopped, so what is left is the fade itself: about
        // 11025 frames for 0.25 s, after which the song counts as ended.
        const size_t tail = render_all(player, 1000).size() / 2;
        EXPECT_NEAR(double(tail) / 44100, 0.25, 0.05);
        EXPECT_EQ(player.readings().ended, 1);
    }
    {  // Another rate goes on from the same time.
        Player player = open_bytes(song);
        // Half a second at 44.1 kHz. At 48 kHz the same time is 24000 frames, which is what gets
        // dropped from the fresh render below.
        Frames first(2 * 22050);
        player.render(std::span<int16_t>(first));
        player.set_output_rate(48000);
        EXPECT_EQ(player.output_rate().numerator, 48000u);
        EXPECT_NEAR(player.readings().seconds, 0.5, 1e-4);
        Player fresh = open_bytes(song);
        fresh.set_output_rate(48000);
        const Frames whole = render_all(fresh, 4096);
        const Frames rest = render_all(player, 4096);
        // Checked before the comparison, since equal lengths keep std::equal from reading past the
        // end of the whole render.
        ASSERT_EQ(rest.size(), whole.size() - 2 * 24000);
        EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + 2 * 24000));
    }
}

TEST(ApiVersion, NamesTheLibraryAndTheApi) {
    EXPECT_EQ(vek_api_version(), uint32_t(VEK_API_VERSION));
    EXPECT_EQ(version(), std::string(vek_version_string()));
    // The number holds major, minor and patch, the lower two in 8 bits each: 0x010203 reads as
    // 1.2.3. The shift binds tighter than the mask, so v >> 8 & 0xFF is the middle byte.
    const uint32_t v = vek_version();
    EXPECT_EQ(std::to_string(v >> 16) + "." + std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF),
              version());
    EXPECT_STREQ(vek_status_text(VEK_ERROR_DAMAGED), "damaged song");
}

}  // namespace
}  // namespace vek::cli::test
