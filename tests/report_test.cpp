// End-to-end tests: start case-report as a separate process and check the bytes it writes and how
// it ends. They start the program that the environment variable CASE_REPORT_EXE names, such as an
// installed copy, or else the build's own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "private_locale.h"

namespace {

const std::string report = "Mixed Case: A, b, C, d, E\nLower Case: a, b, c, d, e\n";
const std::string firstLine = report.substr(0, 26);

// What waits on standard input for the launches that give it data.
const std::string typed = "Some Input\nTYPED AHEAD\n";

// The program under test. When it cannot be started, the run ends at once with one plain message,
// where every test would otherwise fail on its own with status 127. ctest starts the tests in the
// build folder, so a relative path would not mean what it meant where it was typed.
const std::string& program()
{
    static const std::string exe = [] {
        const char* const chosen = std::getenv("CASE_REPORT_EXE");
        const std::string path = chosen != nullptr && *chosen != '\0' ? chosen : CASE_REPORT_EXE;
        std::string why;
        if (path.front() != '/') {
            why = "CASE_REPORT_EXE must be an absolute path, not " + path;
        } else if (access(path.c_str(), X_OK) != 0) {
            why = "cannot start " + path + ": " + std::strerror(errno);
        }
        if (!why.empty()) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::exit(1);
        }
        return path;
    }();
    return exe;
}

// Whether the program has an ELF interpreter, the dynamic loader that honours LD_PRELOAD. A
// statically linked one has none, and cannot be given the preloaded stand-ins that some tests use.
bool dynamicallyLinked(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        return false;
    }
    for (Elf64_Half i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr entry{};
        file.seekg(
            static_cast<std::streamoff>(header.e_phoff + i * std::size_t{header.e_phentsize}));
        if (!file.read(reinterpret_cast<char*>(&entry), sizeof entry)) {
            return false;
        }
        if (entry.p_type == PT_INTERP) {
            return true;
        }
    }
    return false;
}

// Why a preloaded stand-in cannot work in the program, or nothing if it can.
std::string whyNoPreload()
{
    const std::string exe = program();
    return dynamicallyLinked(exe)
               ? ""
               : exe + " is not dynamically linked, so LD_PRELOAD cannot reach it";
}

enum class Stdin {
    DevNull,
    SilentPipe,   // open, and never written to
    Terminal,     // a terminal nobody types into
    WrittenPipe,  // holds `typed`, and its writer has gone
    DataFile,     // a regular file holding `typed`
};
enum class Stdout { Pipe, File, Terminal, DevFull };

struct Launch {
    std::vector<std::string> wrapper;  // a command that the program is handed to, such as strace
    std::string exe;                   // empty: the program under test
    std::vector<std::string> args;
    std::vector<std::string> env;  // the whole environment
    Stdin in = Stdin::DevNull;
    Stdout out = Stdout::Pipe;
    rlim_t fileSizeLimit = RLIM_INFINITY;  // how large the process may make any file
};

struct Outcome {
    bool finished = false;  // false: still running when the deadline passed, and killed
    int status = -1;        // the raw wait status
    std::string out;        // what reached standard output, whatever it was
    std::string err;
    std::string unread;  // for standard input that held data: what was left of it afterwards
};

void check(bool ok, const char* what)
{
    if (!ok) {
        std::perror(what);
        std::abort();
    }
}

// Appends to text whatever fd has ready, up to its end (or EIO, for a terminal whose other side
// has closed).
void drain(int fd, std::string& text)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

// A pseudo-terminal in raw mode, which passes bytes as written, without turning LF into CR LF.
bool openTerminal(int& primary, int& secondary)
{
    termios mode{};
    cfmakeraw(&mode);
    return openpty(&primary, &secondary, nullptr, &mode, nullptr) == 0;
}

// Why no pseudo-terminal can be opened here, or nothing if one can.
std::string whyNoTerminal()
{
    int primary = -1;
    int secondary = -1;
    if (!openTerminal(primary, secondary)) {
        return std::string("no pseudo-terminal can be opened here: ") + std::strerror(errno);
    }
    close(primary);
    close(secondary);
    return "";
}

