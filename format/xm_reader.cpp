// The XM reader: decodes by named offset, one message per rejection.
#include "format/xm_reader.h"
#include "format/message_text.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "format/binary_io.h"
#include "format/input_limits.h"

namespace vek::format {

namespace {

// File header (offsets from the start of the file).
constexpr size_t kSignatureSize = 17;
constexpr size_t kOffName = 17, kNameSize = 20;
constexpr size_t kOffTracker = 38, kTrackerSize = 20;
constexpr size_t kOffVersion = 58;
constexpr size_t kOffHeaderSize = 60;  // the header size counts from here
constexpr size_t kOffSongLength = 64;
constexpr size_t kOffRestart = 66;
constexpr size_t kOffChannels = 68;
constexpr size_t kOffPatterns = 70;
constexpr size_t kOffInstruments = 72;
constexpr size_t kOffFlags = 74;
constexpr size_t kOffSpeed = 76;
constexpr size_t kOffTempo = 78;
constexpr size_t kOffOrders = 80;
constexpr uint32_t kFixedHeaderFields = 20;  // song length .. tempo, counted from offset 60

// Instrument header (offsets from the instrument's start).
constexpr uint32_t kInstrumentHeaderSize = 263;
// The field at offset 0 is the 4-byte header size, which read_instrument reads directly, so the
// name begins at 4.
constexpr size_t kInsName = 4, kInsNameSize = 22;
constexpr size_t kInsSampleCount = 27;
// One byte per note for 96 notes, 33 to 128, so the map ends right where the volume points begin.
constexpr size_t kInsNoteMap = 33;
// Each envelope table is 48 bytes, 12 points of two 16-bit words: 129 + 48 = 177, and 177 + 48 =
// 225, where the two point counts sit.
constexpr size_t kInsVolumePoints = 129;
constexpr size_t kInsPanningPoints = 177;
constexpr size_t kInsVolumeCount = 225;
constexpr size_t kInsPanningCount = 226;
constexpr size_t kInsVolumeSustain = 227;  // then loop start, loop end
constexpr size_t kInsPanningSustain = 230;
constexpr size_t kInsVolumeType = 233;
constexpr size_t kInsPanningType = 234;
constexpr size_t kInsVibratoType = 235;  // then sweep, depth, rate
constexpr size_t kInsFadeout = 239;

// Sample header, always 40 bytes whatever the instrument says.
constexpr uint32_t kSampleHeaderSize = 40;
constexpr size_t kSmpLength = 0, kSmpLoopStart = 4, kSmpLoopLength = 8;
constexpr size_t kSmpVolume = 12, kSmpFinetune = 13, kSmpType = 14, kSmpPanning = 15;
constexpr size_t kSmpRelativeNote = 16, kSmpReserved = 17, kSmpName = 18, kSmpNameSize = 22;
constexpr uint8_t kTypeSixteenBit = 0x10, kTypeStereo = 0x20;
constexpr uint8_t kReservedAdpcm = 0xAD;

// These limits are checked in read_header before anything is reserved, so the counts in a damaged
// header cannot drive the size of an allocation or the length of a loop.
constexpr uint32_t kMaxChannels = 32;
constexpr uint32_t kMaxPatterns = 256;
constexpr uint32_t kMaxInstruments = 128;
// This matches the room in the file: a thirteenth volume point would be read from the panning
// table, and a thirteenth panning point from the counts behind it.
constexpr size_t kMaxEnvelopePoints = 12;

// Carries a rejection from any depth of the reader up to read_xm. It has no standard exception
// base, so a handler for std::exception does not see it.
struct ReadError {
    std::string message;
};

// Sample header fields before the data are read.
struct SampleHeader {
    // All three are kept in the file's own units: bytes for plain samples, while for ADPCM the
    // length is the number of decoded points. read_sample_data turns them into frames.
    uint32_t length = 0, loop_start = 0, loop_length = 0;
    uint8_t volume = 0, type = 0, panning = 0, reserved = 0;
    int8_t finetune = 0, relative_note = 0;
    std::string name;

