/*
 * Derives the file type from a path's extension and checks that the type can hold the sample
 * format; either refusal is an AudioError naming the path.
 */
#include "audio/output_file_type.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "audio/audio_error.h"

namespace vek::audio {

FileType file_type_for_path(const std::string& path) {
    // Only the last extension counts: "a.wav.flac" gives ".flac", while a file named just ".wav"
    // has none.
    std::string ext = std::filesystem::path(path).extension().string();
    // The unsigned char keeps std::tolower defined for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".wav") return FileType::Wav;
    if (ext == ".flac") return FileType::Flac;
    const std::string what = ext.empty() ? "has no extension" : "ends in '" + ext + "'";
    throw AudioError("cannot write '" + path + "': the name " + what + "; audio files must end in .wav or .flac");
}

void check_sample_format(FileType type, SampleFormat format, const std::string& path) {
    if (type == FileType::Flac && format == SampleFormat::Float32) {
        throw AudioError("cannot write '" + path + "': 32-bit float samples are available in .wav files only");
    }
}

}  // namespace vek::audio
