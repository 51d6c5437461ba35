#include "driver/song_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "format/vek_check.h"
#include "format/xm_to_vek.h"

namespace vek::driver {

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SongError(path + ": cannot open: " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw SongError(path + ": cannot read: " + std::strerror(errno));
    return bytes;
}

bool has_extension(const std::string& path, std::string_view extension) {
    if (path.size() < extension.size()) return false;
    return std::equal(extension.begin(), extension.end(), path.end() - std::ptrdiff_t(extension.size()),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

bool is_xm(const std::string& path, const std::vector<uint8_t>& bytes) {
    static constexpr std::string_view kXmSignature = "Extended Module: ";
    const bool signed_as_xm =
        bytes.size() >= kXmSignature.size() && std::equal(kXmSignature.begin(), kXmSignature.end(), bytes.begin());
    return signed_as_xm || has_extension(path, ".xm");
}

// XM songs become VEK images in memory, laid out for the card's full 1 MB.
std::vector<uint8_t> convert_xm(const std::string& path, const std::vector<uint8_t>& xm) {
    format::ConversionResult converted = format::convert_xm(xm);
    if (!converted.ok()) throw SongError(path + ": " + converted.error);
    return std::move(converted.vek);
}

}  // namespace

bool has_vek_magic(std::span<const uint8_t> image) {
    static constexpr uint8_t kMagic[4] = {'V', 'E', 'K', 0};
    return image.size() >= 4 && std::equal(kMagic, kMagic + 4, image.begin());
}

std::string first_check_error(std::span<const uint8_t> image) {
    const format::CheckReport report = format::check_module(image);
    return report.ok() ? std::string() : report.errors.front();
}

SongImage load_song(const std::string& path) {
    std::vector<uint8_t> bytes = read_file(path);
    if (is_xm(path, bytes)) bytes = convert_xm(path, bytes);
    format::CheckReport report = format::check_module(bytes);
    if (!report.ok()) throw SongError(path + ": " + report.errors.front());
    return SongImage{std::move(bytes), std::move(report.warnings)};
}

}  // namespace vek::driver
