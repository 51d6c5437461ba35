#include "audio/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "audio/audio_error.h"
#include "machine/removal_on_exit.h"

namespace vek::audio {

namespace {

namespace fs = std::filesystem;

// Disk space is reserved this far ahead of the data, in steps of this size.
constexpr uint64_t kReserveStep = 4u << 20;
constexpr size_t kHexDigits = 12;
constexpr const char* kSuffix = ".part";
// Links followed to the file they name, at most (as the system does).
constexpr int kMostLinks = 40;

// When this run began: temporaries of its pattern older than that and not
// locked were left by a run that is gone.
const std::chrono::system_clock::time_point kRunStart = std::chrono::system_clock::now();

// Whether the file lives in memory (tmpfs, ramfs): there a reservation
// allocates and clears the very pages the writes would allocate anyway, and
// commit's cut gives back the rest, so it only doubles the work (3 ms for
// one step of 4 MB, more than a short song's whole render to a RAM disk).
bool in_memory_file_system(int fd) {
#if defined(__linux__)
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0) return false;
    return fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC;
#else
    (void)fd;
    return false;
#endif
}

std::string error_text(const std::string& path, int error) {
    return "cannot write '" + path + "': " + std::strerror(error);
}

size_t name_max_of(const fs::path& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? size_t(limit) : 255;
}

// The file a chain of symbolic links ends at (the path itself when it is no link).
std::string link_target(const std::string& path) {
    fs::path p(path);
    for (int i = 0; i < kMostLinks; ++i) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p.string();
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) return p.string();
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p.string();
}

bool is_hex_digits(const std::string& text) {
    if (text.size() != kHexDigits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Removes the temporaries of this name's pattern that a run which is gone
// left behind: older than this run, and locked by nobody.
void remove_stale(const fs::path& folder, const std::string& prefix) {
    const std::string dir = folder.empty() ? "." : folder.string();
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) return;
    const auto start = std::chrono::system_clock::to_time_t(kRunStart);
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        const size_t suffix = std::strlen(kSuffix);
        if (name.size() != prefix.size() + kHexDigits + suffix || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix, suffix, kSuffix) != 0 ||
            !is_hex_digits(name.substr(prefix.size(), kHexDigits)))
            continue;
        const std::string path = (folder / name).string();
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_mtime >= start) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(listing);
}

}  // namespace

std::string temporary_name(const std::string& file_name, const std::string& hex, size_t name_max) {
    const size_t extra = 2 + hex.size() + std::strlen(kSuffix);  // the two dots, digits, suffix
    size_t keep = file_name.size();
    if (keep + extra > name_max) {
        keep = name_max > extra ? name_max - extra : 0;
        // Not inside a character: UTF-8 continuation bytes are 10xxxxxx.
        while (keep > 0 && (uint8_t(file_name[keep]) & 0xC0) == 0x80) --keep;
    }
    return "." + file_name.substr(0, keep) + "." + hex + kSuffix;
}

TemporaryFile::TemporaryFile(std::string final_path, Replace replace)
    : final_path_(std::move(final_path)), replace_(replace) {
    target_path_ = replace_ == Replace::Yes ? link_target(final_path_) : final_path_;
    const fs::path target(target_path_);
    if (target.filename().empty()) throw AudioError("cannot write '" + final_path_ + "': no file name");
    const fs::path folder = target.parent_path();
    const size_t name_max = name_max_of(folder);
    const std::string name = target.filename().string();
    const std::string pattern = temporary_name(name, std::string(kHexDigits, '0'), name_max);
    remove_stale(folder, pattern.substr(0, pattern.size() - kHexDigits - std::strlen(kSuffix)));

    std::random_device seed;
    std::mt19937_64 random(uint64_t(seed()) << 32 ^ seed());
    // A hidden name that no other run picks: O_EXCL refuses an existing one.
    for (int attempt = 0; attempt < 32; ++attempt) {
        char digits[kHexDigits + 1];
        std::snprintf(digits, sizeof digits, "%012llx", (unsigned long long)(random() & 0xFFFFFFFFFFFFull));
        const fs::path candidate = folder / temporary_name(name, digits, name_max);
        // Taken before the file is created, so that no early end leaves it.
        removal_slot_ = machine::removal_on_exit::add(candidate.string());
        fd_ = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            temp_path_ = candidate.string();
            ::flock(fd_, LOCK_EX | LOCK_NB);  // ours alone: it is new
            reserving_ = !in_memory_file_system(fd_);
            return;
        }
        const int error = errno;
        machine::removal_on_exit::drop(removal_slot_);
        removal_slot_ = -1;
        if (error != EEXIST) throw AudioError(error_text(final_path_, error));
    }
    throw AudioError(error_text(final_path_, EEXIST));
}

TemporaryFile::~TemporaryFile() {
    if (!committed_) discard();
}

void TemporaryFile::write(const void* bytes, size_t size) {
    const auto* at = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd_, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw AudioError(error_text(final_path_, n < 0 ? errno : ENOSPC));
        at += n;
        size -= size_t(n);
    }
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
    try {
        if (replace_ == Replace::Yes) place_replacing();
        else place_without_replacing();
    } catch (const AudioError&) {
        discard();
        throw;
    }
    machine::removal_on_exit::drop(removal_slot_);
    removal_slot_ = -1;
    committed_ = true;
}

void TemporaryFile::place_replacing() {
    // The file replaced keeps its permissions (and owner, where we may).
    struct stat old {};
    if (::stat(target_path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (::fchmod(fd_, old.st_mode & 07777) != 0) throw AudioError(error_text(final_path_, errno));
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
            // Only a privileged writer may give the file away: the file is then ours.
        }
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) throw AudioError(error_text(final_path_, errno));
    if (std::rename(temp_path_.c_str(), target_path_.c_str()) != 0) throw AudioError(error_text(final_path_, errno));
}

void TemporaryFile::place_without_replacing() {
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) throw AudioError(error_text(final_path_, errno));
    const std::string appeared = final_path_ + " exists now: it appeared while it was being written, and is left as it is "
                                               "(use --force to replace it)";
    if (::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, target_path_.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno == EEXIST) throw AudioError(appeared);
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) throw AudioError(error_text(final_path_, errno));
    // A file system without that rename: a new link cannot replace either.
    if (::link(temp_path_.c_str(), target_path_.c_str()) == 0) {
        ::unlink(temp_path_.c_str());
        return;
    }
    if (errno == EEXIST) throw AudioError(appeared);
    // Not even links (FAT and the like): look, then rename.
    struct stat status {};
    if (::lstat(target_path_.c_str(), &status) == 0) throw AudioError(appeared);
    if (std::rename(temp_path_.c_str(), target_path_.c_str()) != 0) throw AudioError(error_text(final_path_, errno));
}

void TemporaryFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) ::unlink(temp_path_.c_str());
    temp_path_.clear();
    machine::removal_on_exit::drop(removal_slot_);
    removal_slot_ = -1;
}

}  // namespace vek::audio
