// Unit tests of getLower, built against the program's own main.cpp.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <type_traits>

std::string getLower(const std::string& str);

// The text is taken by reference to const and the result comes back by value.
static_assert(std::is_same_v<decltype(&getLower), std::string (*)(const std::string&)>);

namespace {

using namespace std::string_literals;

// The byte that getLower must produce for b: A-Z lowered, everything else as it was.
char expectedByte(unsigned char b)
{
    return static_cast<char>(b >= 65 && b <= 90 ? b + 32 : b);
}

TEST(GetLower, ConvertsTableOfTexts)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"A, b, C, d, E", "a, b, c, d, e"},
        {"A", "a"},
        {"Z", "z"},
        {"@", "@"},    // the byte before A
        {"[", "["},    // the byte after Z
        {"`{", "`{"},  // the bytes around a-z
        {"already lower, 123 !?", "already lower, 123 !?"},
        {"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
         "the quick brown fox jumps over the lazy dog"},
        {"A\0B\0C"s, "a\0b\0c"s},  // the length, not a NUL, ends the text
        {"\0"s, "\0"s},
        {"\xC3\x89TAT \xC3\x89T\xC3\x89",
         "\xC3\x89tat \xC3\x89t\xC3\x89"},                         // UTF-8 É stays as it is
        {"\x80\xFF\xC1\xDA\xE1\xFA", "\x80\xFF\xC1\xDA\xE1\xFA"},  // A-Z with the high bit set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        EXPECT_EQ(getLower(c.input), c.expected);
    }
}

// Every byte value, at every position of texts of many lengths, so that both the vector body and
// its scalar remainder are exercised; each result byte must be the single-byte rule's answer, and
// the caller's text must come back untouched.
TEST(GetLower, MapsEveryByteAtEveryLengthAndLeavesInputAlone)
{
    for (std::size_t len = 0; len <= 300; ++len) {
        for (std::size_t shift = 0; shift < 256; shift += 37) {
            std::string input(len, '\0');
            for (std::size_t i = 0; i < len; ++i) {
                input[i] = static_cast<char>((i + shift) % 256);
            }
            const std::string before = input;

            const std::string result = getLower(input);

            ASSERT_EQ(input, before) << "len " << len;
            ASSERT_EQ(result.size(), len);
            for (std::size_t i = 0; i < len; ++i) {
                ASSERT_EQ(result[i], expectedByte(static_cast<unsigned char>(input[i])))
                    << "len " << len << ", position " << i;
            }
        }
    }
}

// A text longer than a signed 32-bit counter can index: the capitals on both sides of 2^31 and at
// the very end must be lowered too. Needs about 4.3 GB of memory.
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
