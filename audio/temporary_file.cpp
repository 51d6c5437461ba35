#include "audio/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "audio/audio_error.h"

namespace vek::audio {

namespace {

// Disk space is reserved this far ahead of the data, in steps of this size.
constexpr uint64_t kReserveStep = 4u << 20;

std::string error_text(const std::string& path, int error) {
    return "cannot write '" + path + "': " + std::strerror(error);
}

}  // namespace

TemporaryFile::TemporaryFile(std::string final_path) : final_path_(std::move(final_path)) {
    const std::filesystem::path target(final_path_);
    if (target.filename().empty()) throw AudioError("cannot write '" + final_path_ + "': no file name");
    std::random_device seed;
    std::mt19937_64 random(uint64_t(seed()) << 32 ^ seed());
    // A hidden name that no other run picks: O_EXCL refuses an existing one.
    for (int attempt = 0; attempt < 32; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%012llx.part", (unsigned long long)(random() & 0xFFFFFFFFFFFFull));
        const std::filesystem::path candidate =
            target.parent_path() / ("." + target.filename().string() + suffix);
        fd_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_path_ = candidate.string();
            return;
        }
        if (errno != EEXIST) throw AudioError(error_text(final_path_, errno));
    }
    throw AudioError(error_text(final_path_, EEXIST));
}

TemporaryFile::~TemporaryFile() {
    if (!committed_) discard();
}

void TemporaryFile::start_writeback() {
#if defined(__linux__)
    if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // only a hint: errors show at commit
#endif
}

void TemporaryFile::reserve_ahead(uint64_t bytes) {
#if defined(__linux__)
    if (fd_ < 0 || !reserving_) return;
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return;
    while (uint64_t(at) + bytes > reserved_) {
        // KEEP_SIZE: the file's length stays what has been written.
        if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(reserved_), off_t(kReserveStep)) != 0) {
            reserving_ = false;  // not on this file system, or no room: the writes will tell
            return;
        }
        reserved_ += kReserveStep;
    }
#else
    (void)bytes;
#endif
}

void TemporaryFile::commit() {
    if (committed_) return;
    if (fd_ < 0) throw AudioError("cannot write '" + final_path_ + "': the file is already closed");
    if (reserved_ > 0) {
        // Cutting the file at its own length frees the reserved blocks past it.
        struct stat status {};
        if (::fstat(fd_, &status) == 0) (void)::ftruncate(fd_, status.st_size);
    }
    int error = 0;
    if (::close(fd_) != 0) error = errno;
    fd_ = -1;
    if (error == 0 && std::rename(temp_path_.c_str(), final_path_.c_str()) != 0) error = errno;
    if (error != 0) {
        discard();
        throw AudioError(error_text(final_path_, error));
    }
    committed_ = true;
}

void TemporaryFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
}

}  // namespace vek::audio
