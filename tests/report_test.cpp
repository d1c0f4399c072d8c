// End-to-end tests: start case-report as a process of its own, through the runner of runner.h, and
// check what reaches its descriptors, how it ends, what the kernel saw it do, and that it leaves
// what it was handed as it found it. The program under test is the one that the environment
// variable CASE_REPORT_EXE names, such as an installed copy, or else the build's own; most runs
// start it, directly or through strace, and besides, the traced rows start the dynamic loader that
// it names to list its libraries, the environment spy's control starts getenv_fixture, the
// German-locale test starts localedef, and the probes of strace and seccomp filters start true.
// The runs on CPUs that qemu emulates, which start getLower's unit tests (lower_test) and
// cpu_fixture there too, are emulated_cpu_test.cpp's.
//
// A new case is a row in the table whose expectations fit it: normalRuns (the report, status 0,
// nothing on standard error), tracedRuns (the system calls strace records), failedRuns (how a
// failure ends and what stays written) or signalledRuns (a signal while the program is blocked).
// Each table's test skips, saying why, for what its rows need and a machine may lack; a row that
// needs more (a wrapper, a refused call) needs its table's test to check for it too. ctest finds
// a new row when it runs, with no reconfigure.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include "private_locale.h"
#include "probes.h"
#include "report.h"
#include "report_test_support.h"
#include "runner.h"
#include "test_support.h"

