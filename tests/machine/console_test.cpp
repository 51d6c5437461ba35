// The console: capture with the screen it shows, and the host writer that
// redraws a line only when it changed, at a limited rate.
#include "machine_fixture.h"

namespace vek::machine::testing {
namespace {

TEST(ScreenTextTest, CarriageReturnOverwritesAndLineFeedKeepsTheColumn) {
    struct Case {
        const char* characters;
        const char* screen;
    };
    const Case cases[] = {
        {"vek player example\r\n\nloading file...\r\nuploading samples...",
         "vek player example\n\nloading file...\nuploading samples..."},
        {"\r0000 00 00 00\r0001 00 02 00\r0002 01 00 7F", "0002 01 00 7F"},
        {"abcdef\rXY", "XYcdef"},
        {"abc\ndef", "abc\n   def"},
        {"ab\bC", "aC"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        EXPECT_EQ(screen_text(c.characters), c.screen);
    }
}

TEST(ConsoleCaptureTest, KeepsEveryCharacter) {
    Machine m(scripted_config());
    ASSERT_TRUE(m.console().capturing());
    m.dos().print_string("\r0001 00 00 00");
    m.dos().print_string("\r0002 00 00 00");
    EXPECT_EQ(m.console().captured(), "\r0001 00 00 00\r0002 00 00 00");
    EXPECT_EQ(m.console().screen(), "0002 00 00 00");
}

// A writer whose output is kept and whose wall clock the test moves.
struct WriterRig {
    explicit WriterRig(bool terminal)
        : writer([this](std::string_view s) { out += s; }, terminal, [this] { return clock; },
                 [this](bool visible) { cursor_notes.push_back(visible); }) {}
    void print(std::string_view s) {
        for (char c : s) writer.put(c);
    }
    std::string take() { return std::exchange(out, {}); }

    std::string out;
    int64_t clock = 1000;
    std::vector<bool> cursor_notes;
    LineWriter writer;
};

TEST(LineWriterTest, StatusLinePrintedWithoutPauseIsRedrawnOnlyWhenItChanges) {
    WriterRig rig(/*terminal=*/true);
    rig.print("playing module...\r\n");
    EXPECT_EQ(rig.take(), "playing module...\n");
    for (int i = 0; i < 1000; ++i) rig.print("\r0000 00 00 00");
    EXPECT_EQ(rig.take(), "0000 00 00 00");  // drawn once, at the end of the empty line

    rig.clock += LineWriter::kRedrawInterval;
    for (int i = 0; i < 1000; ++i) rig.print("\r0000 00 01 00");
    EXPECT_EQ(rig.take(), "\r0000 00 01 00");  // one redraw

    // Changes within the interval are held back; the latest is drawn when the
    // interval is over or the line ends.
    rig.clock += 1;
    rig.print("\r0000 00 02 00");
    rig.print("\r0000 00 03 00");
    EXPECT_EQ(rig.take(), "");
    rig.clock += LineWriter::kRedrawInterval;
    rig.print("\r0000 00 03 00");
    EXPECT_EQ(rig.take(), "\r0000 00 03 00");
    rig.clock += 1;
    rig.print("\r0000 00 04 00\r\n");
    EXPECT_EQ(rig.take(), "\r0000 00 04 00\n");
}

TEST(LineWriterTest, TextAddedAtTheEndGoesOutAtOnce) {
    WriterRig rig(/*terminal=*/true);
    rig.print("loading file...");
    EXPECT_EQ(rig.take(), "loading file...");
    rig.print("\r\nuploading");
    EXPECT_EQ(rig.take(), "\nuploading");
}

TEST(LineWriterTest, OverwrittenLineIsRedrawnWhenComplete) {
    for (bool terminal : {true, false}) {
        WriterRig rig(terminal);
        rig.print("abcdef");
        rig.take();
        rig.clock += LineWriter::kRedrawInterval;
        rig.print("\rXY");
        rig.print("\b\b\b");  // nothing past the start
        rig.writer.flush();
        // The program's line is "XYcdef" (CR does not erase), and no torn
        // line was drawn on the way.
        EXPECT_EQ(rig.take(), "\rXYcdef");
    }
}

TEST(LineWriterTest, CursorEscapesOnlyOnATerminal) {
    WriterRig terminal(true), file(false);
    for (WriterRig* rig : {&terminal, &file}) {
        rig->writer.set_cursor_visible(false);
        rig->writer.set_cursor_visible(true);
    }
    EXPECT_EQ(terminal.take(), "\x1b[?25l\x1b[?25h");
    EXPECT_EQ(terminal.cursor_notes, (std::vector<bool>{false, true}));
    EXPECT_EQ(file.take(), "");
    EXPECT_TRUE(file.cursor_notes.empty());
}

}  // namespace
}  // namespace vek::machine::testing
