// The runner's own tests. They start a shell, other system tools and the fixture of
// runner_fixture.cpp, never the program under test, so they run whatever CASE_REPORT_EXE holds.
// Every report that the end-to-end tables rely on is seen here in a run that must cause it.

#include "runner.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "private_locale.h"

namespace {

using namespace case_report_test;

std::string self()
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

Launch shell(const std::string& script)
{
    Launch launch;
    launch.exe = "/bin/sh";
    launch.args = {"-c", script};
    return launch;
}

void expectExited(const Outcome& o, int status)
{
    ASSERT_EQ(o.runnerFailure, "");
    EXPECT_EQ(o.ending, Ending::Exited) << howItEnded(o);
    EXPECT_EQ(o.value, status) << howItEnded(o) << "; standard error: " << o.err;
    EXPECT_TRUE(o.released);
}

enum class Way { Plain, OnATerminal, OwnStdinClosed, ThroughStrace };

struct Handover {
    const char* name;
    Way way;
};

void PrintTo(const Handover& row, std::ostream* os)
{
    *os << row.name;
}

class RunnerHandover : public testing::TestWithParam<Handover> {};

// The command gets 0, 1 and 2 and no other descriptor, whatever the test program holds without
// close-on-exec, even with its own standard input closed, and through a wrapper too.
TEST_P(RunnerHandover, OnlyTheThreeStandardDescriptors)
{
    const Way way = GetParam().way;
    Launch launch = shell("ls -1 /proc/$$/fd");
    if (way == Way::OnATerminal) {
        if (const std::string why = whyNoTerminal(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        launch.in = Stdin::Terminal;
        launch.out = Stdout::Terminal;
    }
    if (way == Way::ThroughStrace) {
        if (const std::string& why = whyNoStrace(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    const TempFile trace;
    if (way == Way::ThroughStrace) {
        launch = traced(launch, trace.path(), "none");
    }
    const int inherited = open("/dev/null", O_RDONLY);  // without close-on-exec, as if inherited
    ASSERT_GE(inherited, 0);
    const int ownStdin = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (way == Way::OwnStdinClosed) {
        close(STDIN_FILENO);
    }
    const Outcome o = run(launch);
    if (way == Way::OwnStdinClosed) {
        dup2(ownStdin, STDIN_FILENO);
    }
    close(ownStdin);
    close(inherited);
    expectExited(o, 0);
    EXPECT_EQ(o.out, "0\n1\n2\n");
    EXPECT_EQ(o.changed, "");
}

const Handover handovers[] = {
    {"Plain", Way::Plain},
    {"OnATerminal", Way::OnATerminal},
    {"WithTheTestProgramsOwnStdinClosed", Way::OwnStdinClosed},
    {"ThroughStrace", Way::ThroughStrace},
};

INSTANTIATE_TEST_SUITE_P(Runner, RunnerHandover, testing::ValuesIn(handovers),
                         [](const testing::TestParamInfo<Handover>& row) {
                             return std::string(row.param.name);
                         });

// The kernel's own struct sigaction on x86-64, through which this test program can ignore even the
// two signals that glibc keeps for itself, as glibc's posix_spawn hands them to a new program.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    std::uint64_t mask;
};

// Every signal starts at its default and unblocked, whatever the test program has done with its
// own, even with every signal that the kernel lets it ignore ignored (glibc's two, the real-time
// ones and SIGCHLD among them) and every one blocked; but SIGPIPE and SIGXFSZ where a launch asks
// for them ignored.
TEST(Runner, StartsEverySignalAtItsDefault)
{
    KernelSigaction old[NSIG] = {};
    const KernelSigaction ignore{SIG_IGN, 0, nullptr, 0};
    for (int sig = 1; sig < NSIG; ++sig) {
        syscall(SYS_rt_sigaction, sig, &ignore, &old[sig], sizeof ignore.mask);
    }
    sigset_t all;
    sigfillset(&all);
    sigset_t oldMask;
    sigprocmask(SIG_BLOCK, &all, &oldMask);

    Launch launch = shell("exec grep -E '^Sig(Blk|Ign)' /proc/self/status");
    const Outcome plain = run(launch);
    launch.sigpipe = Disposition::Ignored;
    launch.sigxfsz = Disposition::Ignored;
    const Outcome bothIgnored = run(launch);

    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
        syscall(SYS_rt_sigaction, sig, &old[sig], nullptr, sizeof ignore.mask);
    }
    expectExited(plain, 0);
    EXPECT_EQ(plain.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
    expectExited(bothIgnored, 0);
    EXPECT_EQ(bothIgnored.out, "SigBlk:\t0000000000000000\nSigIgn:\t0000000001001000\n");
}

// The command gets no core file and the launch's file-size limit, soft and hard alike.
TEST(Runner, SetsTheLimits)
{
    Launch launch = shell(
        "exec awk '/^Max (core )?file size/ { print $(NF - 2), $(NF - 1) }' /proc/self/limits");
    launch.fileSizeLimit = 4096;
    const Outcome o = run(launch);
    expectExited(o, 0);
    EXPECT_EQ(o.out, "4096 4096\n0 0\n");
}

struct EnvCase {
    const char* name;
    std::optional<std::string> asan, lsan, ubsan;  // the test program's own; nullopt: none
    std::vector<std::string> env;                  // the launch's
    bool throughStrace;
    std::string expected;  // what env prints
};

void PrintTo(const EnvCase& row, std::ostream* os)
{
    *os << row.name;
}

class RunnerEnvironment : public testing::TestWithParam<EnvCase> {};

// The command's environment is the launch's, after the sanitizers' options of the test program's
// own, to which a launch's value of one of them is added.
TEST_P(RunnerEnvironment, IsTheLaunchsAfterTheSanitizersOptions)
{
    const EnvCase& row = GetParam();
    if (row.throughStrace) {
        if (const std::string& why = whyNoStrace(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    const ScopedEnv asan("ASAN_OPTIONS", row.asan);
    const ScopedEnv lsan("LSAN_OPTIONS", row.lsan);
    const ScopedEnv ubsan("UBSAN_OPTIONS", row.ubsan);
    const ScopedEnv other("CASE_REPORT_RUNNER_UNSEEN", "1");
    Launch launch;
    launch.exe = findInPath("env");
    ASSERT_NE(launch.exe, "") << "no env in PATH";
    launch.env = row.env;
    const TempFile trace;
    if (row.throughStrace) {
        launch = traced(launch, trace.path(), "none");
    }
    const Outcome o = run(launch);
    expectExited(o, 0);
    EXPECT_EQ(o.out, row.expected);
}

const EnvCase envCases[] = {
    {"TheMachinesOptionsFirst",
     "detect_leaks=1",
     "report_objects=1",
     "print_stacktrace=1",
     {"B=2", "ASAN_OPTIONS=abort_on_error=1", "A=1"},
     false,
     "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1\nLSAN_OPTIONS=report_objects=1\n"
     "UBSAN_OPTIONS=print_stacktrace=1\nB=2\nA=1\n"},
    {"TheLaunchsOptionsWhereTheMachineHasNone",
     std::nullopt,
     std::nullopt,
     std::nullopt,
     {"ASAN_OPTIONS=abort_on_error=1", "UBSAN_OPTIONS=halt_on_error=1"},
     false,
     "ASAN_OPTIONS=abort_on_error=1\nUBSAN_OPTIONS=halt_on_error=1\n"},
    // LeakSanitizer, which cannot work under ptrace, is turned off through ASan's variable and
    // LSan's alike, after whatever the machine says.
    {"TracedWithoutLeakSanitizer",
     "detect_leaks=1",
     std::nullopt,
     std::nullopt,
     {},
     true,
     "ASAN_OPTIONS=detect_leaks=1:detect_leaks=0\nLSAN_OPTIONS=detect_leaks=0\n"},
};

INSTANTIATE_TEST_SUITE_P(Runner, RunnerEnvironment, testing::ValuesIn(envCases),
                         [](const testing::TestParamInfo<EnvCase>& row) {
                             return std::string(row.param.name);
                         });

// Whatever the command leaves of the data on its standard input is handed back.
TEST(Runner, TellsWhatIsLeftUnread)
{
    for (const Stdin in : {Stdin::Pipe, Stdin::File}) {
        SCOPED_TRACE(in == Stdin::Pipe ? "a pipe" : "a file");
        Launch launch = shell("exec dd of=/dev/null bs=1 count=4 status=none");
        launch.in = in;
        launch.input = "0123456789\n";
        const Outcome o = run(launch);
        expectExited(o, 0);
        EXPECT_EQ(o.unread, "456789\n");
    }
}

// A run still going when its time is up is killed with whatever wraps it: once the runner is
// done, nothing holds the output pipes any more.
TEST(Runner, KillsAHungRunWithItsWrapper)
{
    Launch launch;
    launch.wrapper = {"/bin/sh", "-c", "\"$@\"; exit", "sh"};
    launch.exe = "/bin/sleep";
    launch.args = {"60"};
    launch.limit = std::chrono::seconds(1);
    const Outcome o = run(launch);
    EXPECT_EQ(o.ending, Ending::TimedOut) << howItEnded(o);
    EXPECT_TRUE(o.released) << "the wrapped sleep outlived the time-out";
}

// A start that fails is told apart from anything a program could write: the outcome names the
// runner's step and its reason, and nothing reaches standard output or error.
TEST(Runner, TellsAFailedStartApart)
{
    Launch missing;
    missing.exe = "/nonexistent/program";
    const Outcome o = run(missing);
    EXPECT_EQ(o.ending, Ending::NotStarted);
    EXPECT_EQ(o.runnerFailure, "execve /nonexistent/program: No such file or directory");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");

    Launch unwrapped = shell("true");
    unwrapped.wrapper = {"case-report-no-such-wrapper"};
    EXPECT_EQ(run(unwrapped).runnerFailure, "no case-report-no-such-wrapper in PATH");
}

// A folder that cannot be used for the run's files is named in the failure.
TEST(Runner, NamesATemporaryFolderItCannotUse)
{
    const std::string folder = "/nonexistent/case-report-" + std::to_string(getpid()) + "/";
    const ScopedEnv tmpdir("TMPDIR", folder);
    const ScopedEnv testTmpdir("TEST_TMPDIR", folder);
    Launch launch = shell("true");
    launch.out = Stdout::File;
    EXPECT_EQ(run(launch).runnerFailure,
              "cannot make a file in " + folder + ": No such file or directory");
    try {
        const TempFile file;
        ADD_FAILURE() << "a file was made in " << folder;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot make a file in " + folder + ": No such file or directory");
    }
}

// Whether the process is gone, or only a zombie that its new parent has not reaped yet.
bool gone(pid_t pid)
{
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && text.compare(close, 4, ") Z ") == 0;
}

// A test program killed mid-run, as a ctest time-out or Ctrl-C kills it, takes what it started
// with it. This test program, started with --hold-a-run (see main), runs a shell that writes its
// process ID and kills that test program with SIGKILL before it would sleep.
TEST(Runner, RunDiesWithTheTestProgram)
{
    const TempFile pidFile;
    Launch holder;
    holder.exe = self();
    holder.args = {"--hold-a-run", pidFile.path()};
    const Outcome o = run(holder);
    ASSERT_TRUE(o.ending == Ending::Signalled && o.value == SIGKILL)
        << howItEnded(o) << "; standard error: " << o.err;
    const pid_t pid = static_cast<pid_t>(std::atoi(pidFile.contents().c_str()));
    ASSERT_GT(pid, 0) << "the held shell wrote no process ID";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gone(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone(pid)) << "process " << pid << " outlived the test program that started it";
    if (!gone(pid)) {
        kill(pid, SIGKILL);
    }
}

// On a kernel without pidfd_open (before 5.3) or close_range (before 5.9), the runner does
// without: every other test of this program passes with those calls answered ENOSYS.
TEST(Runner, WorksOnAnOlderKernel)
{
    if (const std::string& why = whyNoSeccomp(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Launch others;
    others.exe = self();
    others.args = {"--gtest_filter=-Runner.WorksOnAnOlderKernel"};
    for (const char* name : {"PATH", "TMPDIR"}) {
        if (const char* value = std::getenv(name)) {
            others.env.push_back(std::string(name) + "=" + value);
        }
    }
    others.refused = {{SYS_pidfd_open, ENOSYS}, {SYS_close_range, ENOSYS}};
    others.limit = std::chrono::seconds(45);
    const Outcome o = run(others);
    SCOPED_TRACE("the tests wrote:\n" + o.out + o.err);
    expectExited(o, 0);
}

}  // namespace

// Started as `runner_test --hold-a-run FILE`, this program runs a shell that writes its process ID
// into FILE, kills this program, and then would sleep for longer than any test waits; otherwise
// it runs the tests.
int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--hold-a-run") {
        Launch hold = shell("echo $$ >\"$0\"; kill -KILL $PPID; exec sleep 60");
        hold.args.push_back(argv[2]);
        hold.limit = std::chrono::seconds(120);
        run(hold);
        return 0;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
