// The tests of run() (runner.h): what a command is handed (descriptors, signals, limits, the
// environment, files, refused calls and a group of its own), what the outcome says of what it
// changed, held or left unread, how a paused reader and a signal sent once it blocks reach it,
// how a failed start, a hung run and the test program's own death end it, and how a program is
// found in PATH (machine.h). They start a shell, other system tools, the fixture of
// runner_fixture.cpp and this test program itself, never the program under test, so they run
// whatever CASE_REPORT_EXE holds. Every report that the end-to-end tables rely on is seen here in
// a run that must cause it.

#include "runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "probes.h"
#include "runner_test_support.h"
#include "test_support.h"

namespace {

using namespace case_report_test;
using namespace case_report_test::runner_tests;
using case_report_test::operator<<;

enum class Way { Plain, OnATerminal, OwnStdinClosed, ThroughStrace };

struct Handover {
    const char* name;
    Way way;
};

class RunnerHandover : public testing::TestWithParam<Handover> {};

// The command gets 0, 1 and 2 and no other descriptor, whatever the test program holds without
// close-on-exec, even with its own standard input closed, and through a wrapper too.
TEST_P(RunnerHandover, OnlyTheThreeStandardDescriptors)
{
    const Way way = GetParam().way;
    Launch launch = listingItsDescriptors();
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

INSTANTIATE_TEST_SUITE_P(Runner, RunnerHandover, testing::ValuesIn(handovers), rowName<Handover>);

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
    // Through the system call too, since glibc's sigprocmask leaves its own two unblocked.
    const std::uint64_t all = ~std::uint64_t{0};
    std::uint64_t oldMask = 0;
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &all, &oldMask, sizeof all);

    Launch launch = shell("exec grep -E '^Sig(Blk|Ign)' /proc/self/status");
    const Outcome plain = run(launch);
    launch.sigpipe = Disposition::Ignored;
    launch.sigxfsz = Disposition::Ignored;
    const Outcome bothIgnored = run(launch);

    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &oldMask, nullptr, sizeof oldMask);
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

INSTANTIATE_TEST_SUITE_P(Runner, RunnerEnvironment, testing::ValuesIn(envCases), rowName<EnvCase>);

// A cooked terminal on standard input and output, whose settings `stty` changes as it is told.
Launch onATerminal(const std::string& stty)
{
    Launch launch = withStreams(shell("exec stty " + stty), Stdin::Terminal, Stdout::Terminal);
    launch.terminal = TerminalMode::Cooked;
    return launch;
}

// A cooked terminal on standard output alone, whose settings `stty` changes as it is told.
Launch onStdoutsTerminalAlone(const std::string& stty)
{
    Launch launch =
        withStreams(shell("exec stty " + stty + " <&1"), Stdin::DevNull, Stdout::Terminal);
    launch.terminal = TerminalMode::Cooked;
    return launch;
}

struct ChangeCase {
    const char* name;
    Launch launch;
    std::string expected;  // Outcome::changed, each change's flags left out
};

class RunnerChanges : public testing::TestWithParam<ChangeCase> {};

