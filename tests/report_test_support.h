// What the files of report_test share: the report that the program writes, the program under
// test and a launch of it, why this user cannot read it, and how a run of it must end, with the
// check of how it did.

#ifndef CASE_REPORT_REPORT_TEST_SUPPORT_H
#define CASE_REPORT_REPORT_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "report.h"
#include "runner.h"

namespace case_report_test::report_tests {

// The report, as the program writes it.
inline const std::string report(expectedReport);

// The program under test: the one that the environment variable CASE_REPORT_EXE names, where it
// is set and not empty, or else the build's own.
inline const std::string& program()
{
    static const std::string exe = [] {
        const char* const chosen = std::getenv("CASE_REPORT_EXE");
        return std::string(chosen != nullptr && *chosen != '\0' ? chosen : CASE_REPORT_EXE);
    }();
    return exe;
}

// Why this user cannot read the program under test, which `needs` it read (strace, to show what
// its calls carry; qemu, to load it): an execute-only copy that another user owns, say. Empty if
// it can be read.
inline std::string whyUnreadable(const std::string& needs)
{
    if (access(program().c_str(), R_OK) == 0) {
        return "";
    }
    return program() + " cannot be read by this user (" + std::strerror(errno) + "), and " + needs;
}

// How a run must end: by exiting with a status, or by a signal.
struct End {
    Ending ending;
    int value;
};
constexpr End exited(int status)
{
    return {Ending::Exited, status};
}
constexpr End killedBy(int sig)
{
    return {Ending::Signalled, sig};
}

// The program was started, ended as `end` says, wrote `err` to standard error, left the
// descriptions it was handed as it found them, and left nothing holding its output.
inline void expectEnd(const Outcome& o, End end, const std::string& err)
{
    ASSERT_EQ(o.runnerFailure, "");
    ASSERT_NE(o.ending, Ending::TimedOut) << howItEnded(o);
    EXPECT_TRUE(o.ending == end.ending && o.value == end.value)
        << howItEnded(o) << "; standard error: " << o.err;
    EXPECT_EQ(o.err, err);
    EXPECT_EQ(o.changed, "");
    EXPECT_TRUE(o.released) << "something that the program started still held its output";
}

inline Launch ofProgram()
{
    Launch launch;
    launch.exe = program();
    return launch;
}

}  // namespace case_report_test::report_tests

#endif
