// Checks a VEK file against everything the engine relies on; see vek_check.h.
#include "format/vek_check.h"
#include "format/message_text.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/state_block.h"
#include "engine/vek_vocabulary.h"
#include "format/binary_io.h"
#include "format/input_limits.h"

namespace vek::format {

using engine::InstrumentRecord;
using engine::ModuleHeader;
using engine::SampleRecord;

namespace {

// Nothing of the header is read before the file has proved at least this long, so the fixed header
// offsets used below need no bounds check of their own.
constexpr uint64_t kHeaderSize = sizeof(ModuleHeader);
constexpr uint64_t kCardMemory = 0x100000;
constexpr size_t kMaxEnvelopePoints = 12;
// Bounds the lines of the report that one damaged pattern can fill. Problems beyond it are summed
// up in a single further line.
constexpr size_t kMaxProblemsPerPattern = 16;

// A byte range of the file that the engine reads in place, named only when
// an overlap is told: "the header", "instrument N" or "pattern N".
struct Range {
    enum class Kind { Header, Instrument, Pattern };
    uint64_t begin, end;  // [begin, end)
    Kind kind;
    // Counted from 1 for an instrument and from 0 for a pattern, as their messages count them.
    // Unused for the header.
    uint32_t number = 0;

    std::string what() const {
        switch (kind) {
            case Kind::Header: return "the header";
            case Kind::Instrument: return "instrument " + num(number);
            case Kind::Pattern: return "pattern " + num(number);
        }
        // Reached by none of the three kinds; it gives the function a result on every path.
        return {};
    }
};

// Walks one file and gathers its problems. check_header must come first: it proves that the header
// can be read and sets the clamped counts that bound the later loops. The instrument and pattern
// checks then note the byte ranges they covered, and the sample block check notes where the block
// lies; check_delta_overlap compares the two and so has to come last. Counts and ranges add up and
// the report is moved out at the end, so a Checker serves for one run. The file's bytes are not
// copied and must outlive it.
class Checker {
public:
  Checker(std::span<const uint8_t> file, bool words) : file_(file), words_(words) {}

  // The report, or only the verdict: without words it stays empty and
  // errors() counts the problems found.
  CheckReport run() {
      // Only a file of impossible size or without the magic stops here. Any other header problem
      // is reported and the check goes on, so that one report can list problems from all parts of
      // the file.
      if (!check_header()) return std::move(report_);
      check_instruments();
      check_sample_block();
      check_patterns();
      check_delta_overlap();
      return std::move(report_);
    }

    // Kept apart from the report, so it still holds after run() has moved the report out, and it
    // is the same with or without words. Warnings are not in it.
    size_t errors() const { return errors_; }

  private:
    std::span<const uint8_t> file_;
    bool words_;
    size_t errors_ = 0;
    CheckReport report_;
    // Filled only with ranges found inside the file. Records that run past its end are reported
    // and left out.
    std::vector<Range> read_in_place_;
    // Clamped to what the checks can work with, not the raw header fields: an out-of-range value
    // is reported once and then must not drive a loop or a comparison.
    uint32_t channels_ = 0;
    uint32_t played_orders_ = 0;
    uint32_t instruments_ = 0;
    // Set by check_sample_block. The offset and length are 64-bit because their 32-bit header
    // fields can add up to more than 32 bits hold.
    bool block_inside_ = false;
    uint64_t block_offset_ = 0, block_length_ = 0;

    // A problem is worded only when the caller wants the words (see
    // module_is_good); it is counted always.
    template <class Words>
    void error(const Words& words) {
        // Counted before the words are considered, since module_is_good judges by the count alone.
        ++errors_;
        if (words_) report_.errors.push_back(words());
    }
    template <class Words>
    void warning(const Words& words) {
        // Deliberately not counted: a file with nothing but warnings still passes module_is_good.
        if (words_) report_.warnings.push_back(words());
    }

    uint32_t header_u32(size_t off) const { return read_u32le(file_, off); }
    uint8_t header_u8(size_t off) const { return read_u8(file_, off); }

    static std::string at_header(size_t off) { return "header offset " + hex(off) + ": "; }

