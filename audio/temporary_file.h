// A file written under a temporary name next to its final one and moved
// into place by commit(), so a failed or interrupted write never leaves a
// half file under the final name. Without commit() the destructor removes
// it; while it exists it is registered for removal on an early end of the
// process (a signal, exit()), so only SIGKILL can leave one behind, and
// the next run to the same output removes such a stale one.
//
// The temporary name is ".NAME.<12 hex digits>.part" in the same folder,
// with NAME cut short where the whole would pass the file system's name
// limit. While the file is written it is locked (flock): a run that finds
// one of its own pattern, older than itself and not locked, knows that its
// writer is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vek::audio {

// What commit() does where a file exists under the final path.
enum class Replace {
    // Refuse: the file appeared while this one was written (the caller
    // looked before it began). Nothing is replaced, the temporary goes.
    No,
    // Replace it, keeping its permissions; when the final path is a
    // symbolic link, the file it points to is written, and the link stays.
    Yes,
};

class TemporaryFile {
  public:
    // Creates a new, empty file in the final path's folder (or that of the
    // file a link points to, with Replace::Yes), readable and writable as
    // the umask allows. AudioError when the folder is not writable.
    explicit TemporaryFile(std::string final_path, Replace replace = Replace::Yes);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return temp_path_; }
    const std::string& final_path() const { return final_path_; }

    // Writes all the bytes at the file's current offset; AudioError on failure.
    void write(const void* bytes, size_t size);

    // Asks the system to start writing what the file holds so far to the
    // disk, without waiting for it, so that a long render does not pile up
    // unwritten pages for the system to write all at once.
    void start_writeback();

    // Before a write of 'bytes' at the file's current offset: reserves disk
    // space for the file some megabytes ahead of it (only a hint; where the
    // system cannot, nothing happens). Blocks reserved in large steps cost
    // the system much less than blocks found page by page as the data comes,
    // and the rename into place then has no pending allocation to finish.
    // commit() gives back what the file did not use. A file in memory
    // (tmpfs) reserves nothing: it has no blocks to find.
    void reserve_ahead(uint64_t bytes);

    // Closes the file and moves it to the final path as its Replace says.
    // AudioError on failure; the temporary file is then removed.
    // It does not wait for the disk (no fsync): that would add some 1.5 ms
    // per megabyte to every render for a guarantee only a power cut needs,
    // and the system writes the data out on its own soon after.
    void commit();

  private:
    void discard();
    void place_without_replacing();
    void place_replacing();

    std::string final_path_;   // as given
    std::string target_path_;  // where the file goes: final_path_, or the file its link names
    std::string temp_path_;
    Replace replace_;
    int fd_ = -1;
    int removal_slot_ = -1;
    bool committed_ = false;
    uint64_t reserved_ = 0;  // bytes from the start reserved so far
    bool reserving_ = true;  // false once the system refused, and for a file in memory
};

// The temporary name for a final file name, within a name limit of
// `name_max` bytes: ".NAME.<hex>.part" with NAME cut (at a character
// boundary of UTF-8) where needed. `hex` is the 12-digit part.
std::string temporary_name(const std::string& file_name, const std::string& hex, size_t name_max);

}  // namespace vek::audio
