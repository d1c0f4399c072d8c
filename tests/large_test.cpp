// getLower on a text longer than any 32-bit counter or length can reach. The text and its result
// take more memory than a test should take unasked, so it runs only on request
// (RUN_EXPENSIVE_TESTS=yes, the GNU convention) and where the memory can be had; otherwise it skips
// and says why.

#include "case_report/lower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include <sys/resource.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CASE_REPORT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CASE_REPORT_ASAN 1
#endif

namespace {

constexpr std::uint64_t gb = 1000 * 1000 * 1000;

// Resident memory per byte the test allocates. AddressSanitizer keeps one shadow byte for every
// eight, so it can need an eighth more (in practice less, since the shadow of memory that is never
// poisoned stays untouched).
#if defined(CASE_REPORT_ASAN)
constexpr double overhead = 1.125;
constexpr const char* sanitizer = " under AddressSanitizer";
#else
constexpr double overhead = 1.0;
constexpr const char* sanitizer = "";
#endif

// The value of a "Name:   N kB" line of a /proc file, in bytes.
std::optional<std::uint64_t> procKilobytes(const char* path, const std::string& name)
{
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        if (line.rfind(name + ":", 0) == 0) {
            std::istringstream fields(line.substr(name.size() + 1));
            std::uint64_t kb = 0;
            if (fields >> kb) {
                return kb * 1024;
            }
        }
    }
    return std::nullopt;
}

std::string inGb(std::uint64_t bytes)
{
    std::ostringstream text;
    text.precision(3);
    text << static_cast<double>(bytes) / static_cast<double>(gb) << " GB";
    return text.str();
}

// Why the test does not allocate and write `bytes` more here, or nothing if it does: it was not
// asked to, or the memory or address space cannot be had.
std::string whyNotRun(std::uint64_t bytes)
{
    const auto resident = static_cast<std::uint64_t>(static_cast<double>(bytes) * overhead);
    const std::string need = "about " + inGb(resident) + " of memory" + sanitizer;
    const char* const requested = std::getenv("RUN_EXPENSIVE_TESTS");
    if (requested == nullptr || std::string(requested) != "yes") {
        return "expensive: " + need + "; set RUN_EXPENSIVE_TESTS=yes to run it";
    }
    const std::optional<std::uint64_t> available = procKilobytes("/proc/meminfo", "MemAvailable");
    if (available && *available < resident + gb / 2) {
        return "this test needs " + need + ", and only " + inGb(*available) +
               " is available (MemAvailable)";
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // Sanitizers reserve their shadow when the process starts, so what is already mapped
        // counts, and only the allocations themselves come on top of it.
        const std::uint64_t mapped = procKilobytes("/proc/self/status", "VmSize").value_or(0);
        if (limit.rlim_cur < mapped + bytes + gb / 2) {
            return "this test needs about " + inGb(mapped + bytes) +
                   " of address space, and its limit (RLIMIT_AS, ulimit -v) is " +
                   inGb(limit.rlim_cur);
        }
    }
    return "";
}

// The capitals on both sides of 2^31 and of 2^32 and at the very end must be lowered too, so that
// a counter or length of 32 bits, signed or unsigned, fails.
TEST(GetLower, LowersPastFourGibibytes)
{
    const std::size_t two31 = std::size_t{1} << 31;
    const std::size_t two32 = std::size_t{1} << 32;
    const std::size_t size = two32 + 16;
    const std::size_t capitals[] = {0,         two31 - 2, two31 - 1, two31,     two31 + 1,
                                    two32 - 2, two32 - 1, two32,     two32 + 1, size - 1};

    // The text, its result, and a terminating NUL for each.
    if (const std::string why = whyNotRun(2 * (std::uint64_t{size} + 1)); !why.empty()) {
        GTEST_SKIP() << why;
    }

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