    // The reserved byte alone is not enough: with the 16-bit or stereo bit set the sample is read
    // as plain delta data, so the ADPCM decoder deals with 8-bit mono alone.
    bool adpcm() const { return reserved == kReservedAdpcm && !(type & (kTypeSixteenBit | kTypeStereo)); }
    // ADPCM takes a 16-byte step table plus half a byte per point, rounded up: a length of 5 takes
    // 16 + 3 = 19 bytes. The sum is 64-bit so that a length near the 32-bit limit does not wrap
    // and slip past the bounds check.
    uint64_t stored_bytes() const { return adpcm() ? 16 + (uint64_t(length) + 1) / 2 : length; }
};

// Walks the file once from front to back. Each read_ method takes the offset where its block
// starts and returns the offset just behind it, so the blocks must be read in file order. Oddities
// that can be repaired go to the tally; the rest end the run through fail.
class Reader {
  public:
    // The span does not own the file's bytes and the tally is held by reference, so both must
    // outlive run().
    Reader(std::span<const uint8_t> file, Tally& tally) : file_(file), tally_(tally) {}

    XmModule run() {
        uint64_t pos = read_header();
        // From 0x0104 on, the patterns come first and each instrument's sample data follow
        // directly behind its own sample headers, so one instrument's headers need to be held at a
        // time.
        if (m_.version >= 0x0104) {
            for (uint32_t i = 0; i < pattern_count_; ++i) pos = read_pattern(pos, i);
            for (uint32_t i = 0; i < instrument_count_; ++i) {
                std::vector<SampleHeader> headers;
                pos = read_instrument(pos, i, headers);
                for (size_t s = 0; s < headers.size(); ++s) pos = read_sample_data(pos, i, s, headers[s]);
            }
        } else {
            // 0x0102/0x0103: instrument and sample headers, then patterns,
            // then the data of every sample.
            std::vector<std::vector<SampleHeader>> all(instrument_count_);
            // The headers of all instruments are kept here because the patterns lie between them
            // and the sample data they describe.
            for (uint32_t i = 0; i < instrument_count_; ++i) pos = read_instrument(pos, i, all[i]);
            for (uint32_t i = 0; i < pattern_count_; ++i) pos = read_pattern(pos, i);
            for (uint32_t i = 0; i < instrument_count_; ++i)
                for (size_t s = 0; s < all[i].size(); ++s) pos = read_sample_data(pos, i, s, all[i][s]);
        }
        // The module is moved out, so a Reader serves for one run.
        return std::move(m_);
    }

  private:
    std::span<const uint8_t> file_;
    Tally& tally_;
    XmModule m_;
    uint32_t pattern_count_ = 0;
    uint32_t instrument_count_ = 0;

    // Being marked noreturn, it lets the checks read as plain guards: code after a failed check is
    // not reached, and the callers need no error codes.
    [[noreturn]] void fail(std::string message) { throw ReadError{std::move(message)}; }

    bool inside(uint64_t offset, uint64_t size) const { return fits(file_.size(), offset, size); }
    // An offset may lie past the end, since read_instrument steps over a stored header size that
    // it checks only in part. The comparison keeps the unsigned subtraction from wrapping to a
    // huge number in the messages.
    uint64_t left(uint64_t offset) const { return offset < file_.size() ? file_.size() - offset : 0; }

