// `cmake --install` into a fresh prefix, and programs built against that
// prefix as users build them: the example C program through pkg-config
// (shared and static) and through find_package(vek). Each renders the demo
// song; the frames must be those of the installed `vek render`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vek::test {
namespace {

namespace fs = std::filesystem;

struct Shell {
    int status;
    std::string output;
};

// Runs a shell command; its standard output and error together.
Shell shell(const std::string& command) {
    Shell run{-1, {}};
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buffer;
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.output.append(buffer.data(), n);
    run.status = ::pclose(pipe);
    return run;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The sample frames of a 16-bit WAV file: the data chunk's bytes.
std::string wav_data(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = uint8_t(bytes[at + 4]) | uint8_t(bytes[at + 5]) << 8 | uint8_t(bytes[at + 6]) << 16 |
                              uint32_t(uint8_t(bytes[at + 7])) << 24;
        if (bytes.compare(at, 4, "data") == 0) return bytes.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

class InstallTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("vek_install_test_" + std::to_string(::getpid()));
        fs::remove_all(root_);
        prefix_ = root_ / "prefix";
        install_ = shell(std::string(VEK_CMAKE_COMMAND) + " --install " + quoted(VEK_BINARY_DIR) + " --prefix " +
                         quoted(prefix_));
        // The reference: the installed tool's render of the demo song.
        demo_ = fs::path(VEK_BINARY_DIR) / "demo.vek";
        reference_ = shell(quoted(prefix_ / "bin" / "vek") + " render " + quoted(demo_) + " -o " +
                           quoted(root_ / "reference.wav"));
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    void SetUp() override {
        ASSERT_EQ(install_.status, 0) << install_.output;
        ASSERT_EQ(reference_.status, 0) << reference_.output;
    }

    // Builds the example with the C compiler and the pkg-config flags of
    // the prefix, runs it on the demo song and compares its frames.
    void expect_example_renders_the_demo(const fs::path& prefix, const std::string& pkg_config_flags,
                                         const std::string& name) {
        const std::string pc = "PKG_CONFIG_PATH=" + quoted(prefix / "lib" / "pkgconfig") + " pkg-config ";
        const fs::path program = root_ / name;
        const Shell build = shell(std::string(VEK_C_COMPILER) + " " + VEK_CONSUMER_FLAGS + " -o " + quoted(program) + " " +
                                quoted(fs::path(VEK_SOURCE_DIR) / "examples" / "vek_render.c") + " $(" + pc +
                                pkg_config_flags + " vek)");
        ASSERT_EQ(build.status, 0) << build.output;
        expect_renders_the_demo(program, prefix, name);
    }

    void expect_renders_the_demo(const fs::path& program, const fs::path& prefix, const std::string& name) {
        const fs::path wav = root_ / (name + ".wav");
        const Shell run = shell("LD_LIBRARY_PATH=" + quoted(prefix / "lib") + " " + quoted(program) + " " +
                              quoted(demo_) + " " + quoted(wav));
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("\"Quiet Engine\": 8 channels"), std::string::npos) << run.output;
        const std::string frames = wav_data(wav);
        EXPECT_GT(frames.size(), 4u * 44100 * 50);
        EXPECT_TRUE(frames == wav_data(root_ / "reference.wav")) << name << ": the frames differ from vek render's";
    }

    static inline fs::path root_, prefix_, demo_;
    static inline Shell install_, reference_;
};

TEST_F(InstallTest, PutsTheLibraryHeadersPackageFilesAndProgramsInPlace) {
    for (const char* file : {"include/vek/vek.h", "include/vek/vek.hpp", "lib/libvek.so.0", "lib/libvek.a",
                             "lib/pkgconfig/vek.pc", "lib/cmake/vek/vekConfig.cmake",
                             "lib/cmake/vek/vekConfigVersion.cmake", "bin/vek", "bin/vekplay"})
        EXPECT_TRUE(fs::exists(prefix_ / file)) << file;
    // Nothing but the C API leaves the shared library.
    const Shell symbols = shell("nm -D --defined-only " + quoted(prefix_ / "lib" / "libvek.so.0") +
                              " | awk '{print $3}' | grep -v '^vek_' | grep -v '^$'");
    EXPECT_EQ(symbols.output, "");
}

TEST_F(InstallTest, ExampleBuiltThroughPkgConfigRendersAsVekRender) {
    expect_example_renders_the_demo(prefix_, "--cflags --libs", "shared");
}

TEST_F(InstallTest, StaticLinkThroughPkgConfigNeedsNothingElse) {
    // A prefix with the static library only, so that nothing else can link.
    const fs::path prefix = root_ / "static-prefix";
    fs::copy(prefix_, prefix, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::vector<fs::path> shared;
    for (const auto& e : fs::directory_iterator(prefix / "lib"))
        if (e.path().filename().string().rfind("libvek.so", 0) == 0) shared.push_back(e.path());
    for (const fs::path& p : shared) fs::remove(p);
    expect_example_renders_the_demo(prefix, "--static --cflags --libs", "static");
    EXPECT_EQ(shell("ldd " + quoted(root_ / "static") + " | grep libvek").output, "");
}

TEST_F(InstallTest, FindPackageGivesTheTarget) {
    const fs::path build = root_ / "consumer";
    const Shell configure = shell(std::string(VEK_CMAKE_COMMAND) + " -S " +
                                quoted(fs::path(VEK_SOURCE_DIR) / "tests" / "install" / "consumer") + " -B " +
                                quoted(build) + " -DCMAKE_PREFIX_PATH=" + quoted(prefix_) + " -DCMAKE_C_COMPILER=" +
                                VEK_C_COMPILER + " '-DCMAKE_C_FLAGS=" + VEK_CONSUMER_FLAGS + "' -DVEK_EXAMPLE=" +
                                quoted(fs::path(VEK_SOURCE_DIR) / "examples" / "vek_render.c"));
    ASSERT_EQ(configure.status, 0) << configure.output;
    const Shell compile = shell(std::string(VEK_CMAKE_COMMAND) + " --build " + quoted(build));
    ASSERT_EQ(compile.status, 0) << compile.output;
    expect_renders_the_demo(build / "vek_render", prefix_, "find_package");
}

}  // namespace
}  // namespace vek::test