    bool check_header() {
        // The three checks up to the magic go in this order because each relies on the one before:
        // the magic is compared only once the file is known to hold a whole header.
        if (file_.size() > kLargestVekFile) {
            error([&] { return "file is " + too_large_text(SongKind::Vek, file_.size()); });
            return false;
        }
        if (file_.size() < kHeaderSize) {
            error([&] {
                return "file is " + num(file_.size()) + " bytes, shorter than the " + hex(kHeaderSize) + "-byte header";
            });
            return false;
        }
        const uint8_t magic[4] = {'V', 'E', 'K', 0};
        if (std::memcmp(file_.data(), magic, 4) != 0) {
            error([&] { return at_header(0) + "magic is not 'VEK' followed by a zero byte"; });
            return false;
        }
        const uint32_t channels = header_u32(offsetof(ModuleHeader, channel_count));
        if (channels < 1 || channels > 32)
            error([&] {
                return at_header(offsetof(ModuleHeader, channel_count)) + "channel count " + num(channels) +
                       " (must be 1 to 32)";
            });
        // Events are still parsed against the 32 channels a flag byte can name.
        channels_ = channels >= 1 && channels <= 32 ? channels : 32;

        const uint32_t song_length = header_u32(offsetof(ModuleHeader, song_length));
        if (song_length < 1 || song_length > 256)
            error([&] {
                return at_header(offsetof(ModuleHeader, song_length)) + "song length " + num(song_length) +
                       " (must be 1 to 256)";
            });
        // A length of 300 is checked as 256 orders. A length of 0 leaves no order to play, so no
        // pattern is checked.
        played_orders_ = std::min<uint32_t>(song_length, 256);

        const uint32_t restart = header_u32(offsetof(ModuleHeader, restart_order));
        // Every restart order would fail against a length of 0, which has already been reported,
        // so that case is passed over.
        if (song_length != 0 && restart >= song_length)
            error([&] {
                return at_header(offsetof(ModuleHeader, restart_order)) + "restart order " + num(restart) +
                       " not below the song length " + num(song_length);
            });
        if (header_u8(offsetof(ModuleHeader, initial_speed)) == 0)
            error([&] { return at_header(offsetof(ModuleHeader, initial_speed)) + "initial speed 0"; });
        if (header_u8(offsetof(ModuleHeader, initial_tempo)) == 0)
            error([&] { return at_header(offsetof(ModuleHeader, initial_tempo)) + "initial tempo 0"; });

        const uint32_t instruments = header_u32(offsetof(ModuleHeader, instrument_count));
        if (instruments > 128)
            error([&] {
                return at_header(offsetof(ModuleHeader, instrument_count)) + "instrument count " + num(instruments) +
                       " (at most 128)";
            });
        // A count of 200 is reported once and instruments 1 to 128 are still checked.
        instruments_ = std::min<uint32_t>(instruments, 128);
        // The header is the first range that a delta-coded sample block may not touch.
        read_in_place_.push_back({0, kHeaderSize, Range::Kind::Header});
        return true;
    }

    void check_instruments() {
        for (uint32_t n = 1; n <= instruments_; ++n) {
            // Instruments count from 1 but the offset table from 0: instrument 3 has its offset 8
            // bytes into the table.
            const uint64_t off = header_u32(offsetof(ModuleHeader, instrument_offsets) + 4 * (n - 1));
            // Words are made only for a problem: most files have none.
            const auto where = [&] { return "instrument " + num(n) + " at offset " + hex(off); };
            // The fixed part has to fit before its sample count can be read; only that count tells
            // the record's full size, which is tested next. A failure skips this instrument alone.
            if (!fits(file_.size(), off, sizeof(InstrumentRecord))) {
                error([&] {
                    return where() + ": its 256-byte record runs past the end of the file (" + num(file_.size()) +
                           " bytes)";
                });
                continue;
            }
            const uint32_t samples = read_u32le(file_, off + offsetof(InstrumentRecord, sample_count));
            // Computed in 64 bits: the count comes from the file and can be any 32-bit number, and
            // a product that wrapped round could seem to fit.
            const uint64_t size = sizeof(InstrumentRecord) + uint64_t(samples) * sizeof(SampleRecord);
            if (!fits(file_.size(), off, size)) {
                error([&] {
                    return where() + ": its record with " + num(samples) +
                           " sample records runs past the end of the file (" + num(file_.size()) + " bytes)";
                });
                continue;
            }
            // Noted only now that the whole record, sample records included, is known to lie in
            // the file. The same test keeps the sample loop below within the file's bytes.
            read_in_place_.push_back({off, off + size, Range::Kind::Instrument, n});
            check_instrument_record(n, off);
            for (uint32_t s = 0; s < samples; ++s)
                check_sample_record(n, s, off + sizeof(InstrumentRecord) + uint64_t(s) * sizeof(SampleRecord));
        }
    }

