// End-to-end tests: start case-report as a separate process and check the bytes it writes and how
// it ends.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

const std::string report = "Mixed Case: A, b, C, d, E\nLower Case: a, b, c, d, e\n";
const std::string firstLine = report.substr(0, 26);

enum class Stdin { DevNull, SilentPipe, Terminal };
enum class Stdout { Pipe, File, Terminal };

struct Launch {
    std::vector<std::string> argv = {CASE_REPORT_EXE};
    std::vector<std::string> env;
    Stdin in = Stdin::DevNull;
    Stdout out = Stdout::Pipe;
    rlim_t fileSizeLimit = RLIM_INFINITY;  // how large the process may make any file
};

struct Outcome {
    bool finished = false;  // false: still running when the deadline passed, and killed
    int status = -1;        // the raw wait status
    std::string out;        // what reached standard output, whatever it was
    std::string err;
};

void check(bool ok, const char* what)
{
    if (!ok) {
        std::perror(what);
        std::abort();
    }
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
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

bool canOpenTerminal()
{
    int primary = -1;
    int secondary = -1;
    if (!openTerminal(primary, secondary)) {
        return false;
    }
    close(primary);
    close(secondary);
    return true;
}

void ignoreSignal(int sig)
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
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
    int inFd = -1;
    int inKeep = -1;  // the parent's end of a silent pipe or terminal, held open until the end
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
    }

    int outFd = -1;    // what the child gets as standard output
    int outRead = -1;  // where the parent reads it back from while the child runs
    std::string outPath;
    switch (launch.out) {
    case Stdout::Pipe: {
        int fds[2];
        check(pipe2(fds, O_CLOEXEC) == 0, "pipe2");
        outRead = fds[0];
        outFd = fds[1];
        break;
    }
    case Stdout::File: {
        outPath = testing::TempDir() + "case-report-out-XXXXXX";
        outFd = mkostemp(outPath.data(), O_CLOEXEC);
        check(outFd >= 0, "mkostemp");
        break;
    }
    case Stdout::Terminal:
        check(openTerminal(outRead, outFd), "openpty");
        break;
    }

    int errFds[2];
    check(pipe2(errFds, O_CLOEXEC) == 0, "pipe2");

    std::vector<std::string> args = launch.argv;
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
            ignoreSignal(SIGXFSZ);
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
    if (!outPath.empty()) {
        outcome.out = readFile(outPath);
        unlink(outPath.c_str());
    }
    if (inKeep >= 0) {
        close(inKeep);
    }
    return outcome;
}

void expectReport(const Outcome& o)
{
    ASSERT_TRUE(o.finished) << "case-report did not finish";
    ASSERT_TRUE(WIFEXITED(o.status)) << "wait status " << o.status;
    EXPECT_EQ(WEXITSTATUS(o.status), 0);
    EXPECT_EQ(o.out, report);
    EXPECT_EQ(o.err, "");
}

TEST(Report, PlainRunWritesTheTwoLines)
{
    const Outcome o = run({});
    expectReport(o);
    EXPECT_EQ(o.out.size(), 52U);
}

TEST(Report, IgnoresArguments)
{
    const std::vector<std::vector<std::string>> argLists = {
        {"x"},
        {"--help"},
        {"--version", "-v", "-"},
        {"", " ", "A, b, C, d, E"},
        std::vector<std::string>(200, "LOWER"),
    };
    for (const auto& args : argLists) {
        SCOPED_TRACE(testing::PrintToString(args));
        Launch launch;
        launch.argv.insert(launch.argv.end(), args.begin(), args.end());
        expectReport(run(launch));
    }
}

// Standard input is never read: a pipe that never delivers data, or a terminal nobody types into,
// must not keep it waiting.
TEST(Report, NeverWaitsForStandardInput)
{
    if (!canOpenTerminal()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here: " << std::strerror(errno);
    }
    for (const Stdin in : {Stdin::SilentPipe, Stdin::Terminal}) {
        SCOPED_TRACE(static_cast<int>(in));
        Launch launch;
        launch.in = in;
        expectReport(run(launch));
    }
}

TEST(Report, SameBytesToAPipeAFileAndATerminal)
{
    if (!canOpenTerminal()) {
        GTEST_SKIP() << "no pseudo-terminal can be opened here: " << std::strerror(errno);
    }
    for (const Stdout out : {Stdout::Pipe, Stdout::File, Stdout::Terminal}) {
        SCOPED_TRACE(static_cast<int>(out));
        Launch launch;
        launch.out = out;
        expectReport(run(launch));
    }
}

