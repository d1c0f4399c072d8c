// End-to-end tests: start case-report as a separate process and compare the bytes it writes.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

enum class Stdin { DevNull, SilentPipe, Terminal };
enum class Stdout { Pipe, File, Terminal, DevFull, Closed, BrokenPipe, FileOfOneLine };

struct Launch {
    std::vector<std::string> args;
    std::vector<std::string> env;
    Stdin in = Stdin::DevNull;
    Stdout out = Stdout::Pipe;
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

std::string readFile(int fd)
{
    std::string text;
    check(lseek(fd, 0, SEEK_SET) == 0, "lseek");
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

int makeTerminal(int& secondary)
{
    int primary = -1;
    check(openpty(&primary, &secondary, nullptr, nullptr, nullptr) == 0, "openpty");
    // Raw mode: the terminal passes bytes as written, without turning LF into CR LF.
    termios mode{};
    check(tcgetattr(secondary, &mode) == 0, "tcgetattr");
    cfmakeraw(&mode);
    check(tcsetattr(secondary, TCSANOW, &mode) == 0, "tcsetattr");
    return primary;
}

// Runs case-report as described and collects what it wrote; kills it if it is still running after
// ten seconds, which the tests report as a hang.
Outcome run(const Launch& launch)
{
    int inFd = -1;
    int inKeep = -1;     // the parent's end of the silent pipe, held open until the child ends
    int inPrimary = -1;  // the parent's side of the terminal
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
        inPrimary = makeTerminal(inFd);
        break;
    }

    int outFd = -1;    // what the child gets as standard output; -1 for none
    int outRead = -1;  // where the parent reads it back from while the child runs
    int outFile = -1;  // or, for a file, once it has ended
    switch (launch.out) {
    case Stdout::Pipe:
    case Stdout::BrokenPipe: {
        int fds[2];
        check(pipe2(fds, O_CLOEXEC) == 0, "pipe2");
        outFd = fds[1];
        if (launch.out == Stdout::BrokenPipe) {
            close(fds[0]);
        } else {
            outRead = fds[0];
        }
        break;
    }
    case Stdout::File:
    case Stdout::FileOfOneLine: {
        char name[] = "/tmp/case-report-test-XXXXXX";
        outFile = mkostemp(name, O_CLOEXEC);
        check(outFile >= 0, "mkostemp");
        unlink(name);
        outFd = outFile;
        break;
    }
    case Stdout::Terminal:
        outRead = makeTerminal(outFd);
        break;
    case Stdout::DevFull:
        outFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
        check(outFd >= 0, "open /dev/full");
        break;
    case Stdout::Closed:
        break;
    }

    int errFds[2];
    check(pipe2(errFds, O_CLOEXEC) == 0, "pipe2");

    std::vector<char*> argv;
    std::string exe = CASE_REPORT_EXE;
    argv.push_back(exe.data());
    std::vector<std::string> args = launch.args;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env = launch.env;
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        if (dup2(inFd, 0) < 0 || dup2(errFds[1], 2) < 0) {
            _exit(127);
        }
        if (outFd >= 0 ? dup2(outFd, 1) < 0 : close(1) < 0) {
            _exit(127);
        }
        if (launch.out == Stdout::BrokenPipe) {
            signal(SIGPIPE, SIG_IGN);  // so that the write fails with EPIPE instead of killing it
        }
        if (launch.out == Stdout::FileOfOneLine) {
            // The file may grow to the first line only; the second write then fails with EFBIG.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{26, 26};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    close(inFd);
    close(errFds[1]);
    if (outFd >= 0 && outFd != outFile) {
        close(outFd);
    }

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
        outcome.out = readFile(outFile);
        close(outFile);
    }
    for (const int fd : {inKeep, inPrimary}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    return outcome;
}

// Exit status of a run that ended by itself, or -1.
int exitCode(const Outcome& o)
{
    return o.finished && WIFEXITED(o.status) ? WEXITSTATUS(o.status) : -1;
}

void expectReport(const Outcome& o)
{
    ASSERT_TRUE(o.finished) << "case-report did not finish";
    EXPECT_EQ(exitCode(o), 0);
    EXPECT_EQ(o.out, report);
    EXPECT_EQ(o.out.size(), 52U);
    EXPECT_EQ(o.err, "");
}

TEST(Report, PlainRunWritesTheTwoLines)
{
    expectReport(run({}));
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
        launch.args = args;
        expectReport(run(launch));
    }
}

// Standard input is never read: a pipe that never delivers data, or a terminal nobody types into,
// must not keep it waiting.
TEST(Report, NeverWaitsForStandardInput)
{
    for (const Stdin in : {Stdin::SilentPipe, Stdin::Terminal}) {
        SCOPED_TRACE(static_cast<int>(in));
        Launch launch;
        launch.in = in;
        expectReport(run(launch));
    }
}

TEST(Report, SameBytesToAPipeAFileAndATerminal)
{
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

// A report that could not be written is reported on standard error with status 1.
TEST(Report, WriteFailureIsReportedWithStatusOne)
{
    struct Case {
        Stdout out;
        std::string err;
        std::string written;
    };
    const Case cases[] = {
        {Stdout::DevFull, "case-report: write error: No space left on device\n", ""},
        {Stdout::Closed, "case-report: write error: Bad file descriptor\n", ""},
        {Stdout::BrokenPipe, "case-report: write error: Broken pipe\n", ""},
        // Only the second line fails; the first, flushed on its own, is in the file.
        {Stdout::FileOfOneLine, "case-report: write error: File too large\n", report.substr(0, 26)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        Launch launch;
        launch.out = c.out;
        const Outcome o = run(launch);
        ASSERT_TRUE(o.finished) << "case-report did not finish";
        EXPECT_EQ(exitCode(o), 1);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, c.written);
    }
}

}  // namespace