    // The caller must have shown that the record at rec lies in the file. last_off is the offset
    // of the last point index, from which the loop start and loop end are found 2 and 3 bytes on.
    // The limit of 64 applies to values of the volume envelope only.
    void check_envelope(uint32_t n, uint64_t rec, size_t last_off, size_t points_off, const char* name,
                        bool volume) {
        const auto where = [&] { return "instrument " + num(n) + ": " + name + " envelope "; };
        const uint8_t last = read_u8(file_, rec + last_off);
        const uint8_t loop_start = read_u8(file_, rec + last_off + 2);
        const uint8_t loop_end = read_u8(file_, rec + last_off + 3);
        if (last >= kMaxEnvelopePoints) {
            error([&] { return where() + "last point index " + num(last) + " (at most 11)"; });
            // Going on would read points past the twelve that an envelope holds, so nothing else
            // about this envelope is checked.
            return;
        }
        for (size_t i = 0; i <= last; ++i) {
            const uint16_t ticks = read_u16le(file_, rec + points_off + 4 * i);
            const uint16_t value = read_u16le(file_, rec + points_off + 4 * i + 2);
            // The last point has no next one to walk to, so its length may be 0. An envelope of a
            // single point therefore passes with 0 ticks.
            if (i < last && ticks == 0)
                error([&] { return where() + "point " + num(i) + " has a length of 0 ticks before the last point"; });
            if (volume && value > 64)
                error([&] { return where() + "point " + num(i) + " value " + num(value) + " (at most 64)"; });
        }
        // The loop is taken from a point below the last one; from there the
        // position jumps to the loop start and walks on until the last point.
        if (loop_end < last && loop_start > last)
            error([&] {
                return where() + "loop start " + num(loop_start) + " lies beyond the last point " + num(last) +
                       " while loop end " + num(loop_end) + " can be reached";
            });
    }

    void check_instrument_record(uint32_t n, uint64_t rec) {
        check_envelope(n, rec, offsetof(InstrumentRecord, volenv_last), offsetof(InstrumentRecord, volenv),
                       "volume", true);
        check_envelope(n, rec, offsetof(InstrumentRecord, panenv_last), offsetof(InstrumentRecord, panenv),
                       "panning", false);
        const uint8_t type = read_u8(file_, rec + offsetof(InstrumentRecord, autovib_type));
        if (type > 3)
            error([&] { return "instrument " + num(n) + ": auto-vibrato type " + num(type) + " (at most 3)"; });
    }

    void check_sample_record(uint32_t n, uint32_t s, uint64_t rec) {
        const uint8_t volume = read_u8(file_, rec + offsetof(SampleRecord, volume));
        if (volume > 64)
            error([&] {
                return "instrument " + num(n) + " sample " + num(s) + ": volume " + num(volume) + " (at most 64)";
            });
    }

    void check_sample_block() {
        block_offset_ = header_u32(offsetof(ModuleHeader, sample_data_offset));
        const uint64_t bytes8 = header_u32(offsetof(ModuleHeader, sample_bytes_8bit));
        const uint64_t words16 = header_u32(offsetof(ModuleHeader, sample_words_16bit));
        // The 16-bit part is counted in words of two bytes: 1000 bytes and 500 words make a block
        // of 2000 bytes.
        block_length_ = bytes8 + 2 * words16;
        block_inside_ = fits(file_.size(), block_offset_, block_length_);
        if (!block_inside_) {
            error([&] {
                return "sample block at offset " + hex(block_offset_) + " (" + num(bytes8) + " bytes of 8-bit and " +
                       num(words16) + " words of 16-bit data) runs past the end of the file (" + num(file_.size()) +
                       " bytes)";
            });
        }
        // Done even when the block runs past the file: the addresses are compared with the block's
        // stated length, and none of its data is read.
        check_sample_addresses();
    }

    // Warnings only: a sample that the card cannot play as written.
    void check_sample_addresses() {
        // The card receives whole 16-byte units only, so the length is rounded down: of 1000 bytes
        // 992 arrive, and a point at byte 995 would be warned about.
        const uint64_t uploaded = block_length_ & ~uint64_t(15);
        for (uint32_t n = 1; n <= instruments_; ++n) {
            const uint64_t off = header_u32(offsetof(ModuleHeader, instrument_offsets) + 4 * (n - 1));
            // Records that do not fit are skipped without a word, because check_instruments has
            // already reported them.
            if (!fits(file_.size(), off, sizeof(InstrumentRecord))) continue;
            const uint32_t samples = read_u32le(file_, off);
            if (!fits(file_.size(), off, sizeof(InstrumentRecord) + uint64_t(samples) * sizeof(SampleRecord)))
                continue;
            for (uint32_t s = 0; s < samples; ++s) {
                const uint64_t rec = off + sizeof(InstrumentRecord) + uint64_t(s) * sizeof(SampleRecord);
                check_addresses_of(n, s, rec, uploaded);
            }
        }
    }