    uint64_t read_header() {
        if (file_.size() > kLargestXmFile) fail("the file is " + too_large_text(SongKind::Xm, file_.size()));
        if (!has_xm_signature(file_)) fail("not an XM file: it does not begin with \"Extended Module: \"");
        // 60 + 4 bytes cover the version and the header size, the two fields read before the
        // header's own length is known.
        if (!inside(0, kOffHeaderSize + 4))
            fail("XM header cut short: the file ends at byte " + num(file_.size()) + ", before the header size");
        m_.version = read_u16le(file_, kOffVersion);
        if (m_.version < 0x0102 || m_.version > 0x0104)
            fail("offset " + hex(kOffVersion) + ": XM version " + hex(m_.version) +
                 " is not supported (0x102 to 0x104)");
        const uint32_t h = read_u32le(file_, kOffHeaderSize);
        // 20 bytes from offset 60 reach offset 80, the end of the tempo field. Together with the
        // next check this covers all the fixed fields read below, which therefore have no checks
        // of their own.
        if (h < kFixedHeaderFields)
            fail("offset " + hex(kOffHeaderSize) + ": header size " + num(h) + " is too small for the song fields (at least " +
                 num(kFixedHeaderFields) + ")");
        if (!inside(kOffHeaderSize, h))
            fail("XM header cut short: its " + num(h) + " bytes from offset " + hex(kOffHeaderSize) +
                 " run past the end of the file (" + num(file_.size()) + " bytes)");
        m_.header_size = h;
        m_.name = xm_name(file_.subspan(kOffName, kNameSize));
        m_.tracker = xm_name(file_.subspan(kOffTracker, kTrackerSize));

        m_.stored_song_length = read_u16le(file_, kOffSongLength);
        m_.restart = read_u16le(file_, kOffRestart);
        m_.channels = read_u16le(file_, kOffChannels);
        pattern_count_ = read_u16le(file_, kOffPatterns);
        instrument_count_ = read_u16le(file_, kOffInstruments);
        m_.flags = read_u16le(file_, kOffFlags);
        m_.speed = read_u16le(file_, kOffSpeed);
        m_.tempo = read_u16le(file_, kOffTempo);

        if (m_.channels == 0) fail("offset " + hex(kOffChannels) + ": the song has no channels");
        if (m_.channels > kMaxChannels)
            fail("offset " + hex(kOffChannels) + ": " + num(m_.channels) + " channels (at most " + num(kMaxChannels) + ")");
        if (pattern_count_ > kMaxPatterns)
            fail("offset " + hex(kOffPatterns) + ": " + num(pattern_count_) + " patterns (at most " + num(kMaxPatterns) + ")");
        if (instrument_count_ > kMaxInstruments)
            fail("offset " + hex(kOffInstruments) + ": " + num(instrument_count_) + " instruments (at most " +
                 num(kMaxInstruments) + ")");

        // Stripped files have a smaller header and so a shorter order table.
        std::array<uint8_t, 256> table{};
        // The order table fills what the header has left after the 20 fixed bytes: a size of 276
        // gives all 256 entries, a size of 148 gives 128. The subtraction cannot wrap because h is
        // at least 20 here.
        const size_t stored_orders = std::min<size_t>(256, h - kFixedHeaderFields);
        std::copy_n(file_.begin() + kOffOrders, stored_orders, table.begin());

        // After the two repairs the length is 1 to 256, so the copy into orders stays within the
        // table. Orders past the stored part of the table are pattern 0, as the table starts
        // zeroed. stored_song_length keeps the file's own value.
        size_t length = m_.stored_song_length;
        if (length == 0) {
            length = 1;  // the tracker plays order 0 as a one-entry song
            tally_.add("song length 0 played as one order");
        } else if (length > 256) {
            length = 256;
            tally_.add("song length above 256 cut to 256");
        }
        m_.orders.assign(table.begin(), table.begin() + length);
        // Comes after the length repair, since the restart must be an index into the orders
        // actually kept: with 10 orders, 0 to 9 stand and 10 becomes 0.
        if (m_.restart >= length) {
            if (m_.restart != 0) tally_.add("restart position beyond the song set to 0");
            m_.restart = 0;
        }
        m_.patterns.reserve(pattern_count_);
        m_.instruments.reserve(instrument_count_);
        // The next block is found from the stored header size, not from the end of the order
        // table, so larger headers are stepped over correctly.
        return kOffHeaderSize + uint64_t(h);
    }

