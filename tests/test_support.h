// Small pieces that the test programs and the runner share: the names and printing of a table's
// rows, a duration as a failure prints it, an environment variable set for a scope, the kernel's
// struct sigaction, a command's words without the line feeds that end them, and another test
// program's output as a test quotes it, with the tests that its summary lists as skipped.

#ifndef CASE_REPORT_TEST_SUPPORT_H
#define CASE_REPORT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace case_report_test {

// A table's row has a `const char* name`, which names its test and is how the row prints:
// - rowName, given to INSTANTIATE_TEST_SUITE_P, names each test after its row instead of its
//   index;
// - operator<< prints the row as its name, where gtest shows the row of a failed test. gtest finds
//   it only in the namespace of the row's type, so a test file whose rows live elsewhere brings it
//   in with `using case_report_test::operator<<;`.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& row)
{
    return row.param.name;
}

template <typename Row,
          typename = std::enable_if_t<std::is_same_v<decltype(Row::name), const char*>>>
std::ostream& operator<<(std::ostream& os, const Row& row)
{
    return os << row.name;
}

// Sets an environment variable, or unsets it where the value is nullopt, for as long as it lives,
// then puts back what was there before.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The kernel's own struct sigaction on x86-64, as the rt_sigaction system call takes it (the mask
// is sizeof mask bytes). Through the call itself a program can set the dispositions of the two
// signals that glibc keeps for itself (32 and 33), which glibc's sigaction refuses.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};

// A duration in milliseconds, fractions kept, so that a failed comparison of two durations prints
// both sides readably (gtest prints a duration itself as raw bytes).
template <typename Rep, typename Period>
double milliseconds(std::chrono::duration<Rep, Period> d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// `text` without the line feeds that end it, so that a command's last words fit into a message.
inline std::string withoutClosingLineFeeds(std::string text)
{
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// Another gtest program's output as a test quotes it, with gtest's skip marker, "[  SKIPPED ]",
// written "[  skipped ]": gtest_discover_tests gives each test that marker as its
// SKIP_REGULAR_EXPRESSION, so ctest takes a test whose output holds it for skipped, whatever its
// status, and a failure that quoted it would pass as a skip.
inline std::string quotedTestOutput(std::string text)
{
    const std::string marker = "[  SKIPPED ]";
    for (std::size_t at = 0; (at = text.find(marker, at)) != std::string::npos;) {
        text.replace(at, marker.size(), "[  skipped ]");
    }
    return text;
}

// The tests that another gtest program's closing summary lists as skipped, on the lines after
// "[  SKIPPED ] N tests, listed below:", separated by ", "; empty if it lists none.
inline std::string skippedTestsIn(const std::string& output)
{
    const std::string marker = "[  SKIPPED ] ";
    const std::string heading = "listed below:";
    std::string names;
    bool listed = false;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const bool marked = line.rfind(marker, 0) == 0;
        const bool isHeading =
            marked && line.size() >= heading.size() &&
            line.compare(line.size() - heading.size(), heading.size(), heading) == 0;
        if (listed && marked && !isHeading) {
            names += (names.empty() ? "" : ", ") + line.substr(marker.size());
        }
        listed = isHeading || (listed && marked);
    }
    return names;
}

}  // namespace case_report_test

#endif
