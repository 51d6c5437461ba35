// The vekplay program as a user starts it: without a song to play it says
// its own messages only (no word on sound), and an XM song named to it gets
// a note that `vek play` plays XM songs.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace vek::driver {
namespace {

// Runs vekplay with the arguments and a sound driver that cannot open,
// stdin closed; its standard output and error together.
std::string run_vekplay(const std::string& arguments) {
    const std::string command = "SDL_AUDIODRIVER=no-such-driver ULTRASND=none '" + std::string(VEK_BINARY_DIR) +
                                "/vekplay' " + arguments + " </dev/null 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

TEST(VekplayCommand, WithNothingToPlayTheSoundDeviceIsNotOpened) {
    EXPECT_EQ(run_vekplay(""), "vek player example\n\nargument error\n");
    EXPECT_EQ(run_vekplay("--help"), "vek player example\n\nfile error\n");
}

TEST(VekplayCommand, AnXmSongIsToldThatVekPlayPlaysIt) {
    const std::string xm = (std::filesystem::temp_directory_path() / "vekplay_main_test_song.xm").string();
    const std::string out = run_vekplay("'" + xm + "'");
    EXPECT_NE(out.find("file error\n"), std::string::npos) << out;
    EXPECT_NE(out.find("vekplay: " + xm + " is an XM song; vekplay plays its .vek file, `vek play " + xm +
                       "` plays the XM song itself\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("no sound"), std::string::npos) << out;
}

}  // namespace
}  // namespace vek::driver
