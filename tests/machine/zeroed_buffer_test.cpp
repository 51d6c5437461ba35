// Zeroed buffers, small (from the heap) and large (pages of their own):
// all zero when made, a copy holds the same values in memory of its own,
// and a move hands the memory over; in small pages or, for a block touched
// densely, in huge ones where the system has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "machine/zeroed_buffer.h"

namespace vek::machine {
namespace {

TEST(ZeroedBuffer, StartsAllZeroAndCopiesAndMovesItsValues) {
    for (Touch touch : {Touch::sparse, Touch::dense})
    for (size_t count : {size_t(2), size_t(100), size_t(20000), size_t(1) << 20, (size_t(1) << 19) + 3}) {
        SCOPED_TRACE(touch == Touch::dense ? "dense" : "sparse");
        ZeroedBuffer<uint32_t> a(count, touch);
        EXPECT_TRUE(std::all_of(a.data(), a.data() + count, [](uint32_t v) { return v == 0; })) << count;
        a[0] = 7;
        a[count - 1] = 9;
        ZeroedBuffer<uint32_t> copy(a);
        a[0] = 1;
        EXPECT_EQ(copy[0], 7u) << count;
        EXPECT_EQ(copy[count - 1], 9u) << count;
        const uint32_t* memory = copy.data();
        ZeroedBuffer<uint32_t> moved(std::move(copy));
        EXPECT_EQ(moved.data(), memory) << count;
        ZeroedBuffer<uint32_t> assigned(1);
        assigned = moved;
        EXPECT_EQ(assigned[count - 1], 9u) << count;
        EXPECT_NE(assigned.data(), moved.data()) << count;
    }
}

// A dense block of a few megabytes starts on a huge-page boundary, so that
// its pages can be huge ones; asking for them anywhere, even over a range
// that runs past a block's ends, changes no value.
TEST(ZeroedBuffer, HugePagesChangeNoValue) {
    const size_t bytes = (size_t(3) << 20) + 5;
    ZeroedBuffer<uint8_t> dense(bytes, Touch::dense);
#if defined(__linux__)
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dense.data()) % (size_t(2) << 20), 0u);
#endif
    for (size_t i = 0; i < bytes; i += 4096) dense[i] = uint8_t(i >> 12);
    dense[bytes - 1] = 0xA5;
    prefer_huge_pages(dense.data() + 1000, bytes - 2000);
    prefer_huge_pages(dense.data(), 1);
    for (size_t i = 0; i < bytes; i += 4096) ASSERT_EQ(dense[i], uint8_t(i >> 12)) << i;
    EXPECT_EQ(dense[bytes - 1], 0xA5);
    EXPECT_EQ(dense[bytes - 2], 0);
}

}  // namespace
}  // namespace vek::machine
