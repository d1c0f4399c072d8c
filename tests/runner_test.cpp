// The runner's own tests. They start a shell, other system tools, the fixture of
// runner_fixture.cpp (dynamically linked and static), this test program itself and files of their
// own (a script and bare ELF headers), started as the direct attempt that the preload probe's
// answer is checked against, never the program under test, so they run whatever CASE_REPORT_EXE
// holds. Every report that the end-to-end tables rely on is seen here in a run that must cause it.
// test_support.h's quoting of another test program's output is tested here too.

#include "runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "private_locale.h"
#include "probes.h"
#include "test_support.h"

namespace {

using namespace case_report_test;
using case_report_test::operator<<;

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

// A shell that lists its own descriptors, one number a line. The `:` after ls keeps a shell that
// execs a lone last command, as bash does, from listing those of ls, its folder's among them.
Launch listingItsDescriptors()
{
    return shell("ls -1 /proc/$$/fd; :");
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

// What a probe says, and whether a direct attempt at what it probes worked.
struct ProbeFinding {
    std::string why;
    bool worked;
};

ProbeFinding straceFinding()
{
    const TempFile trace;
    const Outcome o = run(traced(shell("exit 0"), trace.path(), "exit_group"));
    return {whyNoStrace(), o.ending == Ending::Exited && o.value == 0 &&
                               trace.contents().rfind("exit_group(0)", 0) == 0};
}

ProbeFinding seccompFinding()
{
    Launch launch = ofFixture({"calls"});
    launch.refused = {{SYS_close_range, EXDEV}};
    const Outcome o = run(launch);
    return {whyNoSeccomp(), o.err.find("close_range: EXDEV\n") != std::string::npos};
}

ProbeFinding terminalFinding()
{
    const Outcome o =
        run(withStreams(shell("test -t 0 && test -t 1"), Stdin::Terminal, Stdout::Terminal));
    return {whyNoTerminal(), o.ending == Ending::Exited && o.value == 0};
}

ProbeFinding preloadFinding(const std::string& exe, const std::string& library)
{
    Launch launch = ofFixture({"loaded", library});
    launch.exe = exe;
    launch.env = {"LD_PRELOAD=" + library};
    return {whyNoPreload(exe, library), run(launch).err == "loaded\n"};
}

// The preload library copied into a folder whose name holds a space, removed afterwards.
ProbeFinding preloadThroughASpaceFinding()
{
    const std::string dir = makeUniqueFolder("case report ");
    if (dir.empty()) {
        return {whyNoUniqueFolder(errno), false};
    }
    const std::string library = dir + "/libspy.so";
    std::error_code error;
    std::filesystem::copy_file(GETENV_SPY, library, error);
    const ProbeFinding finding =
        error ? ProbeFinding{"cannot copy the library: " + error.message(), false}
              : preloadFinding(RUNNER_FIXTURE, library);
    std::filesystem::remove_all(dir, error);
    return finding;
}

// The preload tried into a file of its own holding `text`, executable, removed afterwards.
ProbeFinding preloadIntoAFileHolding(const std::string& text)
{
    const TempFile file;
    std::ofstream(file.path(), std::ios::binary) << text;
    if (chmod(file.path().c_str(), 0700) != 0) {
        return {"cannot make " + file.path() + " executable: " + std::strerror(errno), false};
    }
    return preloadFinding(file.path(), GETENV_SPY);
}

// A 64-bit ELF header and one PT_INTERP entry, whose loader's path runs past the file's end.
std::string elfWithItsLoaderCutShort()
{
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_phoff = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 1;
    Elf64_Phdr interp{};
    interp.p_type = PT_INTERP;
    interp.p_offset = sizeof header + sizeof interp;
    interp.p_filesz = 28;
    std::string text(reinterpret_cast<const char*>(&header), sizeof header);
    text.append(reinterpret_cast<const char*>(&interp), sizeof interp);
    return text + "/lib64/ld";
}

// The preload tried into a path that names nothing.
ProbeFinding preloadIntoNothingFinding()
{
    const TempFile file;
    return preloadFinding(file.path() + ".missing", GETENV_SPY);
}

struct ProbeCase {
    const char* name;
    ProbeFinding (*find)();
    const char* cause;  // what the probe must name, where nothing can work; else null
};

class RunnerProbes : public testing::TestWithParam<ProbeCase> {};

// Each probe says "can" (nothing) exactly where a direct attempt works, and otherwise says why;
// where nothing can work, it names the row's cause.
TEST_P(RunnerProbes, AgreeWithADirectAttempt)
{
    const ProbeFinding finding = GetParam().find();
    EXPECT_EQ(finding.why.empty(), finding.worked) << "the probe says: " << finding.why;
    if (GetParam().cause != nullptr) {
        EXPECT_FALSE(finding.worked);
        EXPECT_NE(finding.why.find(GetParam().cause), std::string::npos) << finding.why;
    }
}

const ProbeCase probeCases[] = {
    {"Strace", straceFinding, nullptr},
    {"Seccomp", seccompFinding, nullptr},
    {"Terminal", terminalFinding, nullptr},
    {"PreloadIntoADynamicProgram", [] { return preloadFinding(RUNNER_FIXTURE, GETENV_SPY); },
     nullptr},
    {"PreloadIntoAStaticProgram", [] { return preloadFinding(RUNNER_FIXTURE_STATIC, GETENV_SPY); },
     "is not dynamically linked, so LD_PRELOAD cannot reach it"},
    {"PreloadThroughAPathWithASpace", preloadThroughASpaceFinding,
     "a space or a colon in a path separates LD_PRELOAD's entries"},
    {"PreloadIntoAScript", [] { return preloadIntoAFileHolding("#!/bin/sh\n"); },
     "is not an ELF file (a script?)"},
    // A whole header's length, so that only its class can tell.
    {"PreloadIntoA32BitElfFile",
     [] { return preloadIntoAFileHolding("\177ELF\001" + std::string(59, '\0')); },
     "is not a 64-bit ELF program"},
    {"PreloadIntoAnElfFileCutShort", [] { return preloadIntoAFileHolding("\177ELF\002"); },
     "ends within its ELF headers or its loader's path"},
    {"PreloadIntoAnElfFileWhoseLoaderIsCutShort",
     [] { return preloadIntoAFileHolding(elfWithItsLoaderCutShort()); },
     "ends within its ELF headers or its loader's path"},
    {"PreloadIntoNothing", preloadIntoNothingFinding, "cannot be read: No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(Runner, RunnerProbes, testing::ValuesIn(probeCases), rowName<ProbeCase>);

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

// TempFile's files and PrivateLocale's folders get names of their own in the test's temporary
// folder, are the test user's with no access for others, and are gone once their owner is.
TEST(Runner, TemporaryFilesAndFoldersAreUniqueAndRemoved)
{
    std::vector<std::string> paths;
    {
        const TempFile first;
        const TempFile second;
        // A locale source that does not exist: the folder is made, and nothing is started (with
        // I18NPATH set, localedef would be left to look for the source).
        const ScopedEnv i18nPath("I18NPATH", std::nullopt);
        const PrivateLocale firstLocale("xx_NONE", "NONE", "xx_NONE");
        const PrivateLocale secondLocale("xx_NONE", "NONE", "xx_NONE");
        paths = {first.path(), second.path(), firstLocale.locpath(), secondLocale.locpath()};
        EXPECT_NE(paths[0], paths[1]);
        EXPECT_NE(paths[2], paths[3]);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string& path = paths[i];
            EXPECT_EQ(path.rfind(testing::TempDir() + "case-report-", 0), 0u) << path;
            struct stat st {};
            ASSERT_EQ(lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
            EXPECT_EQ(st.st_uid, geteuid()) << path;
            EXPECT_EQ(st.st_mode & (S_IFMT | 07777), i < 2 ? S_IFREG | 0600u : S_IFDIR | 0700u)
                << path;
        }
    }
    for (const std::string& path : paths) {
        struct stat st {};
        EXPECT_NE(lstat(path.c_str(), &st), 0) << path << " is left behind";
    }
}

// No run leaves a file of its own in the temporary folder, whatever files it hands over, nor a run
// whose exec fails after they are made.
TEST(Runner, LeavesNoFileInTheTemporaryFolder)
{
    const std::string folder = makeUniqueFolder();
    ASSERT_FALSE(folder.empty()) << whyNoUniqueFolder(errno);
    Launch missing = withStreams(shell("true"), Stdin::File, Stdout::File);
    missing.exe = "/nonexistent/program";
    const std::string exited = "it exited with status 0";
    // Where no filter can be installed, the run with a failing close fails at the filter, also
    // after its files are made.
    const std::string filtered =
        whyNoSeccomp().empty() ? exited : "it could not be started: seccomp: ";
    const struct {
        Launch launch;
        std::string ended;  // how howItEnded's words start
    } runs[] = {
        {withStreams(shell("cat"), Stdin::File, Stdout::File), exited},
        {withStreams(shell("true"), Stdin::DevNull, Stdout::FileHoldingData), exited},
        {withStreams(shell("true"), Stdin::DevNull, Stdout::AppendedFile), exited},
        {withStreams(shell("true"), Stdin::DevNull, Stdout::FileFailingClose), filtered},
        {missing, "it could not be started: execve /nonexistent/program: "},
    };
    {
        const ScopedEnv tmpdir("TMPDIR", folder);
        const ScopedEnv testTmpdir("TEST_TMPDIR", folder);
        for (const auto& r : runs) {
            const std::string ended = howItEnded(run(r.launch));
            EXPECT_EQ(ended.rfind(r.ended, 0), 0u) << ended;
        }
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        left.push_back(entry.path().filename());
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    EXPECT_EQ(left, std::vector<std::string>{}) << "left in " << folder;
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
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (!gone(pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone(pid)) << "process " << pid << " outlived the test program that started it";
    if (!gone(pid)) {
        kill(pid, SIGKILL);
    }
}

// A nested run of this test program with `args`, and its PATH and TMPDIR.
Launch ofThisProgram(std::vector<std::string> args)
{
    Launch nested;
    nested.exe = self();
    nested.args = std::move(args);
    for (const char* name : {"PATH", "TMPDIR"}) {
        if (const char* value = std::getenv(name)) {
            nested.env.push_back(std::string(name) + "=" + value);
        }
    }
    return nested;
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

// Quoted output holds no skip marker, however many it held and wherever, and is otherwise as it
// was. A failure prints where a marker is left, never the text, which ctest would take for a skip.
TEST(TestSupport, QuotedTestOutputDefusesEverySkipMarker)
{
    const std::string marker = "[  SKIPPED ]";
    const std::string quoted =
        quotedTestOutput(marker + " A.B\n" + marker + marker + " C.D\nend " + marker);
    EXPECT_EQ(quoted.find(marker), std::string::npos) << "a marker is left there";
    EXPECT_TRUE(quoted == "[  skipped ] A.B\n[  skipped ][  skipped ] C.D\nend [  skipped ]");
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
// --stop-in-a-run (see main) in a temporary folder of its own, writes the process IDs of what it
// started and a TempFile's path, and is then sent the row's signals.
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

// The nested side of RunnerStopped, in the test program `stopped` that the signals are sent to
// (this one where it is empty): makes two TempFiles, and runs a shell as `inside` says (a word of
// Inside), which starts a sleep (in its process group, or with setsid in a session of its own, once
// it is seen there), and writes into `pidFile` one line of the process IDs of `stopped`, of this
// program, of the shell's parent (strace's, or this program's), of the shell and of the sleep, and
// the path of a TempFile; then waits for the sleep, which outlasts any test's wait. Where `inside`
// is "nested", the shell is run by another such test program, which this one runs, with the
// temporary folder passed on.
void stopInARun(const std::string& pidFile, const std::string& inside, std::string stopped)
{
    const TempFile kept;
    const TempFile trace;
    if (stopped.empty()) {
        stopped = std::to_string(getpid());
    }
    if (inside == "nested") {
        Launch inner = ofThisProgram({"--stop-in-a-run", pidFile, "plain", stopped});
        if (const char* folder = std::getenv("TEST_TMPDIR")) {
            inner.env.push_back(std::string("TEST_TMPDIR=") + folder);
        }
        inner.limit = 2 * testTimeout;
        run(inner);
        return;
    }
    // setsid forks only where it leads its process group, as a background job of a shell without
    // job control does not: it makes the session and execs the sleep in the same process, $!.
    // The line is written once that session is seen.
    const std::string detached = "setsid sleep \"$1\" & until [ ! -e /proc/$! ] || "
                                 "{ read -r pid comm state ppid group session rest </proc/$!/stat "
                                 "&& [ \"$session\" = $! ]; }; do :; done; ";
    const std::string sleep = inside == "detached" ? detached : "sleep \"$1\" & ";
    Launch hang = shell(sleep + "echo \"$2 $3 $PPID $$ $! $4\" >\"$0\"; wait");
    hang.args.insert(hang.args.end(), {pidFile, std::to_string(testTimeout.count()), stopped,
                                       std::to_string(getpid()), kept.path()});
    hang.out = Stdout::File;
    hang.limit = 2 * testTimeout;
    run(inside == "traced" ? traced(hang, trace.path(), "wait4") : hang);
}

// Has the kernel answer EPERM to every setpgid call, of this process and all it starts from now
// on, that names a process by its ID (a first argument other than 0, the caller's own included),
// so that setpgid(0, ...) alone passes; like the runner's filter, it kills a call of another
// architecture. False, with errno set, if the filter cannot be installed.
bool refuseSetpgidOfAnother()
{
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_setpgid, 0, 3),
        // A pid_t: the low half of the argument, on little-endian x86-64.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(code)), code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Writes the full name of each test that this run selects, one a line on standard error, and
// skips them all.
class SelectedTestsLister : public testing::Environment {
public:
    void SetUp() override
    {
        const testing::UnitTest& program = *testing::UnitTest::GetInstance();
        for (int i = 0; i < program.total_test_suite_count(); ++i) {
            const testing::TestSuite& suite = *program.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); ++j) {
                if (suite.GetTestInfo(j)->should_run()) {
                    std::fprintf(stderr, "%s.%s\n", suite.name(), suite.GetTestInfo(j)->name());
                }
            }
        }
        GTEST_SKIP() << "--list-selected runs no test";
    }
};

}  // namespace

// This program runs the tests, but where started in one of these ways, each for a test above or
// for ctest:
// - `runner_test --limits`: prints the limits of runner.h that it was built with, the time-out
//   setting's seconds first;
// - `runner_test --hold-a-run FILE`: runs a shell that writes its process ID into FILE, kills this
//   program, and then would sleep for longer than any test waits;
// - `runner_test --run-once`: with a descriptor open that is not close-on-exec, as if inherited,
//   runs a shell that lists its descriptors, and writes how that ended, then what the shell wrote;
// - `runner_test --run-in-its-own-group`: with every setpgid that names a process by its ID
//   refused (and seen refused on its own), runs a shell that says whether it leads its process
//   group, and writes how that ended, then what the shell wrote;
// - `runner_test --stop-in-a-run FILE traced|plain|detached|nested [STOPPED]`: runs a shell that
//   writes the process IDs of what it is part of into FILE and then hangs (see stopInARun), until a
//   signal stops this; STOPPED is the process ID of the test program that the signal is sent to,
//   where another runs this;
// - `runner_test --list-selected GTEST_ARGS...`: runs no test, but writes the full name of each
//   that GTEST_ARGS and the sharding environment select, one a line on standard error.
int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 2 && mode == "--run-once") {
        if (open("/dev/null", O_RDONLY) < 0) {
            std::perror("open /dev/null");
            return 1;
        }
        const Outcome o = run(listingItsDescriptors());
        std::printf("%s\n%s", howItEnded(o).c_str(), o.out.c_str());
        return 0;
    }
    if (argc == 2 && mode == "--run-in-its-own-group") {
        if (!refuseSetpgidOfAnother()) {
            std::perror("seccomp");
            return 1;
        }
        if (setpgid(getpid(), 0) == 0 || errno != EPERM) {
            std::fprintf(stderr,
                         "setpgid(getpid(), 0) was not refused: the filter is not in force\n");
            return 1;
        }
        const Outcome o = run(shell("read -r pid comm state ppid group rest </proc/self/stat; "
                                    "[ \"$pid\" = \"$group\" ] && echo leads its group || "
                                    "echo is in group \"$group\""));
        std::printf("%s\n%s", howItEnded(o).c_str(), o.out.c_str());
        return 0;
    }
    if (argc == 2 && mode == "--limits") {
        std::printf("test time-out %lld s, hang limit %lld ms, long pause %lld ms, release grace "
                    "%lld ms\n",
                    static_cast<long long>(testTimeout.count()),
                    static_cast<long long>(hangLimit.count()),
                    static_cast<long long>(longPause.count()),
                    static_cast<long long>(releaseGrace.count()));
        return 0;
    }
    if (argc == 3 && mode == "--hold-a-run") {
        Launch hold = shell("echo $$ >\"$0\"; kill -KILL $PPID; exec sleep \"$1\"");
        hold.args.push_back(argv[2]);
        hold.args.push_back(std::to_string(testTimeout.count()));
        hold.limit = 2 * testTimeout;
        run(hold);
        return 0;
    }
    if ((argc == 4 || argc == 5) && mode == "--stop-in-a-run") {
        stopInARun(argv[2], argv[3], argc == 5 ? argv[4] : "");
        return 0;
    }
    if (mode == "--list-selected") {
        testing::AddGlobalTestEnvironment(new SelectedTestsLister);
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