    uint64_t read_pattern(uint64_t pos, uint32_t index) {
        const std::string where = "pattern " + num(index) + " at offset " + hex(pos);
        // Version 0x0102 stores the row count in one byte instead of two, which moves the packed
        // size from offset 7 to 6 and makes the smallest header 8 bytes instead of 9.
        const bool old = m_.version == 0x0102;
        const uint32_t min_header = old ? 8 : 9;
        if (!inside(pos, min_header))
            fail(where + ": the file ends within the pattern header (" + num(left(pos)) + " bytes left)");
        const uint32_t header_length = read_u32le(file_, pos);
        if (header_length < min_header)
            fail(where + ": pattern header length " + num(header_length) + " (at least " + num(min_header) + ")");
        if (!inside(pos, header_length))
            fail(where + ": its header of " + num(header_length) + " bytes runs past the end of the file");
        // The one-byte form holds the rows less one: 63 means 64 and 255 means 256, so it stays
        // within 1 to 256 and needs neither repair below.
        uint32_t rows = old ? uint32_t(file_[pos + 5]) + 1 : read_u16le(file_, pos + 5);
        const uint32_t packed = read_u16le(file_, pos + (old ? 6 : 7));
        if (rows == 0) {
            rows = 64;
            tally_.add("pattern with 0 rows read as 64 rows");
        } else if (rows > 256) {
            // Unpacking stops when the 256 rows are filled, and the cells of the further rows are
            // left unread.
            rows = 256;
            tally_.add("pattern with more than 256 rows cut to 256");
        }
        // Counted from the stored header length, so extra bytes in a longer header are skipped.
        const uint64_t data = pos + header_length;
        if (!inside(data, packed))
            fail(where + ": packed data of " + num(packed) + " bytes runs past the end of the file (" +
                 num(left(data)) + " bytes left)");

        // Added even when there are no packed data, so that a pattern's place in the list equals
        // its number in the file.
        XmPattern& p = m_.patterns.emplace_back();
        p.rows = rows;
        // At most 256 rows of 32 channels, 8,192 cells. The cells lie row by row with the channels
        // side by side, the order in which unpack fills them.
        p.cells.resize(size_t(rows) * m_.channels);
        unpack(p, file_.subspan(data, packed));
        // Moves on by the packed size and not by what unpack used, so a pattern with surplus or
        // too few bytes does not shift the blocks behind it.
        return data + packed;
    }

    // Fills the cells in order until the cells or the bytes run out. Short data are no error: the
    // cell being read when they end gets zeros for its remaining fields.
    void unpack(XmPattern& p, std::span<const uint8_t> bytes) {
        size_t at = 0;
        // The one place that reads the packed bytes, and it gives 0 past their end, so the
        // branches below need no bounds checks.
        auto next = [&]() -> uint8_t { return at < bytes.size() ? bytes[at++] : 0; };
        for (XmCell& cell : p.cells) {
            if (at >= bytes.size()) break;  // the remaining cells are empty
            const uint8_t b = next();
            // With the top bit set, the low five bits say which fields follow, in fixed order. The
            // bytes 0x83 0x31 0x05 give note 49 and instrument 5 and leave the other fields at
            // their defaults; 0x80 alone is an empty cell.
            if (b & 0x80) {
                if (b & 0x01) cell.note = next();
                if (b & 0x02) cell.instrument = next();
                if (b & 0x04) cell.volume = next();
                if (b & 0x08) cell.effect = next();
                if (b & 0x10) cell.param = next();
            } else {
                // With the top bit clear the byte is itself the note, and the four other fields
                // always follow.
                cell.note = b;
                cell.instrument = next();
                cell.volume = next();
                cell.effect = next();
                cell.param = next();
            }
            // 1 to 96 are notes and 97 is key off. Only the note is cleared; the cell's
            // instrument, volume and effect still count.
            if (cell.note > 97) {
                cell.note = 0;
                tally_.add("invalid note (above 97) dropped");
            }
            if (cell.instrument > 128) {
                cell.instrument = 0;
                tally_.add("instrument number above 128 dropped");
            }
        }
    }

