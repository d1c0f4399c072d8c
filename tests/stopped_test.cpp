// The tests of what a test program that a signal stops ends and removes first (stopped.h): this
// test program, started in a nested run of its own, starts a shell in each way that the rows
// name, and is then sent the rows' signals.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>

#include "probes.h"
#include "runner.h"
#include "runner_test_support.h"
#include "test_support.h"

namespace {

using namespace case_report_test;
using namespace case_report_test::runner_tests;
using case_report_test::operator<<;

// What the nested test program's run holds: a shell that starts a sleep, in one of these ways.
enum class Inside {
    Plain,
    Traced,    // the shell runs under strace
    Detached,  // the sleep is started with setsid, in a session of its own
    Nested,    // the shell is run by another nested test program, which this one runs
};

// The word that --stop-in-a-run takes for each.
const char* word(Inside inside)
{
    switch (inside) {
    case Inside::Plain:
        return "plain";
    case Inside::Traced:
        return "traced";
    case Inside::Detached:
        return "detached";
    case Inside::Nested:
        return "nested";
    }
    return "";
}

// What the nested test program leaves when a signal stops it mid-run.
struct StopCase {
    const char* name;
    std::vector<int> sent;  // sent in turn to the nested test program
    int ending;             // the signal that must end it
    Inside inside;
    bool underNohup;  // it is started with SIGHUP ignored
};

class RunnerStopped : public testing::TestWithParam<StopCase> {};

// Removes the folder and all it holds when this goes.
struct RemovedFolder {
    std::string path;
    ~RemovedFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

// What the nested test program of RunnerStopped wrote: its line, the process IDs and the path in
// it, whether it held them all, and whether the path's file was there then; and the session that
// the shell's child was in then.
struct Written {
    std::string line;
    std::array<pid_t, 5> pids{};
    std::string kept;
    bool wrote = false;
    bool keptMade = false;
    pid_t childSession = 0;
};

// The session of process `pid`, as /proc/PID/stat gives it, or 0 where that cannot be read.
pid_t sessionOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    std::istringstream fields(close == std::string::npos ? "" : text.substr(close + 1));
    std::string state;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    return fields >> state >> parent >> group >> session ? session : 0;
}

// A thread that waits, up to hangLimit, for the nested test program's line in pidFile, then sends
// it the signals in `sent`, into `written`. It starts with SIGCHLD blocked, so that it takes none
// of the run's, which the runner's signalfd fallback waits for in the thread that runs.
std::thread stopOnceWritten(const TempFile& pidFile, const std::vector<int>& sent, Written& written)
{
    sigset_t chld;
    sigset_t old;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &chld, &old);
    std::thread stopping([&pidFile, &sent, &written] {
        const auto deadline = std::chrono::steady_clock::now() + hangLimit;
        std::string& line = written.line;
        while (((line = pidFile.contents()).empty() || line.back() != '\n') &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::istringstream fields(line);
        for (pid_t& pid : written.pids) {
            fields >> pid;
        }
        fields >> written.kept;
        written.wrote = !fields.fail() && std::all_of(written.pids.begin(), written.pids.end(),
                                                      [](pid_t pid) { return pid > 1; });
        struct stat st {};
        written.keptMade = written.wrote && stat(written.kept.c_str(), &st) == 0;
        written.childSession = written.wrote ? sessionOf(written.pids[4]) : 0;
        for (const int sig : sent) {
            if (written.wrote) {
                kill(written.pids[0], sig);
            }
        }
    });
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return stopping;
}

// A test program that a signal stops mid-run, as Ctrl-C, timeout or a cancelled CI job stops it,
// ends what its run started and removes its temporary files, then ends by that signal; one that
// was started with SIGHUP ignored leaves it ignored. What it ends includes a process in a session
// of its own, which no group's kill reaches, and, where its run is another test program, all that
// one started in turn, and that one's files go too. This test program, started with
// --stop-in-a-run (see main, in runner_test_main.cpp, and stopInARun there) in a temporary folder
// of its own, writes the process IDs of what it started and a TempFile's path, and is then sent
// the row's signals.
TEST_P(RunnerStopped, EndsWhatItStartedAndRemovesItsFiles)
{
    const StopCase& row = GetParam();
    if (const std::string& why = row.inside == Inside::Traced ? whyNoStrace() : ""; !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (row.underNohup && findInPath("nohup").empty()) {
        GTEST_SKIP() << "no nohup in PATH";
    }
    if (row.inside == Inside::Detached && findInPath("setsid").empty()) {
        GTEST_SKIP() << "no setsid in PATH";
    }
    const RemovedFolder folder{makeUniqueFolder()};
    ASSERT_FALSE(folder.path.empty()) << whyNoUniqueFolder(errno);
    const TempFile pidFile;
    Launch nested = ofThisProgram({"--stop-in-a-run", pidFile.path(), word(row.inside)});
    nested.env.push_back("TEST_TMPDIR=" + folder.path);
    if (row.underNohup) {
        nested.wrapper = {"nohup"};
    }
    Written written;
    std::thread stopping = stopOnceWritten(pidFile, row.sent, written);
    const Outcome o = run(nested);
    stopping.join();
    const auto& [line, pids, kept, wrote, keptMade, childSession] = written;
    const char* const names[] = {"the test program", "the test program that ran the shell",
                                 "the shell's parent", "the shell", "the shell's child"};
    ASSERT_TRUE(wrote) << "the nested test program wrote " << testing::PrintToString(line) << "; "
                       << howItEnded(o) << "; standard error: " << o.err;
    EXPECT_EQ(pids[1] != pids[0], row.inside == Inside::Nested)
        << "the shell was run by " << pids[1];
    EXPECT_EQ(pids[2] != pids[1], row.inside == Inside::Traced)
        << "the shell's parent is " << pids[2];
    EXPECT_EQ(childSession == pids[4], row.inside == Inside::Detached)
        << "the shell's child was in session " << childSession;
    const auto goneBy = std::chrono::steady_clock::now() + hangLimit;
    while (!std::all_of(pids.begin(), pids.end(), gone) &&
           std::chrono::steady_clock::now() < goneBy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::size_t i = 0; i < std::size(pids); ++i) {
        EXPECT_TRUE(gone(pids[i]))
            << names[i] << ", process " << pids[i] << ", outlived the test program that started it";
        if (!gone(pids[i])) {
            kill(pids[i], SIGKILL);
        }
    }
    EXPECT_TRUE(o.ending == Ending::Signalled && o.value == row.ending)
        << howItEnded(o) << "; standard error: " << o.err;
    EXPECT_TRUE(keptMade) << kept << " was not there while the nested test program ran";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << "left in " << folder.path;
}

const StopCase stopCases[] = {
    {"InterruptedUnderStrace", {SIGINT}, SIGINT, Inside::Traced, false},
    {"TerminatedUnderStrace", {SIGTERM}, SIGTERM, Inside::Traced, false},
    {"HungUpUnderStrace", {SIGHUP}, SIGHUP, Inside::Traced, false},
    {"Interrupted", {SIGINT}, SIGINT, Inside::Plain, false},
    {"Terminated", {SIGTERM}, SIGTERM, Inside::Plain, false},
    // SIGHUP, were it not ignored, would come first, being the lower number.
    {"HangupIgnoredUnderNohup", {SIGHUP, SIGTERM}, SIGTERM, Inside::Plain, true},
    {"InterruptedWithItsChildInASessionOfItsOwn", {SIGINT}, SIGINT, Inside::Detached, false},
    {"TerminatedWithItsChildInASessionOfItsOwn", {SIGTERM}, SIGTERM, Inside::Detached, false},
    {"InterruptedInANestedTestProgram", {SIGINT}, SIGINT, Inside::Nested, false},
    {"TerminatedInANestedTestProgram", {SIGTERM}, SIGTERM, Inside::Nested, false},
};

INSTANTIATE_TEST_SUITE_P(Runner, RunnerStopped, testing::ValuesIn(stopCases), rowName<StopCase>);

}  // namespace