    void check_addresses_of(uint32_t n, uint32_t s, uint64_t rec, uint64_t uploaded) {
        const uint8_t mode = read_u8(file_, rec + offsetof(SampleRecord, voice_mode));
        const bool sixteen = mode & engine::kModeSixteenBit;
        const auto where = [&] { return "instrument " + num(n) + " sample " + num(s) + ": "; };
        struct Named { const char* name; uint32_t address; };
        const Named addresses[] = {
            {"start", read_u24le(file_, rec + offsetof(SampleRecord, start))},
            {"loop start", read_u24le(file_, rec + offsetof(SampleRecord, loop_start))},
            {"end", read_u24le(file_, rec + offsetof(SampleRecord, end))},
        };
        for (const Named& a : addresses) {
            // Of the three names only "loop start" begins with an l.
            if (a.name[0] == 'l' && !(mode & engine::kModeLoop)) continue;  // not played without a loop
            if (a.address >= kCardMemory) {
                warning(
                    [&] { return where() + a.name + " address " + hex(a.address) + " lies beyond the card's 1 MB"; });
                // One warning for an address is enough: one beyond the card's memory is not also
                // measured against the uploaded data.
                continue;
            }
            // The last byte the card reads for this point.
            const uint64_t byte = sixteen ? engine::wide_byte_address(a.address) + 1 : a.address;
            if (byte >= uploaded)
                warning([&] {
                    return where() + a.name + " address " + hex(a.address) +
                           " lies beyond the sample data that reaches the card (" + num(uploaded) + " bytes)";
                });
        }
        const uint32_t start = addresses[0].address, end = addresses[2].address;
        // A bank holds 0x20000 words, hence the shift by 17. By card_address16 the last word of
        // the first bank, at byte 0x3FFFE, has address 0x1FFFF and the next word has 0x40000;
        // shifted they give 0 and 2, so a sample over both is warned about. Addresses beyond the
        // card have had their own warning.
        if (sixteen && start < kCardMemory && end < kCardMemory && (start >> 17) != (end >> 17))
            warning([&] {
                return where() + "16-bit sample from " + hex(start) + " to " + hex(end) +
                       " crosses a 256 KB bank of card memory";
            });
    }

    void check_patterns() {
        // An order is one byte, so 256 entries cover every pattern it can name. A pattern played
        // by several orders is walked once, and a bad offset is reported for the first of them.
        // Patterns that no played order names are not looked at.
        std::vector<bool> checked(256, false);
        for (uint32_t k = 0; k < played_orders_; ++k) {
            const uint8_t p = header_u8(offsetof(ModuleHeader, order_list) + k);
            if (checked[p]) continue;
            checked[p] = true;
            check_pattern(k, p);
        }
    }

    void check_pattern(uint32_t order, uint8_t p) {
        const uint64_t start = header_u32(offsetof(ModuleHeader, pattern_offsets) + 4 * size_t(p));
        const auto name = [p] { return "pattern " + num(p); };
        if (!fits(file_.size(), start, 4)) {
            error([&] {
                return "order " + num(order) + ": " + name() + " at offset " + hex(start) + " lies outside the file (" +
                       num(file_.size()) + " bytes)";
            });
            return;
        }
        const uint32_t row_count = read_u32le(file_, start);
        PatternWalk walk;
        walk.words = words_;
        walk.pattern = p;
        walk.pos = start + 4;
        // A row count of 0 still plays the one row that is read on entry.
        const uint64_t rows = std::max<uint32_t>(row_count, 1);
        // The row count comes from the file and may be huge, but each finished row takes at least
        // its end byte, so the walk stops at the end of the file at the latest.
        for (uint64_t r = 0; r < rows; ++r) {
            if (!check_row(walk, r)) {
                walk.problem([&] {
                    return name() + " row " + num(r) + ": the file ends within the row (row count " + num(row_count) +
                           ")";
                });
                // Leaves the loop but not the method: the problems found so far still have to be
                // reported and the range noted.
                break;
            }
        }
        // These messages bypass error(), so they are counted by hand on the next line. A pattern
        // with 20 problems adds 16 here and one more for the line about the 4 others, with or
        // without words.
        report_.errors.insert(report_.errors.end(), walk.messages.begin(), walk.messages.end());
        errors_ += std::min(walk.problems, kMaxProblemsPerPattern);
        if (walk.problems > kMaxProblemsPerPattern)
            error([&] {
                return name() + ": " + num(walk.problems - kMaxProblemsPerPattern) + " further problems not listed";
            });
        // Where a pattern ends is known only from the walk, which has left pos behind the last
        // byte it accepted.
        read_in_place_.push_back({start, walk.pos, Range::Kind::Pattern, p});
    }