    // Reads the instrument header and its sample headers, and adds an instrument with no samples
    // yet. The sample headers go to the caller, who passes them to read_sample_data once the
    // position reaches the data.
    uint64_t read_instrument(uint64_t pos, uint32_t index, std::vector<SampleHeader>& headers) {
        const std::string where = "instrument " + num(index + 1) + " at offset " + hex(pos);
        if (!inside(pos, 4))
            fail(where + ": the file ends within the instrument header (" + num(left(pos)) + " bytes left)");
        uint32_t size = read_u32le(file_, pos);
        // A stored size of 0 stands for the full 263-byte header, both for reading the fields and
        // for stepping past them.
        if (size == 0) size = kInstrumentHeaderSize;
        if (size < 4) fail(where + ": instrument header size " + num(size) + " (at least 4)");
        // Fields at or past the stored size read as 0 (stripped files).
        const uint32_t used = std::min(size, kInstrumentHeaderSize);
        // Only the part that is read must lie in the file. The offset of what follows is computed
        // from the full size, and the next read checks that.
        if (!inside(pos, used))
            fail(where + ": its header of " + num(size) + " bytes runs past the end of the file (" +
                 num(left(pos)) + " bytes left)");
        // Both readers need the whole field within the used bytes. A header of 29 bytes still
        // gives the sample count at 27 and 28, while the note map from 33 on reads as 0.
        auto field8 = [&](size_t off) -> uint8_t { return off + 1 <= used ? file_[pos + off] : 0; };
        auto field16 = [&](size_t off) -> uint16_t { return off + 2 <= used ? read_u16le(file_, pos + off) : 0; };

        // Added before the sample count is known, so empty instruments keep their slot and the
        // numbers in the pattern cells still match.
        XmInstrument& ins = m_.instruments.emplace_back();
        if (used > kInsName) ins.name = xm_name(file_.subspan(pos + kInsName, std::min<size_t>(kInsNameSize, used - kInsName)));
        const uint32_t samples = field16(kInsSampleCount);
        // The note map, envelopes and vibrato have meaning only with samples; without them the
        // instrument keeps its defaults, whatever the bytes hold.
        if (samples > 0) {
            for (size_t k = 0; k < 96; ++k) ins.note_to_sample[k] = field8(kInsNoteMap + k);
            read_envelope(ins.volume_envelope, field8(kInsVolumeCount), kInsVolumePoints, kInsVolumeSustain,
                          field8(kInsVolumeType), field8, field16);
            read_envelope(ins.panning_envelope, field8(kInsPanningCount), kInsPanningPoints, kInsPanningSustain,
                          field8(kInsPanningType), field8, field16);
            ins.vibrato_type = field8(kInsVibratoType);
            ins.vibrato_sweep = field8(kInsVibratoType + 1);
            ins.vibrato_depth = field8(kInsVibratoType + 2);
            ins.vibrato_rate = field8(kInsVibratoType + 3);
            ins.fadeout = field16(kInsFadeout);
        }

        // Uses the stored size and not the used part, so a header longer than 263 bytes is stepped
        // over whole.
        uint64_t at = pos + size;
        if (samples == 0) return at;
        // Checks all the headers at once, which is why the reads in the loop have no checks.
        if (!inside(at, uint64_t(samples) * kSampleHeaderSize))
            fail(where + ": its " + (samples == 1 ? std::string("sample header") : num(samples) + " sample headers") +
                 " at offset " + hex(at) +
                 " run past the end of the file (" + num(left(at)) + " bytes left)");
        for (uint32_t s = 0; s < samples; ++s, at += kSampleHeaderSize) {
            SampleHeader h;
            h.length = read_u32le(file_, at + kSmpLength);
            h.loop_start = read_u32le(file_, at + kSmpLoopStart);
            h.loop_length = read_u32le(file_, at + kSmpLoopLength);
            h.volume = file_[at + kSmpVolume];
            // The cast gives the byte its sign, here and for the relative note below: 0xF4 is -12.
            h.finetune = int8_t(file_[at + kSmpFinetune]);
            h.type = file_[at + kSmpType];
            h.panning = file_[at + kSmpPanning];
            h.relative_note = int8_t(file_[at + kSmpRelativeNote]);
            h.reserved = file_[at + kSmpReserved];
            h.name = xm_name(file_.subspan(at + kSmpName, kSmpNameSize));
            headers.push_back(std::move(h));
        }
        return at;
    }