namespace {

using namespace case_report_test;
using namespace case_report_test::report_tests;
using case_report_test::operator<<;

// The report as a terminal in its default mode delivers it, each line feed turned into CR LF.
const std::string reportOnATerminal =
    std::string(reportLine(0)) + "\r\n" + std::string(reportLine(1)) + "\r\n";

// The write(2) of the report's line `i` to descriptor 1, whole, as strace records it.
std::string writeOfLine(std::size_t i)
{
    const std::string_view line = reportLine(i);
    return R"(write(1, ")" + std::string(line) + R"(\n", )" + std::to_string(line.size() + 1) + ")";
}

// Before the first test makes anything, the program under test must be something that can be
// started: an absolute path (ctest starts the tests in the build folder, so a relative one would
// not mean what it meant where it was typed) to an executable regular file. Otherwise the test
// program writes one line saying so to standard error and exits 1, having made nothing.
class ProgramCheck : public testing::Environment {
public:
    void SetUp() override
    {
        const std::string& path = program();
        struct stat st {};
        std::string why;
        if (path.front() != '/') {
            why = "CASE_REPORT_EXE must be an absolute path, not \"" + path + "\"";
        } else if (stat(path.c_str(), &st) != 0) {
            why = "cannot start " + path + ": " + std::strerror(errno);
        } else if (!S_ISREG(st.st_mode)) {
            why = "cannot start " + path + ": not a regular file";
        } else if (access(path.c_str(), X_OK) != 0) {
            why = "cannot start " + path + ": " + std::strerror(errno);
        }
        if (!why.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::fflush(nullptr);
            std::exit(1);
        }
    }
};

testing::Environment* const programCheck = testing::AddGlobalTestEnvironment(new ProgramCheck);

Launch withArgs(std::vector<std::string> args)
{
    Launch launch = ofProgram();
    launch.args = std::move(args);
    return launch;
}

// What waits on standard input, where a row gives it data.
const std::string typed = "Some Input\nTYPED AHEAD\n";

Launch withStdin(Stdin in)
{
    Launch launch = ofProgram();
    launch.in = in;
    if (in == Stdin::Pipe || in == Stdin::File) {
        launch.input = typed;
    }
    return launch;
}

Launch withStdout(Stdout out)
{
    Launch launch = ofProgram();
    launch.out = out;
    return launch;
}

Launch withEnv(std::vector<std::string> env)
{
    Launch launch = ofProgram();
    launch.env = std::move(env);
    return launch;
}

// Standard input and output are one terminal, and TERM names a real type; in the default
// (cooked) mode, two lines are typed ahead.
Launch atATerminal(TerminalMode terminal, std::vector<std::string> env = {})
{
    Launch launch = withEnv(std::move(env));
    launch.env.push_back("TERM=xterm-256color");
    launch.in = Stdin::Terminal;
    launch.out = Stdout::Terminal;
    launch.terminal = terminal;
    if (terminal == TerminalMode::Cooked) {
        launch.input = typed;
    }
    return launch;
}

// The program started with the whole argv given, argv[0] included.
Launch startedAs(std::vector<std::string> argv, Stdout out = Stdout::Pipe)
{
    Launch launch = withStdout(out);
    launch.argv = std::move(argv);
    return launch;
}

// Standard output a pipe that is full when the program starts, and read only after a second.
Launch pausedReader()
{
    Launch launch = ofProgram();
    launch.readerPause = std::chrono::seconds(1);
    return launch;
}

Launch intoAFileHoldingData(Stdout out)
{
    Launch launch = withStdout(out);
    launch.earlier = "header\n";
    return launch;
}

struct NormalRun {
    const char* name;
    Launch launch;
};

class Report : public testing::TestWithParam<NormalRun> {};

// However it is started, the program writes the same report, exits 0, writes nothing to standard
// error, reads none of the data that waits on standard input, and leaves its descriptors' file
// status flags and its terminal's settings as they were.
TEST_P(Report, WritesTheTwoLinesAndNothingElse)
{
    const Launch& launch = GetParam().launch;
    if (const std::string why = whyNoTerminalFor(launch); !why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const std::string& e : launch.env) {
        if (e.rfind("LD_PRELOAD=", 0) == 0) {
            if (const std::string why = whyNoPreload(launch.exe, e.substr(11)); !why.empty()) {
                GTEST_SKIP() << why;
            }
        }
    }
    const Outcome o = run(launch);
    ASSERT_NO_FATAL_FAILURE(expectEnd(o, exited(0), ""));
    const bool cooked = launch.out == Stdout::Terminal && launch.terminal == TerminalMode::Cooked;
    EXPECT_EQ(o.out, launch.earlier + (cooked ? reportOnATerminal : report));
    EXPECT_EQ(o.unread, launch.input) << "standard input was read";
}

const NormalRun normalRuns[] = {
    {"Plain", ofProgram()},

    // Arguments are ignored, lone options that a program might answer among them.
    {"OneWord", withArgs({"x"})},
    {"LoneHelp", withArgs({"--help"})},
    {"LoneShortHelp", withArgs({"-h"})},
    {"LoneVersion", withArgs({"--version"})},
    {"LoneDoubleDash", withArgs({"--"})},
    {"SeveralOptions", withArgs({"--version", "-v", "-"})},
    {"EmptyAndBlankArguments", withArgs({"", " ", "A, b, C, d, E"})},
    {"TwoHundredArguments", withArgs(std::vector<std::string>(200, "LOWER"))},

    // The name it was started under changes nothing, even an empty one, or none at all.
    {"AnotherName", startedAs({"lower-case"})},
    {"EmptyArgv0", startedAs({""})},
    {"NoArgv", startedAs({})},

    // Standard input is never read: what never delivers data does not keep the program waiting,
    // and data that is there stays unread.
    {"StdinSilentPipe", withStdin(Stdin::SilentPipe)},
    {"StdinSilentTerminal", withStdin(Stdin::Terminal)},
    {"StdinPipeHoldingData", withStdin(Stdin::Pipe)},
    {"StdinFileHoldingData", withStdin(Stdin::File)},

    // The same bytes to a file and to a terminal as to a pipe. In its default mode a terminal
    // turns each line feed into CR LF; what was typed ahead stays there to be read, and the
    // terminal's settings stay as they were.
    {"StdoutFile", withStdout(Stdout::File)},
    {"StdoutTerminal", withStdout(Stdout::Terminal)},
    {"TerminalWithTerm", atATerminal(TerminalMode::Raw)},
    {"CookedTerminalTypedAhead", atATerminal(TerminalMode::Cooked)},

    // A reader that pauses, as a terminal stopped with Ctrl-S or a busy next stage of a pipeline
    // does: the program waits for as long as it takes, and the whole report arrives.
    {"PausedReader", pausedReader()},

    // A file that already holds data, at its end as a group redirect leaves it or opened to
    // append, while another open holds locks on it: the data stays, the report follows, and
    // nothing waits for a lock.
    {"FileHoldingDataAndLocked", intoAFileHoldingData(Stdout::FileHoldingData)},
    {"AppendedFileLocked", intoAFileHoldingData(Stdout::AppendedFile)},

    // Variables that commonly change what a program writes change nothing, however they are read.
    {"ColourAndWidthVariables",
     atATerminal(TerminalMode::Raw, {"NO_COLOR=1", "CLICOLOR_FORCE=1", "FORCE_COLOR=1",
                                     "COLUMNS=20", "POSIXLY_CORRECT=1"})},

    // Locale settings, some naming locales that the machine lacks, change nothing and do not make
    // the program fail, as one that built std::locale("") would on a missing locale. The sample
    // holds no I and no byte above 127, so these cannot show a locale-bound lowering.
    {"LangCUtf8", withEnv({"LANG=C.UTF-8"})},
    {"TurkishUtf8", withEnv({"LC_ALL=tr_TR.UTF-8", "LANG=tr_TR.UTF-8"})},
    {"TurkishLatin5Ctype", withEnv({"LC_CTYPE=tr_TR.ISO-8859-9"})},
    {"Posix", withEnv({"LC_ALL=POSIX"})},
    {"MissingLocales", withEnv({"LANG=xx_XX.no-such-codeset", "LC_ALL=de_DE@euro"})},

    // getenv_spy writes a line to standard error for each direct getenv or secure_getenv call
    // from the program's own executable, whatever the variable's name and whether it is set or
    // not, as its control below shows. AddressSanitizer's shared run time, as GCC links it, would
    // refuse to come second.
    {"ReadsNoEnvironment",
     withEnv({std::string("LD_PRELOAD=") + GETENV_SPY, "ASAN_OPTIONS=verify_asan_link_order=0"})},
};

INSTANTIATE_TEST_SUITE_P(Launches, Report, testing::ValuesIn(normalRuns), rowName<NormalRun>);

// The ReadsNoEnvironment row's launch, with getenv_fixture, which calls getenv and secure_getenv
// itself, in the program's place: the spy reports both calls, and they get the C library's answers.
TEST(ReportReadsNoEnvironmentControl, SpyReportsACommandsOwnCalls)
{
    const NormalRun* const row =
        std::find_if(std::begin(normalRuns), std::end(normalRuns), [](const NormalRun& r) {
            return std::string(r.name) == "ReadsNoEnvironment";
        });
    ASSERT_NE(row, std::end(normalRuns));
    Launch launch = row->launch;
    launch.exe = GETENV_FIXTURE;
    if (const std::string why = whyNoPreload(launch.exe, GETENV_SPY); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const Outcome o = run(launch);
    ASSERT_NO_FATAL_FAILURE(
        expectEnd(o, exited(0),
                  "getenv_spy: the program called getenv(\"LD_PRELOAD\")\n"
                  "getenv_spy: the program called secure_getenv(\"GETENV_FIXTURE_UNSET\")\n"));
    EXPECT_EQ(o.out, std::string(GETENV_SPY) + "\n(unset)\n");
}

// The files that the dynamic loader opens for the program: its cache, and the libraries of the
// program's dependency closure as the loader itself lists them; none for a static program.
std::set<std::string> loaderFiles(const std::string& exe)
{
    const std::string loader = elfInterpreter(exe);
    if (loader.empty()) {
        return {};
    }
    Launch list;
    list.exe = loader;
    list.args = {"--list", exe};
    const Outcome o = run(list);
    EXPECT_TRUE(o.ending == Ending::Exited && o.value == 0)
        << loader << " --list: " << howItEnded(o) << "; " << o.err;
    // Each line reads "\tname => /path (0x...)", or "\t/path (0x...)" for the loader itself.
    std::set<std::string> files = {"/etc/ld.so.cache"};
    std::istringstream lines(o.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t arrow = line.find(" => ");
        const std::size_t from = arrow != std::string::npos ? arrow + 4 : line.find('/');
        const std::size_t to = line.rfind(" (");
        if (from != std::string::npos && to != std::string::npos && to > from &&
            line[from] == '/') {
            files.insert(line.substr(from, to - from));
        }
    }
    return files;
}

// `text` as strace shows a string: a quote and a backslash escaped, tab, line feed, vertical tab,
// form feed and carriage return in C's escapes, and every other byte outside printable ASCII (a
// UTF-8 letter's among them) in octal, with three digits where an octal digit follows.
std::string straceQuoted(const std::string& text)
{
    std::string quoted;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const char* const escapes = "\\t\\n\\v\\f\\r";
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c >= '\t' && c <= '\r') {
            quoted.append(escapes + 2 * (c - '\t'), 2);
        } else if (c >= ' ' && c <= '~') {
            quoted += static_cast<char>(c);
        } else {
            const bool digitNext = i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
            quoted += '\\';
            if (digitNext || c >= 0100) {
                quoted += static_cast<char>('0' + (c >> 6));
            }
            if (digitNext || c >= 010) {
                quoted += static_cast<char>('0' + ((c >> 3) & 7));
            }
            quoted += static_cast<char>('0' + (c & 7));
        }
    }
    return quoted;
}

