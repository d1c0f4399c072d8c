// The runner on older kernels, which lack pidfd_open (before 5.3) or close_range (before 5.9), or
// its CLOSE_RANGE_CLOEXEC (before 5.11): each of the runner's fallbacks is taken where its call is
// refused, and the shards rerun every other test of this program with both calls refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/syscall.h>

#include "probes.h"
#include "runner.h"
#include "runner_test_support.h"
#include "test_support.h"

namespace {

using namespace case_report_test;
using namespace case_report_test::runner_tests;
using case_report_test::operator<<;

constexpr int olderKernelShards = 6;

// The nested run of this program that reruns shard `shard` (from 0) of its other tests, with
// pidfd_open and close_range answered ENOSYS: the rows of RunnerOnAnOlderKernel start it, and
// the check that they rerun every other test lists what it selects.
Launch onAnOlderKernel(int shard)
{
    Launch others = ofThisProgram({"--gtest_filter=-Runner/RunnerOnAnOlderKernel.*"});
    others.env.push_back("GTEST_TOTAL_SHARDS=" + std::to_string(olderKernelShards));
    others.env.push_back("GTEST_SHARD_INDEX=" + std::to_string(shard));
    others.refused = {{SYS_pidfd_open, ENOSYS}, {SYS_close_range, ENOSYS}};
    others.limit = testTimeout;
    return others;
}

class RunnerOnAnOlderKernel : public testing::TestWithParam<int> {};

// On a kernel without pidfd_open (before 5.3) or close_range (before 5.9), the runner does
// without: every other test of this program passes with those calls answered ENOSYS. gtest deals
// the other tests out to the rows, which ctest runs side by side; each row sees some of them run.
TEST_P(RunnerOnAnOlderKernel, PassesTheOtherTests)
{
    if (const std::string& why = whyNoSeccomp(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const Outcome o = run(onAnOlderKernel(GetParam()));
    SCOPED_TRACE("the tests wrote:\n" + quotedTestOutput(o.out + o.err));
    expectExited(o, 0);
    const std::string summary = "\n[==========] ";  // before the count of the tests that ran
    const std::size_t at = o.out.rfind(summary);
    EXPECT_TRUE(at != std::string::npos && std::atoi(o.out.c_str() + at + summary.size()) > 0)
        << "no test ran";
    if (const std::string skipped = skippedTestsIn(o.out); !skipped.empty()) {
        std::printf("Of this shard's tests, these skipped in the nested run: %s\n",
                    skipped.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Runner, RunnerOnAnOlderKernel, testing::Range(0, olderKernelShards),
                         [](const testing::TestParamInfo<int>& shard) {
                             return "Shard" + std::to_string(shard.param + 1) + "Of" +
                                    std::to_string(olderKernelShards);
                         });

// The rows of RunnerOnAnOlderKernel together rerun every test of this program but their own (and
// any disabled, which no run runs): each row's nested run, started with --list-selected first,
// lists the tests that it selects (gtest's --gtest_list_tests lists those of every shard). The
// rows are read from this program's own tests, so that a row left out is seen.
TEST(Runner, OlderKernelShardsTogetherRerunEveryOtherTest)
{
    if (const std::string& why = whyNoSeccomp(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const auto disabled = [](const std::string& name) {
        return name.rfind("DISABLED_", 0) == 0 || name.find("/DISABLED_") != std::string::npos;
    };
    const testing::UnitTest& program = *testing::UnitTest::GetInstance();
    std::set<std::string> others;
    std::set<std::string> rerun;
    for (int i = 0; i < program.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *program.GetTestSuite(i);
        const bool shards = std::string(suite.name()) == "Runner/RunnerOnAnOlderKernel";
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const testing::TestInfo& test = *suite.GetTestInfo(j);
            if (shards) {
                Launch listing = onAnOlderKernel(std::stoi(test.value_param()));
                listing.args.insert(listing.args.begin(), "--list-selected");
                const Outcome o = run(listing);
                expectExited(o, 0);
                std::istringstream names(o.err);
                for (std::string name; std::getline(names, name);) {
                    rerun.insert(name);
                }
            } else if (!disabled(suite.name()) && !disabled(test.name())) {
                others.insert(std::string(suite.name()) + "." + test.name());
            }
        }
    }
    // The names of `names` that `other` lacks, each on a line of its own.
    const auto lackedBy = [](const std::set<std::string>& other,
                             const std::set<std::string>& names) {
        std::string lacked;
        for (const std::string& name : names) {
            lacked += other.count(name) == 0 ? "\n  " + name : "";
        }
        return lacked;
    };
    EXPECT_EQ(lackedBy(rerun, others), "") << "no row reruns these";
    EXPECT_EQ(lackedBy(others, rerun), "") << "rows rerun these, which are not the other tests";
}

struct OlderKernelCase {
    const char* name;
    std::vector<Refusal> refused;  // for the nested test program and all it starts
    bool tracedFallbacks;          // the trace must show each refused call's fallback taken
    // What the nested test program wrote: how its run ended, in howItEnded's words, and what the
    // command wrote, the list of its descriptors.
    std::string wrote;
};

// What the nested test program writes where its run works.
const std::string exitedWithTheThree = "it exited with status 0\n0\n1\n2\n";

class RunnerWithoutNewerCalls : public testing::TestWithParam<OlderKernelCase> {};

// The results of the calls in an strace record whose lines hold `call`, such as "-1 ENOSYS
// (Function not implemented)".
std::vector<std::string> resultsOf(const std::string& calls, const std::string& call)
{
    std::vector<std::string> results;
    std::istringstream lines(calls);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.rfind("= ");
        if (line.find(call) != std::string::npos && equals != std::string::npos) {
            results.push_back(line.substr(equals + 2));
        }
    }
    return results;
}

bool refuses(const OlderKernelCase& row, long call)
{
    return std::any_of(row.refused.begin(), row.refused.end(),
                       [&](const Refusal& r) { return r.call == call; });
}

// One run made by this test program, started with --run-once under the row's refusals:
// - a call refused as a kernel or a container without it answers takes its fallback: the run
//   exits 0 and the command has descriptors 0, 1 and 2 alone; strace sees each fallback taken,
//   and only descriptors that are open marked close-on-exec (without strace, that part skips);
// - any other error of such a call fails the run, and says so: pidfd_open's, made once the
//   command started, as a failure of the runner; close_range's, made by the child before the
//   exec, as a failed start.
TEST_P(RunnerWithoutNewerCalls, TakeTheFallbacks)
{
    const OlderKernelCase& row = GetParam();
    if (const std::string& why = whyNoSeccomp(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string noStrace = row.tracedFallbacks ? whyNoStrace() : "";
    Launch once = ofThisProgram({"--run-once"});
    once.refused = row.refused;
    const TempFile trace;
    if (row.tracedFallbacks && noStrace.empty()) {
        once = traced(once, trace.path(), "pidfd_open,close_range,signalfd4,fcntl");
        once.wrapper.insert(once.wrapper.begin() + 1, "-f");
    }
    const Outcome o = run(once);
    expectExited(o, 0);
    EXPECT_EQ(o.out, row.wrote);
    if (!row.tracedFallbacks) {
        return;
    }
    if (!noStrace.empty()) {
        GTEST_SKIP() << "the fallbacks taken are seen through strace: " << noStrace;
    }
    const std::string calls = trace.contents();
    SCOPED_TRACE("the nested run's calls:\n" + calls);
    const auto any = [](const std::vector<std::string>& results, const char* start) {
        return std::any_of(results.begin(), results.end(),
                           [&](const std::string& r) { return r.rfind(start, 0) == 0; });
    };
    if (refuses(row, SYS_pidfd_open)) {
        EXPECT_TRUE(any(resultsOf(calls, "pidfd_open("), "-1 E"));
        const std::vector<std::string> signalfds = resultsOf(calls, "signalfd4(");
        EXPECT_FALSE(signalfds.empty() || any(signalfds, "-1")) << "no signalfd was made";
    }
    if (refuses(row, SYS_close_range)) {
        EXPECT_TRUE(
            any(resultsOf(calls, "close_range(3, 4294967295, CLOSE_RANGE_CLOEXEC)"), "-1 E"));
        const std::vector<std::string> marks = resultsOf(calls, ", F_SETFD, FD_CLOEXEC)");
        EXPECT_FALSE(marks.empty()) << "no descriptor was marked close-on-exec";
        EXPECT_FALSE(any(marks, "-1")) << "a descriptor that is not open was marked";
    }
}

const OlderKernelCase olderKernelCases[] = {
    {"BeforeLinux5_3",
     {{SYS_pidfd_open, ENOSYS}, {SYS_close_range, ENOSYS}},
     true,
     exitedWithTheThree},
    {"AllowListBeforeBoth",
     {{SYS_pidfd_open, EPERM}, {SYS_close_range, EPERM}},
     true,
     exitedWithTheThree},
    // Linux 5.9 and 5.10 have close_range, but not its CLOSE_RANGE_CLOEXEC.
    {"Linux5_9", {{SYS_close_range, EINVAL}}, true, exitedWithTheThree},
    {"PidfdOpenFailing",
     {{SYS_pidfd_open, EMFILE}},
     false,
     "the runner failed after it started it: pidfd_open: Too many open files\n"},
    {"CloseRangeFailing",
     {{SYS_close_range, ENOMEM}},
     false,
     "it could not be started: close_range: Cannot allocate memory\n"},
};

INSTANTIATE_TEST_SUITE_P(Runner, RunnerWithoutNewerCalls, testing::ValuesIn(olderKernelCases),
                         rowName<OlderKernelCase>);

}  // namespace
