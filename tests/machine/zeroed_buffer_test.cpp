// Zeroed buffers, small (from the heap) and large (pages of their own):
// all zero when made, a copy holds the same values in memory of its own,
// and a move hands the memory over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "machine/zeroed_buffer.h"

namespace vek::machine {
namespace {

TEST(ZeroedBuffer, StartsAllZeroAndCopiesAndMovesItsValues) {
    for (size_t count : {size_t(2), size_t(100), size_t(1) << 20}) {
        ZeroedBuffer<uint32_t> a(count);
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

}  // namespace
}  // namespace vek::machine
