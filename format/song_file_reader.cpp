#include "format/song_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "format/message_text.h"
#include "format/xm_reader.h"

namespace vek::format {

namespace {

// Enough of the file's beginning to tell its kind: the XM signature.
constexpr size_t kHeadBytes = 17;
// Read in blocks, not byte by byte: a song file can be megabytes.
constexpr size_t kBlock = size_t(1) << 16;

bool has_extension(const std::string& path, std::string_view extension) {
    if (path.size() < extension.size()) return false;
    return std::equal(extension.begin(), extension.end(), path.end() - std::ptrdiff_t(extension.size()),
                      [](char a, char b) { return std::tolower(uint8_t(a)) == std::tolower(uint8_t(b)); });
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads up to `count` bytes at `to`; the number read, or -1 with errno.
int64_t read_fully(int fd, uint8_t* to, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, to + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return int64_t(done);
}

}  // namespace

bool has_vek_magic(std::span<const uint8_t> bytes) {
    static constexpr uint8_t kMagic[4] = {'V', 'E', 'K', 0};
    return bytes.size() >= 4 && std::equal(kMagic, kMagic + 4, bytes.begin());
}

SongKind song_kind(const std::string& path, std::span<const uint8_t> head) {
    if (has_xm_signature(head)) return SongKind::Xm;
    return !has_vek_magic(head) && has_extension(path, ".xm") ? SongKind::Xm : SongKind::Vek;
}

SongFileRead read_song_file(const std::string& path) {
    SongFileRead result;
    auto fail = [&](const std::string& why) {
        result.bytes = {};
        result.error = path + ": " + why;
        return std::move(result);
    };
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return fail(std::string("cannot open: ") + std::strerror(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return fail(std::string("cannot read: ") + std::strerror(errno));
    if (S_ISDIR(status.st_mode)) return fail(std::string("cannot read: ") + std::strerror(EISDIR));
    const bool sized = S_ISREG(status.st_mode);

    uint8_t head[kHeadBytes];
    const int64_t head_size = read_fully(file.get(), head, sizeof head);
    if (head_size < 0) return fail(std::string("cannot read: ") + std::strerror(errno));
    result.kind = song_kind(path, std::span<const uint8_t>(head, size_t(head_size)));
    const uint64_t limit = largest_file(result.kind);
    auto refuse_size = [&](uint64_t size, bool at_least) {
        result.too_large = true;
        return fail(too_large_text(result.kind, size, at_least));
    };
    if (sized && uint64_t(status.st_size) > limit) return refuse_size(uint64_t(status.st_size), false);

    try {
        // A regular file is read at its length and a byte more, in one read
        // into room of that size (a file that grew meanwhile goes on as a
        // stream); anything else grows block by block up to one byte past
        // the limit, which tells it is too large.
        const bool whole = sized && uint64_t(status.st_size) >= uint64_t(head_size);
        const size_t first_read = whole ? size_t(status.st_size) - size_t(head_size) + 1 : kBlock;
        if (sized) result.bytes.reserve(size_t(head_size) + first_read);
        result.bytes.assign(head, head + head_size);
        if (size_t(head_size) == sizeof head) {
            for (size_t block = first_read;; block = kBlock) {
                const size_t have = result.bytes.size();
                const size_t want = size_t(std::min<uint64_t>(block, limit + 1 - have));
                result.bytes.resize(have + want);
                const int64_t got = read_fully(file.get(), result.bytes.data() + have, want);
                if (got < 0) return fail(std::string("cannot read: ") + std::strerror(errno));
                result.bytes.resize(have + size_t(got));
                if (result.bytes.size() > limit) return refuse_size(limit + 1, true);
                if (size_t(got) < want) break;
            }
        }
    } catch (const std::bad_alloc&) {
        const uint64_t size = sized ? uint64_t(status.st_size) : result.bytes.size();
        return fail("not enough memory to read its " + num(size) + " bytes");
    }
    return result;
}

}  // namespace vek::format
