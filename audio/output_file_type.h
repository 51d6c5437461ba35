// Which kind of audio file an output path asks for, from its extension.
#pragma once

#include <string>

namespace vek::audio {

enum class FileType { Wav, Flac };
enum class SampleFormat { Pcm16, Float32 };

// The type named by the path's extension (.wav or .flac, in any case);
// AudioError for any other, naming the path and the types on offer.
FileType file_type_for_path(const std::string& path);

// AudioError when the type cannot hold the sample format (FLAC has no float).
void check_sample_format(FileType type, SampleFormat format, const std::string& path);

}  // namespace vek::audio