// Whether a trace line records a successful read-only open of one of `files`, as the loader
// makes it.
bool loaderOpen(const std::string& line, const std::set<std::string>& files)
{
    const std::string head = "openat(AT_FDCWD, \"";
    const std::string tail = "\", O_RDONLY|O_CLOEXEC) = ";
    const std::size_t end = line.find(tail);
    if (line.rfind(head, 0) != 0 || end == std::string::npos ||
        line.find_first_not_of("0123456789", end + tail.size()) != std::string::npos ||
        end + tail.size() == line.size()) {
        return false;
    }
    const std::string path = line.substr(head.size(), end - head.size());
    return std::any_of(files.begin(), files.end(),
                       [&](const std::string& file) { return straceQuoted(file) == path; });
}

// Whether a trace line records a call whose first argument is descriptor 0, 1 or 2.
bool onAStandardDescriptor(const std::string& line)
{
    const std::size_t open = line.find('(');
    return open != std::string::npos && line.size() > open + 2 && line[open + 2] == ',' &&
           line[open + 1] >= '0' && line[open + 1] <= '2';
}

struct TracedRun {
    const char* name;
    Stdout out;
    std::string trace;  // the system calls that strace records, as its -e trace= takes them
    bool standardOnly;  // only calls on descriptors 0 to 2 count (a sanitizer may write elsewhere)
    End end;
    std::string err;                    // what it writes to standard error
    std::vector<std::string> expected;  // each recorded call, as strace shows it without its result
};