    // The state that check_row carries from row to row of one pattern. The problem count covers
    // the whole pattern, so the limit on listed problems does too.
    struct PatternWalk {
        bool words = true;
        uint8_t pattern = 0;
        uint64_t pos = 0;
        size_t problems = 0;
        std::vector<std::string> messages;
        // Counts every problem but words only those it lists: a damaged
        // file can hold millions.
        template <class Message>
        void problem(const Message& message) {
            // The count is raised first and in every case; the order of the two tests matters, as
            // a check without words must count the same.
            if (problems++ < kMaxProblemsPerPattern && words) messages.push_back(message());
        }
    };

    // Walks one row from walk.pos; false when the file ends inside it.
    bool check_row(PatternWalk& walk, uint64_t r) {
        // Named only for a problem that is listed.
        const auto row = [&] { return "pattern " + num(walk.pattern) + " row " + num(r); };
        // Below every channel, so that an event for channel 0 can open the row.
        int previous = -1;
        for (;;) {
            if (!fits(file_.size(), walk.pos, 1)) return false;
            const uint8_t flags = file_[walk.pos];
            // A zero byte ends the row, which is why an event needs at least one bit set in its
            // flag byte.
            if (flags == 0) {
                ++walk.pos;
                return true;
            }
            const int channel = flags & engine::kCellChannelBits;
            if (channel <= previous)
                walk.problem([&] {
                    return row() + ": event for channel " + num(channel) + " after channel " + num(previous) +
                           " (events must ascend) at offset " + hex(walk.pos);
                });
            else if (uint32_t(channel) >= channels_)
                walk.problem([&] {
                    return row() + ": event for channel " + num(channel) + " at offset " + hex(walk.pos) +
                           ", but the song has " + num(channels_) + " channels";
                });
            // Keeps the highest channel seen: after channels 5 and 3 an event for channel 4 is a
            // problem too, not a fresh start.
            previous = std::max(previous, channel);
            const uint64_t size = engine::cell_size(flags);
            // The whole event must lie in the file before its note byte is looked at or the walk
            // steps over it.
            if (!fits(file_.size(), walk.pos, size)) return false;
            if ((flags & engine::kCellHasNoteInstrument) && file_[walk.pos + 1] > engine::kKeyOffNote)
                walk.problem([&] {
                    return row() + " channel " + num(channel) + ": note " + num(file_[walk.pos + 1]) + " at offset " +
                           hex(walk.pos + 1) + " (at most 97)";
                });
            walk.pos += size;
        }
    }

    // Loading decodes a delta-coded block in place, after this check and
    // after the header copy: it must not change anything the engine reads.
    void check_delta_overlap() {
        const uint8_t flags = header_u8(offsetof(ModuleHeader, flags));
        // An empty block changes nothing, yet the test below would report one inside a range: with
        // begin and end both 0x150 and a range from 0x100 to 0x200, both comparisons hold. A block
        // that runs past the file has been reported already.
        if (!(flags & engine::kFlagDelta) || !block_inside_ || block_length_ == 0) return;
        const uint64_t begin = block_offset_, end = block_offset_ + block_length_;
        for (const Range& r : read_in_place_) {
            if (begin < r.end && r.begin < end)
                error([&] {
                    return "delta-coded sample block at offsets " + hex(begin) + " to " + hex(end - 1) + " overlaps " +
                           r.what() + " (offsets " + hex(r.begin) + " to " + hex(r.end - 1) +
                           "), which decoding would change";
                });
        }
    }
};

}  // namespace

CheckReport check_module(std::span<const uint8_t> file) { return Checker(file, true).run(); }

// Runs the same checks as check_module, so the two cannot disagree, but builds no message text.
bool module_is_good(std::span<const uint8_t> file) {
    Checker checker(file, false);
    checker.run();
    return checker.errors() == 0;
}

}  // namespace vek::format
