// getLower on a text longer than a signed 32-bit index can reach. Needs about 4.3 GB of memory.

#include "lower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

namespace {

// The capitals on both sides of 2^31 and at the very end must be lowered too.
TEST(GetLower, LowersPastTwoGibibytes)
{
    const std::size_t boundary = std::size_t{1} << 31;
    const std::size_t size = boundary + 16;
    const std::size_t capitals[] = {0,        boundary - 2, boundary - 1,
                                    boundary, boundary + 1, size - 1};

    std::string input(size, 'x');
    for (const std::size_t pos : capitals) {
        input[pos] = 'Q';
    }

    const std::string result = getLower(input);

    ASSERT_EQ(result.size(), size);
    for (const std::size_t pos : capitals) {
        EXPECT_EQ(result[pos], 'q') << "position " << pos;
    }
    EXPECT_EQ(static_cast<std::size_t>(std::count(result.begin(), result.end(), 'x')),
              size - std::size(capitals));
}

}  // namespace