    // The two readers are passed in as template parameters because they are lambdas of
    // read_instrument that hold its position and used size. Points in a stripped part thus read as
    // 0.
    template <typename Field8, typename Field16>
    void read_envelope(XmEnvelope& env, uint8_t count, size_t points_off, size_t sustain_off, uint8_t type,
                       Field8 field8, Field16 field16) {
        if (count > kMaxEnvelopePoints) {
            count = kMaxEnvelopePoints;
            tally_.add("envelope with more than 12 points cut to 12");
        }
        env.type = type;
        env.sustain = field8(sustain_off);
        env.loop_start = field8(sustain_off + 1);
        env.loop_end = field8(sustain_off + 2);
        bool repaired = false;
        for (size_t i = 0; i < count; ++i) {
            // Four bytes per point: the position, then the value.
            XmEnvelope::Point p{field16(points_off + 4 * i), field16(points_off + 4 * i + 2)};
            if (i > 0) {
                // Old editors kept only the low byte of the position.
                const uint16_t before = env.points.back().x;
                // Positions must not fall from point to point. One that does gets the high byte of
                // the point before it, plus 0x100 if that is still too low: after 250, a stored 4
                // stays 4 with high byte 0, is below 250, and becomes 260. The point before is
                // already repaired, so the correction carries along the envelope.
                if (p.x < before) {
                    uint32_t x = p.x + (before & 0xFF00);
                    if (x < before) x += 0x100;
                    // A position that would leave 16 bits is kept as stored.
                    if (x <= 0xFFFF) {
                        p.x = uint16_t(x);
                        repaired = true;
                    }
                }
            }
            env.points.push_back(p);
        }
        // Counted only when bit 0 of the type, the envelope's on switch, is set: a repair to an
        // unused envelope changes nothing that is heard.
        if (repaired && (type & 1)) tally_.add("envelope positions of an old editor repaired");
    }

    // Appends one decoded sample to an instrument that read_instrument has already added. It must
    // be called in header order, since the note map refers to samples by their place in the list.
    uint64_t read_sample_data(uint64_t pos, uint32_t instrument, size_t index, const SampleHeader& h) {
        const uint64_t stored = h.stored_bytes();
        if (!inside(pos, stored))
            fail("instrument " + num(instrument + 1) + " sample " + num(index) + " at offset " + hex(pos) +
                 ": sample data of " + num(stored) + " bytes runs past the end of the file (" + num(left(pos)) +
                 " bytes left)");
        // The decoders index this span without checks; they rely on its size being stored_bytes()
        // and on the frame counts derived from the same length.
        const std::span<const uint8_t> data = file_.subspan(pos, stored);

        XmSample& s = m_.instruments[instrument].samples.emplace_back();
        s.name = h.name;
        s.volume = h.volume;
        s.finetune = h.finetune;
        s.panning = h.panning;
        s.relative_note = h.relative_note;
        s.sixteen_bit = (h.type & kTypeSixteenBit) != 0;
        s.stereo = (h.type & kTypeStereo) != 0;
        s.adpcm = h.adpcm();
        // The low two bits choose the loop: 0 none, 1 forward, and both 2 and 3 ping-pong.
        const uint8_t loop_bits = h.type & 3;
        s.loop = loop_bits == 0 ? XmLoop::None : loop_bits == 1 ? XmLoop::Forward : XmLoop::PingPong;

        // Byte counts to frames: 2 bytes per 16-bit point, both halves of a
        // stereo sample counted.
        const uint32_t divisor = (s.sixteen_bit ? 2 : 1) * (s.stereo ? 2 : 1);
        // For a 16-bit stereo sample the divisor is 4, so a loop start of 4,000 bytes is frame
        // 1,000. ADPCM samples have divisor 1, as they are 8-bit mono.
        s.loop_start = h.loop_start / divisor;
        s.loop_length = h.loop_length / divisor;

        // The mark is looked for four bytes in. The size test comes first so that the comparison
        // stays inside short samples.
        if (data.size() >= 8 && std::memcmp(data.data() + 4, "OggS", 4) == 0 && !s.adpcm) {
            // No points are decoded, so the loop is dropped with them: it would point into an
            // empty sample.
            s.ogg = true;
            s.loop = XmLoop::None;
            tally_.add("Ogg Vorbis compressed sample left silent");
        } else if (s.adpcm) {
            decode_adpcm(s, data, h.length);
        } else {
            // Rounds down, so bytes that do not fill a frame are ignored: 7 bytes of 16-bit mono
            // give 3 frames.
            const uint32_t frames = h.length / divisor;
            if (s.sixteen_bit) decode16(s, data, frames);
            else decode8(s, data, frames);
            if (s.stereo) tally_.add("stereo sample mixed to mono");
        }
        // Steps over all the stored bytes, including those left undecoded, to keep the next
        // sample's position right.
        return pos + stored;
    }

