// A file written under a temporary name next to its final one and renamed
// into place by commit(), so a failed or interrupted write never leaves a
// half file under the final name. Without commit() the destructor removes it.
#pragma once

#include <string>

namespace vek::audio {

class TemporaryFile {
  public:
    // Creates a new, empty file in the final path's folder, readable and
    // writable as the umask allows. AudioError when the folder is not writable.
    explicit TemporaryFile(std::string final_path);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return temp_path_; }
    const std::string& final_path() const { return final_path_; }

    // Asks the system to start writing what the file holds so far to the
    // disk, without waiting for it, so that a long render does not pile up
    // unwritten pages for the system to write all at once.
    void start_writeback();

    // Before a write of 'bytes' at the file's current offset: reserves disk
    // space for the file some megabytes ahead of it (only a hint; where the
    // system cannot, nothing happens). Blocks reserved in large steps cost
    // the system much less than blocks found page by page as the data comes,
    // and the rename into place then has no pending allocation to finish.
    // commit() gives back what the file did not use.
    void reserve_ahead(uint64_t bytes);

    // Closes the file and renames it to the final path (replacing a file
    // there). AudioError on failure; the temporary file is then removed.
    // It does not wait for the disk (no fsync): that would add some 1.5 ms
    // per megabyte to every render for a guarantee only a power cut needs,
    // and the system writes the data out on its own soon after.
    void commit();

  private:
    void discard();

    std::string final_path_;
    std::string temp_path_;
    int fd_ = -1;
    bool committed_ = false;
    uint64_t reserved_ = 0;  // bytes from the start reserved so far
    bool reserving_ = true;  // false once the system refused
};

}  // namespace vek::audio
