// The parts of `vek play` that need no sound: the song list from files,
// folders and playlists, the keys from terminal bytes, and the screen's
// lines at any terminal size.
#include "cli/play_keys.h"
#include "cli/play_screen.h"
#include "cli/playlist.h"
#include "cli_fixture.h"

namespace vek::cli::test {
namespace {

// Checks three parts in turn: songs_of_arguments, read_m3u and shuffle_songs build the song list,
// KeyDecoder turns terminal bytes into key presses, and screen_lines turns a ScreenModel into
// lines that ScreenWriter puts on the terminal. The playlist tests work on real files under the
// fixture's folder, the others on values in memory. The decoder and the writer keep state between
// calls, so a test of each calls one object twice. busy_song supplies the model that the screen
// tests then alter.
class PlaylistTest : public CommandTest {};

TEST_F(PlaylistTest, FoldersGiveTheirSongFilesByContentSorted) {
    const std::vector<uint8_t> vek = format::build_module(tone_spec(4, {0}));
    fs::create_directories(dir_ / "album" / "disc2");
    write_file("album/b.vek", vek);
    write_file("album/a-named-wrongly.txt", vek);  // a song whatever its name
    write_file("album/disc2/c.xm", tiny_xm());
    write_file("album/notes.txt", {'h', 'i'});
    write_file("album/cover.xm", {'n', 'o', 't', ' ', 'x', 'm'});
    fs::create_directories(dir_ / "empty");
    const std::string single = write_file("single.vek", vek);

    std::ostringstream err;
    // Arguments keep their order, while the songs inside a folder are sorted by path, subfolders
    // included. A folder without songs only adds a message to err; a path that does not exist
    // throws.
    const std::vector<std::string> songs = songs_of_arguments({single, path("album"), path("empty")}, err);
    EXPECT_EQ(songs, (std::vector<std::string>{single, path("album/a-named-wrongly.txt"), path("album/b.vek"),
                                                path("album/disc2/c.xm")}));
    EXPECT_NE(err.str().find(path("empty") + ": no VEK or XM songs"), std::string::npos) << err.str();
    EXPECT_THROW(songs_of_arguments({path("missing")}, err), Failure);
}

TEST_F(PlaylistTest, M3uEntriesAreTakenFromThePlaylistsFolder) {
    fs::create_directories(dir_ / "lists");
    const std::string m3u = (dir_ / "lists" / "set.m3u").string();
    // The temporary stream closes at the end of this statement, so the text is written out before
    // read_m3u opens the file. It mixes CRLF and LF endings, # lines, a blank line and leading
    // spaces. The listed songs are not created: entries come back without a check, and ../ stays
    // in the joined path.
    std::ofstream(m3u) << "#EXTM3U\r\n#EXTINF:123,Title\r\nfirst.xm\r\n\r\n  /abs/second.vek\n../up/third.xm\n";
    EXPECT_EQ(read_m3u(m3u), (std::vector<std::string>{path("lists/first.xm"), "/abs/second.vek",
                                                        path("lists/../up/third.xm")}));
    EXPECT_THROW(read_m3u(path("none.m3u")), Failure);
}

TEST(PlaylistShuffle, TheSameSeedGivesTheSameOrderOfTheSameSongs) {
    std::vector<std::string> songs;
    for (int i = 0; i < 20; ++i) songs.push_back("s" + std::to_string(i));
    std::vector<std::string> a = songs, b = songs;
    shuffle_songs(a, 7);
    shuffle_songs(b, 7);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, songs);
    // Sorted as text, s10 comes before s2, so the original list has to be sorted too. Equality
    // then shows that no song was lost or doubled.
    std::sort(a.begin(), a.end());
    std::sort(songs.begin(), songs.end());
    EXPECT_EQ(a, songs);
}

// Takes the decoder by reference, so a sequence begun in one call can be finished in the next.
std::vector<KeyPress> keys_of(KeyDecoder& d, std::string_view bytes) {
    return d.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(PlayKeys, BytesBecomeTheCommandsAndOtherKeysDoNothing) {
    // A digit's press carries a zero-based channel within the group: 1 gives 0, 9 gives 8, and 0
    // stands for the tenth channel, 9.
    const struct {
        std::string_view bytes;
        std::vector<KeyPress> keys;
    } cases[] = {
        {" ", {{PlayKey::PauseResume}}},
        {"\x1b[C\x1b[D", {{PlayKey::SeekForward}, {PlayKey::SeekBack}}},
        {"\x1bOA\x1b[B", {{PlayKey::NextOrder}, {PlayKey::PreviousOrder}}},  // application mode, then normal
        {"np+-=", {{PlayKey::NextSong}, {PlayKey::PreviousSong}, {PlayKey::VolumeUp}, {PlayKey::VolumeDown},
                   {PlayKey::VolumeUp}}},
        {"190", {{PlayKey::MuteChannel, 0}, {PlayKey::MuteChannel, 8}, {PlayKey::MuteChannel, 9}}},
        {"][th?", {{PlayKey::NextChannelGroup}, {PlayKey::PreviousChannelGroup}, {PlayKey::TogglePattern},
                   {PlayKey::ToggleHelp}, {PlayKey::ToggleHelp}}},
        {"q", {{PlayKey::Quit}}},
        {"\x1b", {{PlayKey::Quit}}},     // Esc alone
        {"\x1bq", {{PlayKey::Quit}, {PlayKey::Quit}}},
        {"xyz\r\n\x1b[5~\x1b[1;5C", {{PlayKey::SeekForward}}},  // unknown keys, Page Up; Ctrl-Right is still right
    };
    for (const auto& c : cases) {
        KeyDecoder d;
        EXPECT_EQ(keys_of(d, c.bytes), c.keys) << c.bytes;
    }
    // An Esc that ends the bytes is Quit at once, but Esc [ is held back without a key until the
    // next feed brings the C that makes it a right arrow.
    KeyDecoder split;
    EXPECT_TRUE(keys_of(split, "\x1b[").empty());
    EXPECT_EQ(keys_of(split, "C"), (std::vector<KeyPress>{{PlayKey::SeekForward}}));
}

ScreenModel busy_song(uint32_t channels) {
    ScreenModel m;
    m.file = "a-rather-long-file-name-of-a-song.xm";
    m.title = "Critical \u00e9dition";
    m.song_index = 1;
    m.song_count = 3;
    m.seconds = 84.5;
    m.total_seconds = 200.7;
    m.order = 12;
    m.song_length = 57;
    m.pattern = 20;
    m.row = 33;
    m.pattern_rows = 128;
    m.speed = 3;
    m.tempo = 150;
    m.sync = 0x2A;
    // Index 4, shown as channel 5, is the only muted one; every third channel from the first has
    // no name.
    for (uint32_t c = 0; c < channels; ++c)
        m.channels.push_back({c + 1, c % 3 == 0 ? "" : "Trance Strings 2", c % 2 ? "C#5" : "---", c / 32.0, c == 4});
    return m;
}

TEST(PlayScreen, EveryLineFitsTheTerminalAndTheChannelsScroll) {
    for (const uint32_t width : {40u, 80u, 160u}) {
        for (const uint32_t height : {8u, 24u, 50u}) {
            for (const bool utf8 : {false, true}) {
                ScreenModel m = busy_song(32);
                // Digits address ten channels at a time, so group 2 starts at channel 2 * 10 + 1 =
                // 21.
                m.channel_group = 2;
                const std::vector<std::string> lines = screen_lines(m, width, height, utf8);
                ASSERT_LE(lines.size(), height);
                // Width is counted in columns, not bytes: the accented letter of the title takes
                // two bytes in UTF-8 but one column.
                for (const std::string& l : lines) EXPECT_LE(display_width(l), width) << width << ": " << l;
                const std::string all = [&] {
                    std::string s;
                    for (const std::string& l : lines) s += l + "\n";
                    return s;
                }();
                EXPECT_NE(all.find("1:24.5 / 3:20.7"), std::string::npos) << all;
                // Heights 8 and 24 cannot hold 32 channel lines, so the list scrolls and says so;
                // height 50 shows them down to the last. The newline in the searched text ties the
                // number to the start of a line.
                if (height < 40) {
                    // The group the digits address (channels 21..30) is in view.
                    EXPECT_NE(all.find("\n21 "), std::string::npos) << all;
                    EXPECT_NE(all.find(" of 32 ([ ] move)"), std::string::npos) << all;
                } else {
                    EXPECT_NE(all.find("\n32 "), std::string::npos) << all;
                }
            }
        }
    }
}

TEST(PlayScreen, ShowsTitlePositionMutedChannelsHelpAndPattern) {
    ScreenModel m = busy_song(8);
    // A negative total drops the part after the slash: the status line goes from 1:24.5 straight
    // to paused.
    m.total_seconds = -1;
    m.paused = true;
    std::vector<std::string> lines = screen_lines(m, 160, 30, false);
    EXPECT_EQ(lines[0], "2/3  a-rather-long-file-name-of-a-song.xm  Critical \u00e9dition");
    // rfind from position 0 can match only at the start, so this tests a prefix and lets more text
    // follow.
    EXPECT_EQ(lines[1].rfind("1:24.5  paused  order 12/57  pattern 20  row 33/128  speed 3 tempo 150  sync 2A", 0), 0u)
        << lines[1];
    EXPECT_NE(std::find(lines.begin(), lines.end(), " 5 (muted)"), lines.end());

    m.show_help = true;
    m.help = play_key_help();
    lines = screen_lines(m, 160, 30, false);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Space      pause / resume"), lines.end());

    m.show_help = false;
    m.show_pattern = true;
    // 64 rows cannot fit in 12 lines, so the view has to move to keep the current row, 33, in
    // sight.
    for (int r = 0; r < 64; ++r) m.pattern_lines.push_back("row " + std::to_string(r));
    m.pattern_current = 33;
    lines = screen_lines(m, 80, 12, false);
    EXPECT_LE(lines.size(), 12u);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "> row 33"), lines.end());
}

TEST(PlayScreen, TheWriterRedrawsInPlaceFromTheFirstLine) {
    std::ostringstream out;
    ScreenWriter w(out);
    w.draw({"a", "b", "c"});
    EXPECT_EQ(out.str(), "\ra\x1b[K\r\nb\x1b[K\r\nc\x1b[K\x1b[J");
    // This empties only the captured text; the writer still knows it drew three lines. The cursor
    // was left on the last one, so the next draw goes up 3 - 1 = 2 lines, and the closing ESC[J
    // wipes the old b and c.
    out.str("");
    w.draw({"d"});
    EXPECT_EQ(out.str(), "\r\x1b[2Ad\x1b[K\x1b[J");
}

}  // namespace
}  // namespace vek::cli::test