// No locale is consulted, so no locale setting, whether the machine has that locale or not, may
// change a byte.
TEST(Report, LocaleSettingsChangeNothing)
{
    const std::vector<std::vector<std::string>> envs = {
        {"LANG=C.UTF-8"},
        {"LC_ALL=tr_TR.UTF-8", "LANG=tr_TR.UTF-8"},
        {"LC_CTYPE=tr_TR.ISO-8859-9"},
        {"LC_ALL=POSIX"},
        {"LANG=xx_XX.no-such-codeset", "LC_ALL=de_DE@euro"},
    };
    for (const auto& env : envs) {
        SCOPED_TRACE(testing::PrintToString(env));
        Launch launch;
        launch.env = env;
        expectReport(run(launch));
    }
}

// Each line is handed to the system on its own, so the first is out before the second label is
// written: two writes to standard output, a line each.
TEST(Report, FlushesEachLineOnItsOwn)
{
    const std::string strace = "/usr/bin/strace";
    if (access(strace.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "strace is not installed (Debian: apt-get install strace)";
    }
    const std::string trace = testing::TempDir() + "case-report-writes";
    Launch launch;
    launch.argv = {strace,        "-qq", "-e",  "trace=write",  "-e",
                   "signal=none", "-o",  trace, CASE_REPORT_EXE};
    launch.env = {"ASAN_OPTIONS=detect_leaks=0"};  // LeakSanitizer cannot work under ptrace
    expectReport(run(launch));

    std::vector<std::string> writes;  // each call as strace shows it, without its result
    std::istringstream lines(readFile(trace));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("write(1,", 0) == 0) {
            writes.push_back(line.substr(0, line.rfind(')') + 1));
        }
    }
    unlink(trace.c_str());
    EXPECT_EQ(writes, (std::vector<std::string>{R"(write(1, "Mixed Case: A, b, C, d, E\n", 26))",
                                                R"(write(1, "Lower Case: a, b, c, d, e\n", 26))"}));
}

// The first line fits in the file and the second does not: the failure is still reported, and the
// first line, flushed on its own, stays written.
TEST(Report, FailureAfterTheFirstLineIsReported)
{
    Launch launch;
    launch.out = Stdout::File;
    launch.fileSizeLimit = firstLine.size();
    const Outcome o = run(launch);
    ASSERT_TRUE(o.finished) << "case-report did not finish";
    ASSERT_TRUE(WIFEXITED(o.status)) << "wait status " << o.status;
    EXPECT_EQ(WEXITSTATUS(o.status), 1);
    EXPECT_EQ(o.err, "case-report: write error: File too large\n");
    EXPECT_EQ(o.out, firstLine);
}

void openAsStdout(const char* path, int flags)
{
    const int fd = open(path, flags, 0600);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
        _exit(127);
    }
    close(fd);
}

// A report that could not be written, or whose standard output did not close cleanly, is reported
// on standard error with status 1. Each case sets up standard output in the death test's child,
// which then becomes case-report.
TEST(ReportDeathTest, FailureToWriteIsReportedWithStatusOne)
{
    struct Case {
        std::string name;
        std::function<void()> setUp;
        std::string err;
        std::vector<std::string> env;
    };
    const Case cases[] = {
        {"full device", [] { openAsStdout("/dev/full", O_WRONLY); }, "No space left on device", {}},
        {"closed", [] { close(STDOUT_FILENO); }, "Bad file descriptor", {}},
        {"pipe without a reader, SIGPIPE ignored",
         [] {
             int fds[2];
             if (pipe(fds) != 0 || dup2(fds[1], STDOUT_FILENO) < 0) {
                 _exit(127);
             }
             close(fds[0]);
             close(fds[1]);
             ignoreSignal(SIGPIPE);
         },
         "Broken pipe",
         {}},
        {"every byte written, but closing fails",
         [] { openAsStdout("/dev/null", O_WRONLY); },
         "Input/output error",
         // AddressSanitizer's shared run time, as GCC links it, would refuse to come second.
         {std::string("LD_PRELOAD=") + FAILING_CLOSE, "ASAN_OPTIONS=verify_asan_link_order=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {CASE_REPORT_EXE};
        std::vector<std::string> env = c.env;
        const std::vector<char*> argv = pointers(args);
        const std::vector<char*> envp = pointers(env);
        EXPECT_EXIT(
            {
                c.setUp();
                execve(argv[0], argv.data(), envp.data());
                _exit(127);
            },
            testing::ExitedWithCode(1), "^case-report: write error: " + c.err + "\n$");
    }
}

}  // namespace
