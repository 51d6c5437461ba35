// Golden traces: `vek dump` tables of small built songs, every tick and every
// channel, kept as text in tests/golden. A change to what the engine computes
// shows as the first line that moved: which tick, which channel, which field.
// VEK_UPDATE_GOLDEN=1 writes the traces anew (review the diff before
// committing it).
#include <cstdlib>
#include <sstream>

#include "cli_fixture.h"
#include "engine/vek_vocabulary.h"

namespace vek::cli::test {
namespace {

using format::Event;
using format::ModuleSpec;
namespace v = engine;

// Builds small songs in memory, dumps each one tick by tick with the command-line tool, and
// compares the table with a text kept in the source tree. The song functions share one pair of
// instruments and place their events cell by cell, so that each song exercises one family of
// effects. The table of cases ties a song to its name and to the number of ticks to dump; the name
// also picks the kept file, and the parameterised test runs once for each entry. Any edit to a
// song, an instrument or a tick count changes the dump, so the kept traces must then be written
// anew.
Event cell(uint8_t note, uint8_t instrument, uint8_t volume = 0, uint8_t effect = 0, uint8_t param = 0) {
    return Event{note, instrument, volume, effect, param, {}};
}

// Note and instrument stay 0, so the command works on whatever the channel is already playing. The
// volume comes last here but before the effect in cell(), so take care when turning one into the
// other.
Event fx(uint8_t effect, uint8_t param, uint8_t volume = 0) { return cell(0, 0, volume, effect, param); }

// A looping 64-point saw and a short 16-bit ping-pong square.
void add_instruments(ModuleSpec& spec) {
    // The cells refer to instruments by number, counted from 1 with 0 for none: the first one
    // added is the 1 in cell(49, 1) and the next is the 2 in cell(37, 2). Swapping the two blocks
    // would change every song.
    format::Instrument& lead = spec.add_instrument();
    lead.name = "saw";
    format::Sample saw;
    // Rises in steps of 4 from -128 to 63 * 4 - 128 = 124, which just fits a signed byte.
    for (int i = 0; i < 64; ++i) saw.data8.push_back(int8_t(i * 4 - 128));
    saw.loop = format::LoopType::Forward;
    saw.loop_end = 64;
    saw.padding = 4;
    saw.volume = 48;
    saw.panning = 96;
    lead.samples.push_back(saw);
    lead.volume_envelope.points = {{4, 64}, {8, 32}, {4, 48}, {0, 16}};
    // Sustain names the third point, {4, 48}, counting from 0. The last point is thus left for
    // after a key off, which pitch_song sends.
    lead.volume_envelope.sustain = 2;
    lead.panning_envelope.points = {{6, 16}, {6, 48}, {0, 32}};
    lead.panning_envelope.loop_start = 0;
    lead.panning_envelope.loop_end = 1;
    lead.fadeout = 0x800;
    lead.autovib_type = 1;
    lead.autovib_sweep = 4;
    lead.autovib_depth = 6;
    lead.autovib_rate = 20;

    format::Instrument& square = spec.add_instrument();
    square.name = "square";
    format::Sample sq;
    sq.sixteen_bit = true;
    for (int i = 0; i < 32; ++i) sq.data16.push_back(int16_t(i < 16 ? 12000 : -12000));
    sq.loop = format::LoopType::Bidirectional;
    // The loop lies inside the 32 points, with four left out at either end, so both turning points
    // fall within the sample data.
    sq.loop_start = 4;
    sq.loop_end = 28;
    sq.padding = 4;
    sq.relative_pitch = -3 * 256;
    square.samples.push_back(sq);
}

// Pitch effects: arpeggio, portamentos, tone portamento with glissando,
// vibrato with its waveforms, fine and extra fine slides, key off into the
// envelope's release.
ModuleSpec pitch_song(bool linear) {
    ModuleSpec spec;
    spec.channels = 3;
    spec.speed = 4;
    spec.linear = linear;
    // The same pattern is played in both pitch modes, giving two traces. Only the period mode gets
    // its own limits here; the linear song keeps the defaults of ModuleSpec.
    if (!linear) {
        spec.period_min = 1600;
        spec.period_max = 27392;
    }
    add_instruments(spec);
    format::Pattern& p = spec.add_pattern(16);
    p.at(0, 0) = cell(49, 1, 0, v::kEffectArpeggio, 0x37);
    p.at(1, 0) = fx(v::kEffectArpeggio, 0x4C);
    p.at(2, 0) = fx(v::kEffectVibrato, 0x46);
    p.at(3, 0) = fx(v::kEffectVibratoWaveform, 0x1);
    // Several commands come with parameter 0 after an earlier use with a value, as vibrato does
    // here and tone portamento in channel 1. That is where a tracker player goes back to the value
    // it remembers.
    p.at(4, 0) = fx(v::kEffectVibrato, 0x00);
    p.at(5, 0) = fx(v::kEffectPortaUp, 0x20);
    p.at(6, 0) = fx(v::kEffectPortaDown, 0x00);
    p.at(7, 0) = fx(v::kEffectFinePortaUp, 0x8);
    p.at(8, 0) = fx(v::kEffectExtraFinePorta, 0x24);
    // Six rows are left from here to the end of the pattern, 24 ticks at speed 4, for the release
    // and the fadeout to show in the trace.
    p.at(10, 0) = cell(v::kKeyOffNote, 0);
    p.at(0, 1) = cell(37, 2);
    // The cell has a note but no instrument: in a tone portamento the note is the pitch to slide
    // to, not a new start.
    p.at(2, 1) = cell(44, 0, 0, v::kEffectTonePortamento, 0x18);
    p.at(4, 1) = fx(v::kEffectGlissando, 0x1);
    p.at(5, 1) = fx(v::kEffectTonePortamento, 0x00);
    p.at(8, 1) = cell(25, 2, 0, v::kEffectTonePortaVolumeSlide, 0x02);
    p.at(9, 1) = fx(v::kEffectVibratoVolumeSlide, 0x20);
    // The largest parameter that a byte can hold, first up and then down, pushes the pitch far in
    // both directions.
    p.at(12, 1) = fx(v::kEffectPortaUp, 0xFF);
    p.at(14, 1) = fx(v::kEffectPortaDown, 0xFF);
    p.at(3, 2) = cell(61, 1, 0x50);
    p.at(6, 2) = fx(v::kEffectSampleOffset, 0x01);
    return spec;
}

// Volume and panning: slides and sets, global volume, tremolo, tremor, the
// volume column's commands, panning slides, multi retrigger.
ModuleSpec volume_song() {
    ModuleSpec spec;
    spec.channels = 3;
    spec.speed = 3;
    // 32 and 224 lie equally far from the middle, 128, while channel 0 keeps its default, so the
    // panning effects start from three different places.
    spec.initial_panning[1] = 32;
    spec.initial_panning[2] = 224;
    add_instruments(spec);
    format::Pattern& p = spec.add_pattern(16);
    p.at(0, 0) = cell(49, 1, 0x30, v::kEffectVolumeSlide, 0x04);
    p.at(1, 0) = fx(v::kEffectVolumeSlide, 0x30);
    p.at(2, 0) = fx(v::kEffectTremolo, 0x48);
    p.at(3, 0) = fx(v::kEffectTremoloWaveform, 0x2);
    p.at(4, 0) = fx(v::kEffectTremor, 0x21);
    p.at(6, 0) = fx(v::kEffectSetGlobalVolume, 0x20);
    p.at(7, 0) = fx(v::kEffectGlobalVolumeSlide, 0x20);
    p.at(8, 0) = fx(v::kEffectFineVolumeDown, 0x8);
    p.at(9, 0) = fx(v::kEffectFineVolumeUp, 0x4);
    p.at(10, 0) = fx(v::kEffectSetVolume, 0x50);
    p.at(0, 1) = cell(40, 2, 0x1C);
    p.at(1, 1) = fx(v::kEffectPanningSlide, 0x40);
    // From here on the volume column runs through its commands with high digits 6 to F, once each.
    // The first rows pair them with an ordinary effect, so the trace also fixes how the two
    // columns act together in one cell.
    p.at(2, 1) = fx(v::kEffectPanningSlide, 0x03, 0x62);
    p.at(3, 1) = fx(v::kEffectSetPanning, 0xF0, 0x73);
    p.at(4, 1) = fx(v::kEffectCoarsePanning, 0x3, 0x84);
    p.at(5, 1) = fx(v::kEffectMultiRetrigger, 0x92, 0x95);
    p.at(7, 1) = fx(v::kEffectMultiRetrigger, 0x00, 0xA3);
    // Effect 0 with parameter 0 does nothing, which leaves the volume column to act alone.
    p.at(8, 1) = fx(0, 0, 0xB5);
    p.at(9, 1) = fx(0, 0, 0xC4);
    p.at(10, 1) = fx(0, 0, 0xD2);
    p.at(11, 1) = fx(0, 0, 0xE5);
    p.at(12, 1) = cell(52, 0, 0xF3);
    p.at(0, 2) = cell(56, 1);
    // Channel 2 plays instrument 1, the one whose envelopes are filled in, so there is a position
    // to set.
    p.at(6, 2) = fx(v::kEffectSetEnvelopePosition, 0x05);
    p.at(9, 2) = fx(v::kEffectKeyOff, 0x01);
    return spec;
}

// Flow: speed and tempo, pattern loop, pattern delay, break and jump, note
// delay, cut and retrigger, the three sync commands; three orders over two
// patterns, so the song comes round to its restart.
ModuleSpec flow_song() {
    ModuleSpec spec;
    spec.channels = 2;
    spec.speed = 3;
    spec.orders = {0, 1, 0};
    // After the last order the song goes on at order 1, not 0, so the two cannot be confused in
    // the trace.
    spec.restart_order = 1;
    add_instruments(spec);
    format::Pattern& a = spec.add_pattern(8);
    a.at(0, 0) = cell(49, 1, 0, v::kEffectSyncS, 0x11);
    a.at(1, 0) = fx(v::kEffectPatternLoop, 0x0);
    a.at(2, 0) = cell(51, 1, 0, v::kEffectNoteDelay, 0x2);
    // Row 1 marks the start of the loop and this row sends the song back once, so rows 1 to 3 are
    // played twice, including the delayed note on row 2.
    a.at(3, 0) = fx(v::kEffectPatternLoop, 0x1);
    // One command serves both settings, by the tracker convention that small values set the speed
    // and values from 0x20 up the tempo: speed 2 here, tempo 160 on the next row.
    a.at(4, 0) = fx(v::kEffectSetSpeedTempo, 0x02);
    a.at(5, 0) = fx(v::kEffectSetSpeedTempo, 0xA0);
    a.at(6, 0) = fx(v::kEffectPatternBreak, 0x02);
    a.at(0, 1) = cell(37, 2, 0, v::kEffectRetrigger, 0x2);
    a.at(2, 1) = fx(v::kEffectNoteCut, 0x1);
    a.at(4, 1) = fx(v::kEffectPatternDelay, 0x1);
    a.at(5, 1) = fx(v::kEffectSyncW, 0x22);
    format::Pattern& b = spec.add_pattern(6);
    b.at(0, 0) = cell(44, 2, 0, v::kEffectSyncEF, 0x3);
    b.at(2, 0) = fx(v::kEffectSetSpeedTempo, 0x50);
    // The jump and the break in the other channel fall on the same row, so the engine has to join
    // them: the one gives the order, the other the row to enter at.
    b.at(3, 0) = fx(v::kEffectPositionJump, 0x02);
    b.at(3, 1) = fx(v::kEffectPatternBreak, 0x04);
    return spec;
}

// The name serves as song file, golden file and test name, so it may hold only letters, digits and
// underscores, and renaming a case means renaming its kept trace. The ticks are text because they
// go straight onto the command line.
struct GoldenCase {
    const char* name;
    ModuleSpec (*song)();
    const char* ticks;
};

// The tick counts of the first three go past one pass of the pattern: 16 rows at speed 4 are 64
// ticks out of 72, and 16 at speed 3 are 48 out of 54. The lambdas are there only to supply
// pitch_song's argument; without captures they convert to plain function pointers.
const GoldenCase kCases[] = {
    {"pitch_linear", [] { return pitch_song(true); }, "72"},
    {"pitch_periods", [] { return pitch_song(false); }, "72"},
    {"volume_panning", volume_song, "54"},
    {"flow", flow_song, "90"},
};

class GoldenTrace : public CommandTest, public ::testing::WithParamInterface<GoldenCase> {};

// The first line where two texts differ, 1-based; 0 when they are equal.
size_t first_difference(const std::string& a, const std::string& b, std::string& line_a, std::string& line_b) {
    std::istringstream sa(a), sb(b);
    for (size_t n = 1;; ++n) {
        // Both streams are read on every round, even when one has ended, so they stay on the same
        // line number.
        const bool more_a = bool(std::getline(sa, line_a)), more_b = bool(std::getline(sb, line_b));
        if (!more_a) line_a = "(end)";
        if (!more_b) line_b = "(end)";
        if (!more_a && !more_b) return 0;
        // An ended text differs from one that goes on, whatever the line says: "a\nb" against "a"
        // gives 2, with "b" and "(end)" to show. A missing newline at the very end does not count
        // as a difference.
        if (!more_a || !more_b || line_a != line_b) return n;
    }
}

TEST_P(GoldenTrace, DumpTableMatchesTheKeptTrace) {
    const GoldenCase& c = GetParam();
    const std::string song = write_file(std::string(c.name) + ".vek", format::build_module(c.song()));
    const Result r = run_vek({"dump", song, "--ticks", c.ticks});
    // Stops before the update branch below, so a dump that failed can never replace a kept trace.
    ASSERT_EQ(r.status, 0) << r.err;

    const fs::path golden = fs::path(VEK_SOURCE_DIR) / "tests" / "golden" / (std::string(c.name) + ".txt");
    // Being set is enough, whatever the value, even 0.
    if (std::getenv("VEK_UPDATE_GOLDEN")) {
        // Binary mode keeps the line ends as the tool printed them. The temporary stream is closed
        // at the end of this statement.
        std::ofstream(golden, std::ios::binary) << r.out;
        // The test ends as skipped, not passed, since nothing was compared in this run.
        GTEST_SKIP() << "wrote " << golden;
    }
    const std::vector<uint8_t> kept = read_bytes(golden);
    ASSERT_FALSE(kept.empty()) << golden << " is missing (VEK_UPDATE_GOLDEN=1 writes it)";
    std::string expected_line, actual_line;
    const size_t line = first_difference(std::string(kept.begin(), kept.end()), r.out, expected_line, actual_line);
    EXPECT_EQ(line, 0u) << golden.filename() << " line " << line << "\n  kept: " << expected_line
                        << "\n   now: " << actual_line;
}

INSTANTIATE_TEST_SUITE_P(Songs, GoldenTrace, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::cli::test
