// Unit tests of getLower, built against the program's own main.cpp.

#include "lower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <type_traits>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// getLower must not consult the locale: under an 8-bit locale whose case tables differ from ASCII
// (Turkish, where I lowers to a dotless i and bytes of 128 and above have cases of their own),
// every byte value must still follow the ASCII rule. The locale is made with localedef into a
// private directory, since a machine seldom has one installed.
TEST(GetLower, IgnoresAnEightBitLocale)
{
    const std::string dir = testing::TempDir() + "case-report-locales";
    const std::string name = "tr_TR.ISO-8859-9";
    mkdir(dir.c_str(), 0700);
    const std::string output = dir + "/" + name;
    const char* const argv[] = {"localedef", "--no-archive", "-c",           "-i",   "tr_TR",
                                "-f",        "ISO-8859-9",   output.c_str(), nullptr};
    pid_t pid = -1;
    int status = -1;
    const int spawned =
        posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (spawned != 0 || waitpid(pid, &status, 0) != pid) {
        GTEST_SKIP() << "localedef could not be started (Debian: apt-get install locales)";
    }
    ASSERT_EQ(setenv("LOCPATH", dir.c_str(), 1), 0);
    if (std::setlocale(LC_ALL, name.c_str()) == nullptr) {
        GTEST_SKIP() << "localedef did not make " << name << " (status " << status
                     << "; Debian: apt-get install locales)";
    }

    std::string input(256, '\0');
    for (std::size_t b = 0; b < input.size(); ++b) {
        input[b] = static_cast<char>(b);
    }
    std::string expected(input.size(), '\0');
    std::transform(input.begin(), input.end(), expected.begin(),
                   [](char c) { return expectedByte(static_cast<unsigned char>(c)); });
    const bool localeDiffers = std::tolower('I') != 'i';

    const std::string result = getLower(input);
    std::setlocale(LC_ALL, "C");

    ASSERT_TRUE(localeDiffers) << name << " lowers I as ASCII does, so it cannot tell";
    EXPECT_EQ(result, expected);
}

}  // namespace