void setSignal(int sig, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// A temporary file of a unique name, already unlinked, so that nothing is left of it however the
// test ends; the descriptor is all there is.
int anonymousFile()
{
    std::string path = testing::TempDir() + "case-report-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    check(fd >= 0, "mkostemp");
    unlink(path.c_str());
    return fd;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> p;
    for (std::string& t : texts) {
        p.push_back(t.data());
    }
    p.push_back(nullptr);
    return p;
}

// Runs the command as described and collects what it wrote; kills it if it is still running after
// ten seconds, which the tests report as a hang.
Outcome run(const Launch& launch)
{
    int inFd = -1;    // what the child gets as standard input
    int inKeep = -1;  // the parent's own hold on it, until the end
    switch (launch.in) {
    case Stdin::DevNull:
        inFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        check(inFd >= 0, "open /dev/null");
        break;
    case Stdin::SilentPipe: {
        int fds[2];
        check(pipe2(fds, O_CLOEXEC) == 0, "pipe2");
        inFd = fds[0];
        inKeep = fds[1];
        break;
    }
    case Stdin::Terminal:
        check(openTerminal(inKeep, inFd), "openpty");
        break;
    case Stdin::WrittenPipe: {
        // The parent keeps a second descriptor for the pipe's read end: whatever the child reads
        // is gone from it.
        int fds[2];
        check(pipe2(fds, O_CLOEXEC) == 0, "pipe2");
        check(write(fds[1], typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()),
              "write");
        close(fds[1]);
        inFd = fds[0];
        inKeep = fcntl(inFd, F_DUPFD_CLOEXEC, 0);
        check(inKeep >= 0, "fcntl");
        break;
    }
    case Stdin::DataFile:
        // The child's standard input shares the parent's file offset, which any read moves on.
        inFd = anonymousFile();
        check(write(inFd, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()),
              "write");
        check(lseek(inFd, 0, SEEK_SET) == 0, "lseek");
        inKeep = fcntl(inFd, F_DUPFD_CLOEXEC, 0);
        check(inKeep >= 0, "fcntl");
        break;
    }

    int outFd = -1;    // what the child gets as standard output
    int outRead = -1;  // where the parent reads it back from while the child runs
    int outFile = -1;  // or, for a file, where it reads it back afterwards
    switch (launch.out) {
    case Stdout::Pipe: {
        int fds[2];
        check(pipe2(fds, O_CLOEXEC) == 0, "pipe2");
        outRead = fds[0];
        outFd = fds[1];
        break;
    }
    case Stdout::File:
        outFd = anonymousFile();
        outFile = fcntl(outFd, F_DUPFD_CLOEXEC, 0);
        check(outFile >= 0, "fcntl");
        break;
    case Stdout::Terminal:
        check(openTerminal(outRead, outFd), "openpty");
        break;
    case Stdout::DevFull:
        outFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
        check(outFd >= 0, "open /dev/full");
        break;
    }

    int errFds[2];
    check(pipe2(errFds, O_CLOEXEC) == 0, "pipe2");

    std::vector<std::string> args = launch.wrapper;
    args.push_back(launch.exe.empty() ? program() : launch.exe);
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env = launch.env;
    const std::vector<char*> argv = pointers(args);
    const std::vector<char*> envp = pointers(env);

    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFds[1], 2) < 0) {
            _exit(127);
        }
        if (launch.fileSizeLimit != RLIM_INFINITY) {
            // A write past the limit then fails with EFBIG instead of raising SIGXFSZ.
            setSignal(SIGXFSZ, SIG_IGN);
            const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    close(inFd);
    close(outFd);
    close(errFds[1]);

    Outcome outcome;
    std::vector<pollfd> watch;
    for (const int fd : {outRead, errFds[0]}) {
        if (fd >= 0) {
            fcntl(fd, F_SETFL, O_NONBLOCK);
            watch.push_back({fd, POLLIN, 0});
        }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        poll(watch.data(), watch.size(), 20);
        for (const pollfd& w : watch) {
            drain(w.fd, w.fd == outRead ? outcome.out : outcome.err);
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            outcome.finished = true;
            outcome.status = status;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
    }
    for (const pollfd& w : watch) {
        drain(w.fd, w.fd == outRead ? outcome.out : outcome.err);
        close(w.fd);
    }
    if (outFile >= 0) {
        check(lseek(outFile, 0, SEEK_SET) == 0, "lseek");
        drain(outFile, outcome.out);
        close(outFile);
    }
    if (launch.in == Stdin::WrittenPipe || launch.in == Stdin::DataFile) {
        drain(inKeep, outcome.unread);
    }
    if (inKeep >= 0) {
        close(inKeep);
    }
    return outcome;
}

// How the process ended, in words.
std::string howItEnded(const Outcome& o)
{
    if (!o.finished) {
        return "it did not finish, and was killed";
    }
    if (WIFEXITED(o.status)) {
        return "it exited with status " + std::to_string(WEXITSTATUS(o.status));
    }
    if (WIFSIGNALED(o.status)) {
        return "it was killed by signal " + std::to_string(WTERMSIG(o.status)) + " (" +
               strsignal(WTERMSIG(o.status)) + ")";
    }
    return "wait status " + std::to_string(o.status);
}

// The program finished by exiting with `status`, and wrote `err` to standard error.
void expectEnd(const Outcome& o, int status, const std::string& err)
{
    ASSERT_TRUE(o.finished) << "case-report did not finish";
    ASSERT_TRUE(WIFEXITED(o.status)) << "wait status " << o.status;
    EXPECT_EQ(WEXITSTATUS(o.status), status);
    EXPECT_EQ(o.err, err);
}

void expectReport(const Outcome& o)
{
    ASSERT_NO_FATAL_FAILURE(expectEnd(o, 0, ""));
    EXPECT_EQ(o.out, report);
}

Launch withArgs(std::vector<std::string> args)
{
    Launch launch;
    launch.args = std::move(args);
    return launch;
}

Launch withStdin(Stdin in)
{
    Launch launch;
    launch.in = in;
    return launch;
}

Launch withStdout(Stdout out)
{
    Launch launch;
    launch.out = out;
    return launch;
}

Launch withEnv(std::vector<std::string> env)
{
    Launch launch;
    launch.env = std::move(env);
    return launch;
}

// A person at a terminal: standard input and output are terminals, and TERM names a real type.
Launch atATerminal()
{
    Launch launch = withEnv({"TERM=xterm-256color"});
    launch.in = Stdin::Terminal;
    launch.out = Stdout::Terminal;
    return launch;
}

struct NormalRun {
    const char* name;
    Launch launch;
};

void PrintTo(const NormalRun& run, std::ostream* os)
{
    *os << run.name;
}

class Report : public testing::TestWithParam<NormalRun> {};

// However it is started, the program writes the same 52 bytes, exits 0, writes nothing to
// standard error and reads none of the data that waits on standard input.
TEST_P(Report, WritesTheTwoLinesAndNothingElse)
{
    const Launch& launch = GetParam().launch;
    if (launch.in == Stdin::Terminal || launch.out == Stdout::Terminal) {
        if (const std::string why = whyNoTerminal(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    const bool preloads =
        std::any_of(launch.env.begin(), launch.env.end(),
                    [](const std::string& e) { return e.rfind("LD_PRELOAD=", 0) == 0; });
    if (preloads) {
        if (const std::string why = whyNoPreload(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    const Outcome o = run(launch);
    expectReport(o);
    if (launch.in == Stdin::WrittenPipe || launch.in == Stdin::DataFile) {
        EXPECT_EQ(o.unread, typed) << "standard input was read";
    }
}

const NormalRun normalRuns[] = {
    {"Plain", {}},

    // Arguments are ignored, lone options that a program might answer among them.
    {"OneWord", withArgs({"x"})},
    {"LoneHelp", withArgs({"--help"})},
    {"LoneShortHelp", withArgs({"-h"})},
    {"LoneVersion", withArgs({"--version"})},
    {"LoneDoubleDash", withArgs({"--"})},
    {"SeveralOptions", withArgs({"--version", "-v", "-"})},
    {"EmptyAndBlankArguments", withArgs({"", " ", "A, b, C, d, E"})},
    {"TwoHundredArguments", withArgs(std::vector<std::string>(200, "LOWER"))},

    // Standard input is never read: what never delivers data does not keep the program waiting,
    // and data that is there stays unread.
    {"StdinSilentPipe", withStdin(Stdin::SilentPipe)},
    {"StdinSilentTerminal", withStdin(Stdin::Terminal)},
    {"StdinPipeHoldingData", withStdin(Stdin::WrittenPipe)},
    {"StdinFileHoldingData", withStdin(Stdin::DataFile)},

    // The same bytes to a pipe (every other row), a file and a terminal.
    {"StdoutFile", withStdout(Stdout::File)},
    {"StdoutTerminal", withStdout(Stdout::Terminal)},
    {"TerminalWithTerm", atATerminal()},

    // Locale settings, some naming locales that the machine lacks, change nothing and do not make
    // the program fail, as one that built std::locale("") would on a missing locale. The sample
    // holds no I and no byte above 127, so these cannot show a locale-bound lowering.
    {"LangCUtf8", withEnv({"LANG=C.UTF-8"})},
    {"TurkishUtf8", withEnv({"LC_ALL=tr_TR.UTF-8", "LANG=tr_TR.UTF-8"})},
    {"TurkishLatin5Ctype", withEnv({"LC_CTYPE=tr_TR.ISO-8859-9"})},
    {"Posix", withEnv({"LC_ALL=POSIX"})},
    {"MissingLocales", withEnv({"LANG=xx_XX.no-such-codeset", "LC_ALL=de_DE@euro"})},

    // getenv_spy writes a line to standard error for each getenv or secure_getenv call made from
    // the program's own executable, whatever the variable's name and whether it is set or not.
    // AddressSanitizer's shared run time, as GCC links it, would refuse to come second.
    {"ReadsNoEnvironment",
     withEnv({std::string("LD_PRELOAD=") + GETENV_SPY, "ASAN_OPTIONS=verify_asan_link_order=0"})},
};

INSTANTIATE_TEST_SUITE_P(Launches, Report, testing::ValuesIn(normalRuns),
                         [](const testing::TestParamInfo<NormalRun>& row) {
                             return std::string(row.param.name);
                         });

struct TracedRun {
    const char* name;
    Stdout out;
    int status;                       // the exit status
    std::string err;                  // what it writes to standard error
    int fd;                           // the descriptor whose writes are checked
    std::vector<std::string> writes;  // each call that writes to it, as strace shows it
};

void PrintTo(const TracedRun& run, std::ostream* os)
{
    *os << run.name;
}

class ReportWrites : public testing::TestWithParam<TracedRun> {};

// The system calls that write, as strace records them: each line is handed over whole, by itself.
TEST_P(ReportWrites, OneCallForEachLine)
{
    const TracedRun& traced = GetParam();
    const std::string strace = "/usr/bin/strace";
    if (access(strace.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed (Debian: apt-get install strace)";
    }
    Launch probe;
    probe.wrapper = {strace, "-qq", "-o", "/dev/null"};
    probe.exe = "/bin/true";
    const Outcome tried = run(probe);
    if (!tried.finished || tried.status != 0 || !tried.err.empty()) {
        std::string why = tried.err.empty() ? howItEnded(tried) : tried.err;
        while (!why.empty() && why.back() == '\n') {
            why.pop_back();
        }
        GTEST_SKIP() << "strace cannot trace here: " << why;
    }

    const int traceFd = anonymousFile();
    Launch launch;
    launch.wrapper = {strace, "-qq",
                      "-s",   "256",
                      "-e",   "trace=write,writev",
                      "-e",   "signal=none",
                      "-o",   "/dev/fd/" + std::to_string(traceFd)};
    launch.out = traced.out;
    launch.env = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer cannot work under ptrace
    // The child inherits the trace file through exec, which needs it not to close there.
    check(fcntl(traceFd, F_SETFD, 0) == 0, "fcntl");
    const Outcome o = run(launch);
    ASSERT_NO_FATAL_FAILURE(expectEnd(o, traced.status, traced.err));

    std::string trace;
    check(lseek(traceFd, 0, SEEK_SET) == 0, "lseek");
    drain(traceFd, trace);
    close(traceFd);
    std::vector<std::string> writes;  // each call as strace shows it, without its result
    const std::string call = "(" + std::to_string(traced.fd) + ",";
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("write" + call, 0) == 0 || line.rfind("writev" + call, 0) == 0) {
            writes.push_back(line.substr(0, line.rfind(')') + 1));
        }
    }
    EXPECT_EQ(writes, traced.writes);
}

const std::string noSpace = "case-report: write error: No space left on device\n";

INSTANTIATE_TEST_SUITE_P(
    Traced, ReportWrites,
    testing::Values(
        // The first line is out before the second label is written.
        TracedRun{"Report",
                  Stdout::Pipe,
                  0,
                  "",
                  STDOUT_FILENO,
                  {R"(write(1, "Mixed Case: A, b, C, d, E\n", 26))",
                   R"(write(1, "Lower Case: a, b, c, d, e\n", 26))"}},
        // The failure line reaches standard error whole, in one write.
        TracedRun{"WriteError",
                  Stdout::DevFull,
                  1,
                  noSpace,
                  STDERR_FILENO,
                  {R"(write(2, "case-report: write error: No space left on device\n", 50))"}}),
    [](const testing::TestParamInfo<TracedRun>& row) { return std::string(row.param.name); });

// The first line fits in the file and the second does not: the failure is still reported, and the
// 26 bytes that fit stay written.
TEST(ReportFailure, AfterTheFirstLine)
{
    Launch launch;
    launch.out = Stdout::File;
    launch.fileSizeLimit = firstLine.size();
    const Outcome o = run(launch);
    expectEnd(o, 1, "case-report: write error: File too large\n");
    EXPECT_EQ(o.out, firstLine);
}

// Under a real German locale, whose messages differ, a failure is still reported in the C locale's
// words: the program's messages do not follow the locale of its environment. The locale is made
// with localedef into a private folder, found through LOCPATH.
TEST(ReportFailure, InEnglishUnderAGermanLocale)
{
    const case_report_test::PrivateLocale german("de_DE", "UTF-8", "de_DE.UTF-8");
    if (!german.made()) {
        GTEST_SKIP() << german.why();
    }
    {
        const case_report_test::ScopedEnv locpath("LOCPATH", german.locpath());
        locale_t loc = nullptr;
        {
            const case_report_test::NewlocaleLeakIgnored leakOfGlibc;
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

    Launch launch;
    launch.out = Stdout::DevFull;
    launch.env = {"LOCPATH=" + german.locpath(), "LANG=" + german.name(),
                  "LC_ALL=" + german.name()};
    const Outcome o = run(launch);
    expectEnd(o, 1, noSpace);
    EXPECT_EQ(o.out, "");
}

void openAsStdout(const char* path, int flags)
{
    const int fd = open(path, flags, 0600);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
        _exit(127);
    }
    close(fd);
}

// Makes standard output a pipe whose reader has gone.
void pipeWithoutAReader()
{
    int fds[2];
    if (pipe(fds) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) {
        _exit(127);
    }
    close(fds[0]);
    close(fds[1]);
}

// In a death test's child: setUp prepares the child's standard output and signals, then the child
// becomes the program, with env as its whole environment.
template <typename Predicate>
void expectExit(const std::function<void()>& setUp, std::vector<std::string> env,
                Predicate predicate, const std::string& err)
{
    std::vector<std::string> args = {program()};
    const std::vector<char*> argv = pointers(args);
    const std::vector<char*> envp = pointers(env);
    EXPECT_EXIT(
        {
            setUp();
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        },
        predicate, err);
}

// A report that could not be written is reported on standard error with status 1.
TEST(ReportDeathTest, FailureToWriteIsReportedWithStatusOne)
{
    struct Case {
        std::string name;
        std::function<void()> setUp;
        std::string err;
    };
    const Case cases[] = {
        {"full device", [] { openAsStdout("/dev/full", O_WRONLY); }, "No space left on device"},
        {"closed", [] { close(STDOUT_FILENO); }, "Bad file descriptor"},
        {"pipe without a reader, SIGPIPE ignored",
         [] {
             pipeWithoutAReader();
             setSignal(SIGPIPE, SIG_IGN);
         },
         "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectExit(c.setUp, {}, testing::ExitedWithCode(1),
                   "^case-report: write error: " + c.err + "\n$");
    }
}

// Every byte is written, but closing standard output fails, as on a file system that reports a
// lost write only then: that too is reported, with status 1. failing_close stands in for close().
TEST(ReportDeathTest, FailureToCloseIsReportedWithStatusOne)
{
    if (const std::string why = whyNoPreload(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // AddressSanitizer's shared run time, as GCC links it, would refuse to come second.
    expectExit(
        [] { openAsStdout("/dev/null", O_WRONLY); },
        {std::string("LD_PRELOAD=") + FAILING_CLOSE, "ASAN_OPTIONS=verify_asan_link_order=0"},
        testing::ExitedWithCode(1), "^case-report: write error: Input/output error\n$");
}

// With SIGPIPE at its default, neither ignored nor blocked (whatever ctest or a shell left it
// at), a pipe whose reader has gone ends the program by that signal, with nothing on standard
// error.
TEST(ReportDeathTest, PipeWithoutAReaderEndsItBySigpipe)
{
    expectExit(
        [] {
            pipeWithoutAReader();
            setSignal(SIGPIPE, SIG_DFL);
            sigset_t pipeOnly;
            sigemptyset(&pipeOnly);
            sigaddset(&pipeOnly, SIGPIPE);
            sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
        },
        {}, testing::KilledBySignal(SIGPIPE), "^$");
}

}  // namespace
