// Writes the bundled demo song, made by our own code, to the file named on
// the command line (the build puts it at build/demo.vek). The song is checked
// before it is written, so a broken generator fails the build.
#include <cstdio>
#include <fstream>
#include <string>

#include "format/demo_song.h"
#include "format/vek_check.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_song OUTPUT.vek\n");
        return 2;
    }
    const std::vector<uint8_t> song = vek::format::demo_song();
    const vek::format::CheckReport report = vek::format::check_module(song);
    for (const std::string& w : report.warnings) std::fprintf(stderr, "make_demo_song: warning: %s\n", w.c_str());
    if (!report.ok()) {
        for (const std::string& e : report.errors) std::fprintf(stderr, "make_demo_song: %s\n", e.c_str());
        return 1;
    }
    // Write beside the target and rename, so a failed write leaves no half file.
    const std::string path = argv[1];
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(song.data()), std::streamsize(song.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "make_demo_song: cannot write %s\n", temporary.c_str());
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "make_demo_song: cannot rename %s to %s\n", temporary.c_str(), path.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
