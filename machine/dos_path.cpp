/*
 * Takes DOS path names apart, joins them and turns them into host paths, purely as text and
 * without looking at the file system. The parts keep their colon, last separator and dot, so
 * joining what split_path returns gives the same name back.
 */
#include "machine/dos_path.h"

namespace vek::machine {

namespace {
bool is_separator(char c) { return c == '\\' || c == '/'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool has_drive(std::string_view path) { return path.size() >= 2 && is_letter(path[0]) && path[1] == ':'; }
}  // namespace

PathParts split_path(std::string_view name) {
    PathParts parts;
    if (has_drive(name)) {
        parts.drive = name.substr(0, 2);
        name.remove_prefix(2);
    }
    size_t file_start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        if (is_separator(name[i])) file_start = i + 1;
    }
    parts.directory = name.substr(0, file_start);
    std::string_view file = name.substr(file_start);
    size_t dot = file.rfind('.');
    // The last dot counts: "a.b.xm" gives "a.b" and ".xm". A name whose only dot comes first, such
    // as ".xm", is all base.
    if (dot == std::string_view::npos || dot == 0) {
        parts.base = file;
    } else {
        parts.base = file.substr(0, dot);
        parts.extension = file.substr(dot);
    }
    return parts;
}

std::string make_path(std::string_view drive, std::string_view directory, std::string_view base,
                      std::string_view extension) {
    std::string path(drive);
    path += directory;
    // An empty directory gets no separator, which would otherwise turn a relative name into one
    // from the root.
    if (!directory.empty() && !is_separator(directory.back())) path += '\\';
    path += base;
    if (!extension.empty() && extension.front() != '.') path += '.';
    path += extension;
    return path;
}

std::string host_path(std::string_view dos_path) {
    // The drive is dropped, so "C:\mods\a.xm" becomes "/mods/a.xm", and "C:" alone becomes empty,
    // which Dos::open refuses.
    if (has_drive(dos_path)) dos_path.remove_prefix(2);
    std::string path(dos_path);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

}  // namespace vek::machine