class ReportCalls : public testing::TestWithParam<TracedRun> {};

// The system calls of a run, as strace records them, besides the exec that starts the program,
// its exit, and the dynamic loader's opens of the program's own libraries.
TEST_P(ReportCalls, AreTheseAndNoOthers)
{
    const TracedRun& row = GetParam();
    if (const std::string& why = whyNoStrace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (const std::string why = whyUnreadable("strace cannot show what its calls carry");
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::set<std::string> loaded = loaderFiles(program());
    const TempFile trace;
    Launch launch = withStdout(row.out);
    const Outcome o = run(traced(launch, trace.path(), row.trace));
    ASSERT_NO_FATAL_FAILURE(expectEnd(o, row.end, row.err));

    std::vector<std::string> calls;
    std::istringstream lines(trace.contents());
    std::string line;
    for (bool first = true; std::getline(lines, line); first = false) {
        const bool start =
            first && line.rfind("execve(\"" + straceQuoted(program()) + "\", ", 0) == 0;
        const bool counts = !row.standardOnly || onAStandardDescriptor(line);
        if (counts && !start && !loaderOpen(line, loaded) && line.rfind("exit_group(", 0) != 0) {
            const std::size_t result = line.rfind(" = ");
            calls.push_back(line.substr(0, line.find_last_not_of(' ', result) + 1));
        }
    }
    EXPECT_EQ(calls, row.expected);
}

const std::string noSpace = "case-report: write error: No space left on device\n";

const TracedRun tracedRuns[] = {
    // Each line is handed over whole, by itself: the first is out before the second label is
    // written.
    {"EachLineInOneWrite",
     Stdout::Pipe,
     "write,writev",
     true,
     exited(0),
     "",
     {writeOfLine(0), writeOfLine(1)}},
    // After the failed write, the failure line reaches standard error whole, in one write.
    {"WriteErrorInOneWrite",
     Stdout::DevFull,
     "write,writev",
     true,
     exited(1),
     noSpace,
     {writeOfLine(0), R"(write(2, "case-report: write error: No space left on device\n", 50))"}},
    // The program sets no timer, so that none can cut short a write that a slow reader holds,
    // however long it holds it; one that gave up some other way within the signalled rows' long
    // pause would end before their signal, and fail them.
    {"SetsNoTimer",
     Stdout::Pipe,
     "alarm,setitimer,timer_create,timerfd_create",
     false,
     exited(0),
     "",
     {}},
#ifndef CASE_REPORT_RUNTIME_OPENS_FILES
    // The program opens no file, not even a library of its own choosing at run time, makes no
    // network call and starts no thread or process.
    {"OpensNothingStartsNothing",
     Stdout::Pipe,
     "open,openat,openat2,creat,%network,%process",
     false,
     exited(0),
     "",
     {}},
#endif
};

INSTANTIATE_TEST_SUITE_P(Traced, ReportCalls, testing::ValuesIn(tracedRuns), rowName<TracedRun>);

struct FailedRun {
    const char* name;
    Launch launch;
    End end;
    std::string err;   // what it writes to standard error
    std::string kept;  // what stays written
};

class ReportFailure : public testing::TestWithParam<FailedRun> {};

// A report that could not be written whole, or whose standard output did not close cleanly, ends
// the program as the row says, and what did fit stays written.
TEST_P(ReportFailure, IsReportedAndKeepsWhatFitted)
{
    const FailedRun& row = GetParam();
    if (row.launch.out == Stdout::FileFailingClose) {
        if (const std::string& why = whyNoSeccomp(); !why.empty()) {
            GTEST_SKIP() << why << ", so close cannot be made to fail";
        }
    }
    const Outcome o = run(row.launch);
    expectEnd(o, row.end, row.err);
    EXPECT_EQ(o.out, row.kept);
}

std::string writeError(const char* why)
{
    return std::string("case-report: write error: ") + why + "\n";
}

// Standard output a pipe whose reader has gone, with SIGPIPE as given.
Launch readerGone(Disposition sigpipe)
{
    Launch launch = withStdout(Stdout::PipeWithoutAReader);
    launch.sigpipe = sigpipe;
    return launch;
}

// Standard output a file that may grow to `limit` bytes, with SIGXFSZ as given.
Launch fileOfAtMost(rlim_t limit, Disposition sigxfsz)
{
    Launch launch = withStdout(Stdout::File);
    launch.fileSizeLimit = limit;
    launch.sigxfsz = sigxfsz;
    return launch;
}

// The file-size limits of the rows below, taken from the report so that each falls where its row's
// name says: inside the first line, just after it, inside the second.
const rlim_t insideTheFirstLine = reportLine(0).size() / 2;
const rlim_t afterTheFirstLine = reportLine(0).size() + 1;
const rlim_t insideTheSecondLine = afterTheFirstLine + reportLine(1).size() / 2;

const FailedRun failedRuns[] = {
    {"FullDevice", withStdout(Stdout::DevFull), exited(1), noSpace, ""},
    {"Closed", withStdout(Stdout::Closed), exited(1), writeError("Bad file descriptor"), ""},
    // With SIGPIPE at its default, a pipe whose reader has gone ends the program by that signal,
    // with nothing on standard error; with it ignored, the write fails and is reported.
    {"PipeWithoutAReader", readerGone(Disposition::Default), killedBy(SIGPIPE), "", ""},
    {"PipeWithoutAReaderSigpipeIgnored", readerGone(Disposition::Ignored), exited(1),
     writeError("Broken pipe"), ""},
    // A file that can grow no further: inside the first line, at its end, inside the second. With
    // SIGXFSZ ignored the write fails and is reported; at its default, the signal ends the program
    // as SIGPIPE's does, with nothing on standard error.
    {"FileFullInsideTheFirstLine", fileOfAtMost(insideTheFirstLine, Disposition::Ignored),
     exited(1), writeError("File too large"), report.substr(0, insideTheFirstLine)},
    {"FileFullAfterTheFirstLine", fileOfAtMost(afterTheFirstLine, Disposition::Ignored), exited(1),
     writeError("File too large"), report.substr(0, afterTheFirstLine)},
    {"FileFullInsideTheSecondLine", fileOfAtMost(insideTheSecondLine, Disposition::Ignored),
     exited(1), writeError("File too large"), report.substr(0, insideTheSecondLine)},
    {"FileFullSigxfszDefault", fileOfAtMost(insideTheFirstLine, Disposition::Default),
     killedBy(SIGXFSZ), "", report.substr(0, insideTheFirstLine)},
    // Every byte is written, but closing standard output fails, as on a file system that reports
    // a lost write only then.
    {"CloseFails", withStdout(Stdout::FileFailingClose), exited(1),
     writeError("Input/output error"), report},
    // The failure line names the program as case-report, whatever name it was started under.
    {"FullDeviceUnderAnotherName", startedAs({"lower-case"}, Stdout::DevFull), exited(1), noSpace,
     ""},
    {"FullDeviceWithAnEmptyArgv0", startedAs({""}, Stdout::DevFull), exited(1), noSpace, ""},
    {"FullDeviceWithNoArgv", startedAs({}, Stdout::DevFull), exited(1), noSpace, ""},
};

INSTANTIATE_TEST_SUITE_P(Outputs, ReportFailure, testing::ValuesIn(failedRuns), rowName<FailedRun>);

struct SignalledRun {
    const char* name;
    int signal;
};

class ReportBlocked : public testing::TestWithParam<SignalledRun> {};

// A program blocked on a paused reader can still be stopped: the signal ends it, with nothing on
// standard error. The signal comes as soon as the program is seen blocked in its write; the long
// pause matters only to a program never seen there, and gives one that gives up on a slow reader
// time to end on its own, which fails the row.
TEST_P(ReportBlocked, EndsByTheSignal)
{
    Launch launch = pausedReader();
    launch.readerPause = longPause;
    launch.signalWhenBlocked = GetParam().signal;
    const Outcome o = run(launch);
    expectEnd(o, killedBy(GetParam().signal), "");
}

const SignalledRun signalledRuns[] = {
    {"Interrupt", SIGINT},
    {"Terminate", SIGTERM},
    {"HangUp", SIGHUP},
};

INSTANTIATE_TEST_SUITE_P(Signals, ReportBlocked, testing::ValuesIn(signalledRuns),
                         rowName<SignalledRun>);

// Under a real German locale, whose messages differ, a failure is still reported in the C locale's
// words: the program's messages do not follow the locale of its environment. The locale is made
// with localedef into a private folder, found through LOCPATH; its 8-bit character set takes a
// third of the time that UTF-8's would to make.
TEST(ReportFailureMessage, InEnglishUnderAGermanLocale)
{
    const PrivateLocale german("de_DE", "ISO-8859-1", "de_DE.ISO-8859-1");
    if (!german.made()) {
        GTEST_SKIP() << german.why();
    }
    {
        const ScopedEnv locpath("LOCPATH", german.locpath());
        locale_t loc = nullptr;
        {
            const NewlocaleLeakIgnored leakOfGlibc;
            loc = newlocale(LC_ALL_MASK, german.name().c_str(), nullptr);
        }
        if (loc == nullptr) {
            GTEST_SKIP() << "the C library cannot load " << german.name() << ", made by localedef"
                         << (german.warnings().empty() ? "" : ": " + german.warnings());
        }
        const std::string message = strerror_l(ENOSPC, loc);
        freelocale(loc);
        if (message == "No space left on device") {
            GTEST_SKIP() << "the C library has no German messages, so " << german.name()
                         << " cannot change them (Debian: apt-get install libc-l10n)";
        }
    }

    Launch launch = withEnv(
        {"LOCPATH=" + german.locpath(), "LANG=" + german.name(), "LC_ALL=" + german.name()});
    launch.out = Stdout::DevFull;
    const Outcome o = run(launch);
    expectEnd(o, exited(1), noSpace);
    EXPECT_EQ(o.out, "");
}

}  // namespace
