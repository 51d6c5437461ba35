// Little-endian reads and writes of VEK fields by byte offset. Field offsets
// come from the packed record layouts in engine/state_block.h (offsetof), so
// the writer, the checker and the engine agree on one layout.
//
// Readers assume that the caller has checked that the field lies inside the
// bytes (see fits()); writers grow nothing and assume the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vek::format {

// True when `size` bytes starting at `offset` lie inside a buffer of
// `length` bytes. 64-bit arithmetic, so no offset or size can wrap around.
inline bool fits(uint64_t length, uint64_t offset, uint64_t size) {
    return offset <= length && size <= length - offset;
}

inline uint8_t read_u8(std::span<const uint8_t> b, size_t off) { return b[off]; }

inline uint16_t read_u16le(std::span<const uint8_t> b, size_t off) {
    return uint16_t(b[off] | b[off + 1] << 8);
}

inline int16_t read_s16le(std::span<const uint8_t> b, size_t off) {
    return int16_t(read_u16le(b, off));
}

inline uint32_t read_u24le(std::span<const uint8_t> b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16;
}

inline uint32_t read_u32le(std::span<const uint8_t> b, size_t off) {
    return read_u24le(b, off) | uint32_t(b[off + 3]) << 24;
}

inline int32_t read_s32le(std::span<const uint8_t> b, size_t off) {
    return int32_t(read_u32le(b, off));
}

inline void write_u8(std::span<uint8_t> b, size_t off, uint8_t v) { b[off] = v; }

inline void write_u16le(std::span<uint8_t> b, size_t off, uint16_t v) {
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
}

// Writes the low 24 bits of v.
inline void write_u24le(std::span<uint8_t> b, size_t off, uint32_t v) {
    b[off] = uint8_t(v);
    b[off + 1] = uint8_t(v >> 8);
    b[off + 2] = uint8_t(v >> 16);
}

inline void write_u32le(std::span<uint8_t> b, size_t off, uint32_t v) {
    write_u24le(b, off, v);
    b[off + 3] = uint8_t(v >> 24);
}

}  // namespace vek::format
