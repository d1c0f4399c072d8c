// The pieces that runner_test_support.h offers the files of runner_test.

#include "runner_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace case_report_test::runner_tests {

std::string self()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    // readlink does not end the path with a null byte, so the string is built from the count; -1
    // on failure gives the empty string.
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

Launch shell(const std::string& script)
{
    Launch launch;
    launch.exe = "/bin/sh";
    // Whatever a caller appends to args after the script reaches it as $0, $1 and so on.
    launch.args = {"-c", script};
    return launch;
}

// The `:` after ls keeps a shell that execs a lone last command, as bash does, from listing those
// of ls, its folder's among them.
Launch listingItsDescriptors()
{
    return shell("ls -1 /proc/$$/fd; :");
}

void expectExited(const Outcome& o, int status)
{
    // A failure here returns from this function alone, so the calling test goes on.
    ASSERT_EQ(o.runnerFailure, "");
    EXPECT_EQ(o.ending, Ending::Exited) << howItEnded(o);
    EXPECT_EQ(o.value, status) << howItEnded(o) << "; standard error: " << o.err;
    EXPECT_TRUE(o.released);
}

Launch ofFixture(std::vector<std::string> args)
{
    Launch launch;
    launch.exe = RUNNER_FIXTURE;
    launch.args = std::move(args);
    return launch;
}

Launch withStreams(Launch launch, Stdin in, Stdout out)
{
    launch.in = in;
    launch.out = out;
    return launch;
}

bool gone(pid_t pid)
{
    // Signal 0 only probes: EPERM still means that the process exists, and a zombie passes the
    // probe, so its state is read below.
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name stands in parentheses and may hold a ')' itself, so the last one is sought:
    // "7 (a) b) Z 1" matches at ") Z ". An unreadable stat leaves the text empty and counts as not
    // gone.
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && text.compare(close, 4, ") Z ") == 0;
}

Launch ofThisProgram(std::vector<std::string> args)
{
    Launch nested;
    nested.exe = self();
    nested.args = std::move(args);
    for (const char* name : {"PATH", "TMPDIR"}) {
        // A variable that is unset here is left out, not passed on as empty.
        if (const char* value = std::getenv(name)) {
            nested.env.push_back(std::string(name) + "=" + value);
        }
    }
    return nested;
}

}  // namespace case_report_test::runner_tests
