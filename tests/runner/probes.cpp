// The probes of probes.h that start true through the runner.

#include "probes.h"

#include <cerrno>

#include <sys/syscall.h>

#include "machine.h"
#include "runner.h"
#include "test_support.h"

namespace case_report_test {
namespace {

// A run of true, which does nothing and succeeds, for probing what a machine allows.
Launch trueLaunch()
{
    const std::string path = findInPath("true");
    Launch probe;
    probe.exe = path.empty() ? "/bin/true" : path;
    return probe;
}

// Why `probe` shows that something cannot be used, in words, or nothing if it ran cleanly.
std::string whyProbeFailed(const Outcome& probe)
{
    if (!probe.runnerFailure.empty()) {
        return probe.runnerFailure;
    }
    if (probe.ending == Ending::Exited && probe.value == 0 && probe.err.empty()) {
        return "";
    }
    return probe.err.empty() ? howItEnded(probe) : withoutClosingLineFeeds(probe.err);
}

}  // namespace

std::string whyNoTerminalFor(const Launch& launch)
{
    const bool wanted = launch.in == Stdin::Terminal || launch.out == Stdout::Terminal;
    return wanted ? whyNoTerminal() : std::string();
}

const std::string& whyNoStrace()
{
    static const std::string why = [] {
        if (findInPath("strace").empty()) {
            return std::string("strace is not in PATH (Debian: apt-get install strace)");
        }
        const std::string failed = whyProbeFailed(run(traced(trueLaunch(), "/dev/null", "none")));
        return failed.empty() ? failed : "strace cannot trace here: " + failed;
    }();
    return why;
}

const std::string& whyNoSeccomp()
{
    static const std::string why = [] {
        Launch probe = trueLaunch();
        probe.refused = {{SYS_acct, EPERM}};  // a call that true never makes
        const std::string failed = whyProbeFailed(run(probe));
        return failed.empty() ? failed : "no seccomp filter can be installed here: " + failed;
    }();
    return why;
}

}  // namespace case_report_test