    // The first 16 bytes are a table of signed steps. Each later byte holds two 4-bit indexes into
    // it, the low half first, and the points are the running sum of the steps.
    static void decode_adpcm(XmSample& s, std::span<const uint8_t> data, uint32_t frames) {
        s.pcm8.resize(frames);
        int8_t value = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            const uint8_t byte = data[16 + i / 2];
            const uint8_t nibble = (i & 1) ? byte >> 4 : byte & 0x0F;
            // Added as unsigned bytes so that the sum wraps as the format expects: 100 plus a step
            // of 50 is 150, which is stored as -106.
            value = int8_t(uint8_t(value + uint8_t(data[nibble])));
            s.pcm8[i] = value;
        }
    }

    // Delta-coded data, every channel's running sum from 0; stereo halves
    // (all left frames, then all right frames) are averaged.
    // The loops work on plain pointers: a store through the vector's own
    // int8_t would alias its bookkeeping and be reloaded on every point.
    static void decode8(XmSample& s, std::span<const uint8_t> data, uint32_t frames) {
        s.pcm8.resize(frames);
        int8_t* out = s.pcm8.data();
        const uint8_t* in = data.data();
        uint8_t sum = 0;
        // The unsigned sum wraps at 256: the deltas 0x7F and 0x02 give 127 and then 129, which is
        // stored as -127.
        for (uint32_t i = 0; i < frames; ++i) out[i] = int8_t(sum = uint8_t(sum + in[i]));
        if (!s.stereo) return;
        // The right half has a running sum of its own, so carrying on from the left half's last
        // value would shift every point of it.
        sum = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            sum = uint8_t(sum + in[frames + i]);
            // out[i] still holds the left point. Adding as int avoids overflow, and the shift
            // rounds down: -3 and 0 give -2.
            out[i] = int8_t((int(out[i]) + int(int8_t(sum))) >> 1);
        }
    }

    static void decode16(XmSample& s, std::span<const uint8_t> data, uint32_t frames) {
        s.pcm16.resize(frames);
        int16_t* out = s.pcm16.data();
        const uint8_t* in = data.data();
        // One load per word where the host is little-endian, as the file is.
        auto word = [in](size_t k) {
            uint16_t v;
            // memcpy rather than a cast pointer, because sample data can begin at an odd address.
            std::memcpy(&v, in + 2 * k, 2);
            if constexpr (std::endian::native == std::endian::big) v = uint16_t(v << 8 | v >> 8);
            return v;
        };
        uint16_t sum = 0;
        for (uint32_t i = 0; i < frames; ++i) out[i] = int16_t(sum = uint16_t(sum + word(i)));
        if (!s.stereo) return;
        sum = 0;
        for (uint32_t i = 0; i < frames; ++i) {
            // The index counts words, so the right half starts at word `frames`, which is byte 2 *
            // frames.
            sum = uint16_t(sum + word(frames + i));
            out[i] = int16_t((int(out[i]) + int(int16_t(sum))) >> 1);
        }
    }
};

}  // namespace

// Takes a fixed-width field up to its first zero byte, or whole if it has none. Trailing blanks go
// last, after control characters have become spaces, so a field of nothing but those gives an
// empty string.
std::string xm_name(std::span<const uint8_t> field) {
    size_t n = 0;
    while (n < field.size() && field[n] != 0) ++n;
    std::string s(field.begin(), field.begin() + n);
    // Control characters would garble a terminal.
    for (char& c : s)
        if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Compares the first 17 bytes, including the space after the colon; the literal's closing zero is
// not part of the count.
bool has_xm_signature(std::span<const uint8_t> file) {
    static const char expected[] = "Extended Module: ";
    if (file.size() < kSignatureSize) return false;
    for (size_t i = 0; i < kSignatureSize; ++i) {
        char c = char(file[i]);
        // A few writers spell it "Extended module: ".
        if (i == 9 && c == 'm') c = 'M';
        if (c != expected[i]) return false;
    }
    return true;
}

// On a rejection the module is empty and the error says why. The tally is written directly into
// the result, so it keeps what was counted before the failure.
XmReadResult read_xm(std::span<const uint8_t> file) {
    XmReadResult result;
    try {
        result.module = Reader(file, result.tally).run();
    } catch (const ReadError& e) {
        result.module.reset();
        result.error = e.message;
    }
    return result;
}

}  // namespace vek::format