// Outcome::changed names each description whose file status flags the command changed, and a
// terminal whose input, output, control or local modes, control characters or speed it changed.
TEST_P(RunnerChanges, AreNamed)
{
    const Launch& launch = GetParam().launch;
    if (const std::string why = whyNoTerminalFor(launch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const Outcome o = run(launch);
    expectExited(o, 0);
    EXPECT_EQ(o.err, "") << "standard error: " << o.err;
    std::string named = o.changed;
    for (std::size_t at; (at = named.find(" went from ")) != std::string::npos;) {
        named.erase(at, named.find(';', at) - at);
    }
    EXPECT_EQ(named, GetParam().expected) << o.changed;
}

const ChangeCase changeCases[] = {
    {"Nothing", shell("true"), ""},
    {"StdinNonblocking", ofFixture({"flags", "0", "+nonblock"}),
     "standard input's file status flags; "},
    {"StdoutNoLongerAppending",
     withStreams(ofFixture({"flags", "1", "-append"}), Stdin::DevNull, Stdout::AppendedFile),
     "standard output's file status flags; "},
    {"StderrNonblocking", ofFixture({"flags", "2", "+nonblock"}),
     "standard error's file status flags; "},
    // Standard input and output are one terminal, named once.
    {"TerminalInputMode", onATerminal("-icrnl"), "standard input's terminal settings changed; "},
    {"TerminalOutputMode", onATerminal("-opost"), "standard input's terminal settings changed; "},
    {"TerminalControlMode", onATerminal("cstopb"), "standard input's terminal settings changed; "},
    {"TerminalEchoOff", onATerminal("-echo"), "standard input's terminal settings changed; "},
    {"TerminalCanonicalOff", onATerminal("-icanon"),
     "standard input's terminal settings changed; "},
    {"TerminalControlCharacter", onATerminal("intr ^X"),
     "standard input's terminal settings changed; "},
    {"TerminalSpeed", onATerminal("1200"), "standard input's terminal settings changed; "},
    {"TerminalOnStdoutAlone", onStdoutsTerminalAlone("-echo"),
     "standard output's terminal settings changed; "},
};

INSTANTIATE_TEST_SUITE_P(Runner, RunnerChanges, testing::ValuesIn(changeCases),
                         rowName<ChangeCase>);

struct HeldCase {
    const char* name;
    std::string script;  // leaves a sleep behind, whose process ID it writes, or nothing
    bool released;
};

class RunnerRelease : public testing::TestWithParam<HeldCase> {};

// Outcome::released is false while a process that the command left behind holds standard output
// or standard error, and true when nothing does. The grace is short, since whatever holds an
// output here holds it for 30 s.
TEST_P(RunnerRelease, TellsWhetherAnythingHoldsTheOutput)
{
    Launch launch = shell(GetParam().script);
    launch.releaseGrace = std::chrono::milliseconds(100);
    const Outcome o = run(launch);
    ASSERT_EQ(o.runnerFailure, "");
    EXPECT_EQ(o.ending, Ending::Exited) << howItEnded(o);
    const pid_t left = static_cast<pid_t>(std::atoi((o.out + o.err).c_str()));
    if (left > 0) {
        kill(left, SIGKILL);
    }
    EXPECT_EQ(o.released, GetParam().released);
}

const HeldCase heldCases[] = {
    {"NothingLeftBehind", "exit 0", true},
    {"StdoutHeld", "sleep 30 2>/dev/null & echo $! >&2", false},
    {"StderrHeld", "sleep 30 >/dev/null & echo $!", false},
};

INSTANTIATE_TEST_SUITE_P(Runner, RunnerRelease, testing::ValuesIn(heldCases), rowName<HeldCase>);

// A paused reader holds the command's first write, however small, since the pipe is full when it
// starts, and then reads all of it, more than the pipe takes included. The command ends only once
// the reader is back, as the time that run() takes shows: the pause is counted from the exec,
// after the clock is read here. The pause need only outlast the few milliseconds the command takes
// alone.
TEST(Runner, PausesTheReader)
{
    const std::chrono::milliseconds pause(200);
    for (const std::size_t size : {std::size_t{1}, std::size_t{200000}}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        Launch launch = shell("exec head -c " + std::to_string(size) + " /dev/zero");
        launch.readerPause = pause;
        const auto start = std::chrono::steady_clock::now();
        const Outcome o = run(launch);
        const auto took = std::chrono::steady_clock::now() - start;
        expectExited(o, 0);
        EXPECT_EQ(o.out, std::string(size, '\0'));
        EXPECT_GE(milliseconds(took), milliseconds(pause)) << "the command wrote without waiting";
        EXPECT_LT(milliseconds(took), milliseconds(pause + hangLimit))
            << "the reader did not come back after its pause";
    }
}

struct BlockedCase {
    const char* name;
    std::string script;               // what the command does once it is busy no more
    std::chrono::milliseconds pause;  // the reader's
    bool writes;  // whether the script's write blocks, so that the run ends early
};

class RunnerSignalWhenBlocked : public testing::TestWithParam<BlockedCase> {};

// Launch::signalWhenBlocked reaches a command that is busy elsewhere first only once it waits in a
// write, long before the reader's pause is up, or at the pause's end if it never writes. While it
// is busy the shell traps the signal, and it then says so, so that a signal sent too early shows
// either way: as the trap's status 3, or as the missing line, where it came before the trap was
// set. Busy for 200 ms, it is looked at some twenty times by a runner that looks every 10 ms.
TEST_P(RunnerSignalWhenBlocked, ComesOnceTheCommandWaitsInAWrite)
{
    const BlockedCase& row = GetParam();
    Launch launch = shell("trap 'echo signalled while busy >&2; exit 3' TERM; sleep 0.2; "
                          "echo busy no more >&2; trap - TERM; " +
                          row.script);
    launch.readerPause = row.pause;
    launch.signalWhenBlocked = SIGTERM;
    const auto start = std::chrono::steady_clock::now();
    const Outcome o = run(launch);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(o.runnerFailure, "");
    SCOPED_TRACE("the run took " + std::to_string(milliseconds(took)) + " ms, against a pause of " +
                 std::to_string(milliseconds(row.pause)) + " ms");
    EXPECT_TRUE(o.ending == Ending::Signalled && o.value == SIGTERM) << howItEnded(o);
    EXPECT_EQ(o.err, "busy no more\n");
    if (row.writes) {
        EXPECT_LT(milliseconds(took), milliseconds(row.pause))
            << "the signal came at the pause's end, not as the write blocked";
    } else {
        EXPECT_GE(milliseconds(took), milliseconds(row.pause))
            << "the signal came before the pause's end";
    }
}

// Each pause outlasts the busy 200 ms with room on a loaded machine, where a starved shell has
// taken over 500 ms to get through it; only the second row waits for its pause: a fifth of the long
// pause (2 s at the default setting), and never less than 500 ms.
const BlockedCase blockedCases[] = {
    {"BusyThenWriting", "exec head -c 200000 /dev/zero", longPause, true},
    {"NeverWriting", "exec sleep 30", std::max(longPause / 5, std::chrono::milliseconds(500)),
     false},
};

INSTANTIATE_TEST_SUITE_P(Runner, RunnerSignalWhenBlocked, testing::ValuesIn(blockedCases),
                         rowName<BlockedCase>);

struct FileCase {
    const char* name;
    Stdout out;
    std::string expected;  // what the fixture finds of the file's locks and O_APPEND
};

class RunnerOutputFile : public testing::TestWithParam<FileCase> {};

// What the fixture's locks mode writes where each lock it tries is `found` and O_APPEND `append`.
std::string locksFound(const std::string& found, const std::string& append)
{
    return "exclusive flock: " + found + "\nshared flock: " + found +
           "\nexclusive open file description lock: " + found +
           "\nshared open file description lock: " + found + "\nO_APPEND: " + append + "\n";
}

// While the command runs, it can take neither a flock nor an open file description lock on a
// file that holds data, shared or exclusive, since the runner's own open holds both exclusive, and
// only the appended file has O_APPEND.
TEST_P(RunnerOutputFile, IsLockedAndOpenedAsTheRowSays)
{
    Launch launch = ofFixture({"locks"});
    launch.out = GetParam().out;
    launch.earlier = "earlier\n";
    const Outcome o = run(launch);
    expectExited(o, 0);
    EXPECT_EQ(o.err, GetParam().expected);
    EXPECT_EQ(o.out, launch.out == Stdout::File ? "" : "earlier\n");
}

const FileCase fileCases[] = {
    {"File", Stdout::File, locksFound("free", "off")},
    {"FileHoldingData", Stdout::FileHoldingData, locksFound("held", "off")},
    {"AppendedFile", Stdout::AppendedFile, locksFound("held", "on")},
};

INSTANTIATE_TEST_SUITE_P(Runner, RunnerOutputFile, testing::ValuesIn(fileCases), rowName<FileCase>);

// A file handed over as standard input is read-only and one as standard output write-only, as a
// shell's < and > open them: the fixture finds the same under the runner as under sh.
TEST(Runner, HandsFilesOverAsAShellDoes)
{
    Launch launch = ofFixture({"cross"});
    launch.in = Stdin::File;
    launch.out = Stdout::File;
    const Outcome o = run(launch);
    expectExited(o, 0);

    const TempFile in;
    const TempFile out;
    Launch viaShell = shell("exec \"$0\" cross <\"$1\" >\"$2\"");
    viaShell.args.insert(viaShell.args.end(), {RUNNER_FIXTURE, in.path(), out.path()});
    const Outcome sh = run(viaShell);
    expectExited(sh, 0);
    EXPECT_EQ(sh.err, "write to 0: EBADF\nread from 1: EBADF\n");
    EXPECT_EQ(o.err, sh.err);
}

struct RefusalCase {
    const char* name;
    std::vector<Refusal> refused;
};

class RunnerRefusals : public testing::TestWithParam<RefusalCase> {};

// The command sees each refused call answered with the launch's errno, and every other call as it
// is answered without the launch's refusals (the kernel may lack a call, or a filter that the
// test program itself runs under refuse it).
TEST_P(RunnerRefusals, AnswerWithTheirErrno)
{
    if (const std::string& why = whyNoSeccomp(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const Outcome unrefused = run(ofFixture({"calls"}));
    expectExited(unrefused, 0);
    std::string expected;
    std::istringstream lines(unrefused.err);
    for (std::string line; std::getline(lines, line);) {
        const std::string name = line.substr(0, line.find(':'));
        const long call = name == "pidfd_open" ? SYS_pidfd_open : SYS_close_range;
        for (const Refusal& r : GetParam().refused) {
            if (r.call == call) {
                line = name + ": " + strerrorname_np(r.error);
            }
        }
        expected += line + "\n";
    }
    Launch launch = ofFixture({"calls"});
    launch.refused = GetParam().refused;
    const Outcome o = run(launch);
    expectExited(o, 0);
    EXPECT_EQ(o.err, expected);
}

const RefusalCase refusalCases[] = {
    {"PidfdOpen", {{SYS_pidfd_open, ENOSYS}}},
    {"CloseRange", {{SYS_close_range, EPERM}}},
    {"Both", {{SYS_pidfd_open, EPERM}, {SYS_close_range, EINVAL}}},
};

INSTANTIATE_TEST_SUITE_P(Runner, RunnerRefusals, testing::ValuesIn(refusalCases),
                         rowName<RefusalCase>);

// A launch with a filter gets no-new-privileges before it. Root can install a filter without it,
// so where the tests run as root only this shows it missing.
TEST(Runner, SetsNoNewPrivilegesUnderItsFilter)
{
    if (const std::string& why = whyNoSeccomp(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1) {
        GTEST_SKIP() << "this test program has no-new-privileges set already, which every command "
                        "it starts inherits";
    }
    Launch launch = shell("exec grep -E '^(NoNewPrivs|Seccomp):' /proc/self/status");
    launch.refused = {{SYS_close_range, ENOSYS}};
    const Outcome o = run(launch);
    expectExited(o, 0);
    EXPECT_EQ(o.out, "NoNewPrivs:\t1\nSeccomp:\t2\n");
}

// Whatever the command leaves of the data on its standard input is handed back, from a pipe, a
// file or what was typed ahead on a cooked terminal, up to the 4095 bytes typed ahead in lines.
TEST(Runner, TellsWhatIsLeftUnread)
{
    std::string lines;
    for (int i = 0; i < 65; ++i) {
        lines += std::string(62, 'x') + "\n";  // 65 lines of 63 bytes: 4095
    }
    for (const Stdin in : {Stdin::Pipe, Stdin::File, Stdin::Terminal}) {
        SCOPED_TRACE(in == Stdin::Pipe ? "a pipe" : in == Stdin::File ? "a file" : "a terminal");
        if (const std::string why = whyNoTerminal(); in == Stdin::Terminal && !why.empty()) {
            GTEST_SKIP() << why;
        }
        for (const std::string& input : {std::string("0123456789\n"), lines}) {
            Launch launch = shell("exec dd of=/dev/null bs=1 count=4 status=none");
            launch.in = in;
            launch.terminal = TerminalMode::Cooked;
            launch.input = input;
            const Outcome o = run(launch);
            expectExited(o, 0);
            EXPECT_EQ(o.unread, input.substr(4));
        }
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
    // Long enough for the wrapper to have started the sleep, whose hold on the output shows a
    // kill that missed it.
    launch.limit = std::chrono::milliseconds(200);
    const Outcome o = run(launch);
    EXPECT_EQ(o.ending, Ending::TimedOut) << howItEnded(o);
    EXPECT_TRUE(o.released) << "the wrapped sleep outlived the time-out";
}

// A start that fails, or a launch that cannot be started as it is, is told apart from anything a
// program could write: the outcome is NotStarted and names the runner's step and its reason, and
// nothing reaches standard output or error. Input that would block the runner, be lost or be
// taken otherwise than as written is refused before any of it is written: more than the pipe
// holds or than the 4095 bytes typed ahead on a cooked terminal, a control character there, and
// any on a raw terminal.
TEST(Runner, TellsAFailedStartApart)
{
    Launch missing;
    missing.exe = "/nonexistent/program";
    Launch unwrapped = shell("true");
    unwrapped.wrapper = {"case-report-no-such-wrapper"};
    Launch pausedOnAFile = shell("true");
    pausedOnAFile.out = Stdout::File;
    pausedOnAFile.readerPause = std::chrono::milliseconds(100);
    Launch overfullPipe = shell("true");
    overfullPipe.in = Stdin::Pipe;
    overfullPipe.input = std::string(100000, 'x');
    Launch overfullTerminal = shell("true");
    overfullTerminal.in = Stdin::Terminal;
    overfullTerminal.terminal = TerminalMode::Cooked;
    overfullTerminal.input = std::string(4096, 'x');
    // Without its refusal, this would hang until its time limit.
    Launch rawTerminal = withStreams(shell("exec head -n 1"), Stdin::Terminal, Stdout::Pipe);
    rawTerminal.input = "typed\n";
    rawTerminal.limit = std::chrono::seconds(5);
    Launch controlCharacter = rawTerminal;
    controlCharacter.terminal = TerminalMode::Cooked;
    controlCharacter.input = "a\003b\n";
    const struct {
        const char* name;
        Launch launch;
        std::string failure;  // runnerFailure, whole, or how it starts where `opening` is set
        bool opening = false;
    } cases[] = {
        {"missing", missing, "execve /nonexistent/program: No such file or directory"},
        {"unwrapped", unwrapped, "no case-report-no-such-wrapper in PATH"},
        {"pausedOnAFile", pausedOnAFile, "a reader can pause only on Stdout::Pipe"},
        // The pipe's capacity is the machine's.
        {"overfullPipe", overfullPipe, "an input of 100000 bytes is more than Stdin::Pipe holds (",
         true},
        {"overfullTerminal", overfullTerminal,
         "an input of 4096 bytes is more than the runner types ahead on a cooked terminal (4095 "
         "bytes)"},
        {"rawTerminal", rawTerminal,
         "Launch::input is typed ahead only on a cooked terminal, not a raw one"},
        {"controlCharacter", controlCharacter,
         "Launch::input holds the control character 0x03, which a cooked terminal does not take as "
         "typed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = run(c.launch);
        EXPECT_EQ(o.ending, Ending::NotStarted) << howItEnded(o);
        EXPECT_EQ(c.opening ? o.runnerFailure.substr(0, c.failure.size()) : o.runnerFailure,
                  c.failure);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
    }
}

// Every empty entry of PATH is the current folder, as the shell's search takes it: a leading, a
// middle and a trailing one, and an empty PATH's only one; a PATH without an empty entry does not
// look there, and a folder that it names is searched as given. The program is this test program,
// in its own folder, where programs can run whatever the temporary folder allows; the folder is
// named as /proc/self/cwd, since its own path may hold a colon.
TEST(Runner, FindsAProgramInTheCurrentFolderThroughAnEmptyPathEntry)
{
    const std::string program = self();
    ASSERT_NE(program, "") << "/proc/self/exe cannot be read";
    const std::string dir = program.substr(0, program.rfind('/'));
    const std::string name = program.substr(dir.size() + 1);
    const struct {
        std::string path;
        std::string found;
    } cases[] = {
        {"", "./" + name},
        {":/nonexistent", "./" + name},
        {"/nonexistent::/nonexistent", "./" + name},
        {"/nonexistent:", "./" + name},
        {"/nonexistent", ""},
        {"/nonexistent:/proc/self/cwd", "/proc/self/cwd/" + name},
    };
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr) << std::strerror(errno);
    ASSERT_EQ(chdir(dir.c_str()), 0) << dir << ": " << std::strerror(errno);
    std::vector<std::string> found;
    for (const auto& c : cases) {
        const ScopedEnv path("PATH", c.path);
        found.push_back(findInPath(name));
    }
    ASSERT_EQ(chdir(here), 0) << std::strerror(errno);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(found[i], cases[i].found) << "PATH=" << cases[i].path;
    }
}

// A test program killed mid-run, as a ctest time-out or Ctrl-C kills it, takes what it started
// with it. This test program, started with --hold-a-run (see main, in runner_test_main.cpp), runs
// a shell that writes its process ID and kills that test program with SIGKILL before it would
// sleep.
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
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (!gone(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone(pid)) << "process " << pid << " outlived the test program that started it";
    if (!gone(pid)) {
        kill(pid, SIGKILL);
    }
}

// The command is in a process group of its own from its first instruction: the child makes the
// group before the exec, and not only the runner after the fork, which a child that execs at once
// outruns. This test program, started with --run-in-its-own-group, has the kernel refuse every
// setpgid that names a process by its ID, as the runner's setpgid(pid, pid) does, while the
// child's setpgid(0, 0) passes, and runs a shell that says whether it leads its group.
TEST(Runner, StartsTheCommandInAGroupOfItsOwn)
{
    if (const std::string& why = whyNoSeccomp(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const Launch nested = ofThisProgram({"--run-in-its-own-group"});
    const Outcome o = run(nested);
    expectExited(o, 0);
    EXPECT_EQ(o.out, "it exited with status 0\nleads its group\n");
}

}  // namespace
