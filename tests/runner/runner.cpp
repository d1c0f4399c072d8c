// The runner of runner.h, the parent's side: a fork, a child that keeps to async-signal-safe calls
// until exec (child.cpp), and a parent that reads the command's output while it waits in poll for
// output or the end, waking also at the time limit and at a reader's pause's end, and every 10 ms
// while a signal waits for the command to block in a write.

#include "runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "child.h"
#include "stopped.h"
#include "test_support.h"

namespace case_report_test {
namespace {

// Thrown where a step of the runner's own fails, or a launch cannot be started as it is, saying
// which and why: before the command has started (run() reports NotStarted), or after, while the
// runner watches the command or reads back what it wrote (RunnerFailed).
class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws SetupError, naming `what` and errno's words.
[[noreturn]] void fail(const std::string& what)
{
    throw SetupError(what + ": " + std::strerror(errno));
}

// A descriptor owned by the parent, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return {Fd(fds[0]), Fd(fds[1])};
}

void writeAll(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) {
            fail("write");
        }
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

// A new file, already unlinked, as makeAnonymousFile makes it.
Fd anonymousFile()
{
    Fd fd(makeAnonymousFile());
    if (fd.get() < 0) {
        throw SetupError(whyNoUniqueFile(errno));
    }
    return fd;
}

// Another open of the file that `file` opens, a description of its own with these flags (and
// close-on-exec), at offset 0.
Fd reopen(const Fd& file, int flags)
{
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    Fd fd(open(self.c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0) {
        fail("open " + self);
    }
    return fd;
}

// Reads what fd has ready, without waiting; false once it is at its end or a read fails (as one
// of a terminal whose other side has closed does, with EIO).
bool readReady(int fd, std::string& text)
{
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            return true;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

// The time left until the deadline as poll takes it, in whole milliseconds rounded up, so that a
// wait of that long never ends before the deadline; 0 once it has passed.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)) : 0;
}

// Reads fd up to its end, waiting until the deadline at most; false if it did not end by then.
bool readToEnd(int fd, std::string& text, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (!readReady(fd, text)) {
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        const int left = millisecondsUntil(deadline);
        if (left == 0 || (poll(&p, 1, left) == 0)) {
            return false;
        }
    }
}

constexpr char fillerByte = '#';

// Fills the pipe whose write end is fd until it takes no more; returns how many bytes that took.
// The description's file status flags are as they were afterwards.
std::size_t fillPipe(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        fail("fcntl");
    }
    const std::string block(4096, fillerByte);
    std::size_t filled = 0;
    for (ssize_t n; (n = write(fd, block.data(), block.size())) != 0;) {
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (errno == EAGAIN) {
            break;
        } else if (errno != EINTR) {
            fail("write");
        }
    }
    if (fcntl(fd, F_SETFL, flags) != 0) {
        fail("fcntl");
    }
    return filled;
}

// Takes the `filled` bytes that fillPipe wrote off the start of what was read from the pipe;
// throws SetupError if they are not there.
void takeOffFiller(std::size_t filled, std::string& out)
{
    if (out.compare(0, filled, std::string(filled, fillerByte)) != 0) {
        throw SetupError("the bytes that filled the pipe did not come back first");
    }
    out.erase(0, filled);
}

// Whether the process waits in a write(2) now, as /proc/PID/syscall shows; false where that
// cannot be read.
bool blockedInWrite(pid_t pid)
{
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return syscall >> number && number == SYS_write;
}

// Adds the whole of the regular file that fd opens, from its start, to `text`; throws SetupError if
// a read fails.
void readFile(int fd, std::string& text)
{
    char buf[4096];
    off_t at = 0;
    for (ssize_t n; (n = pread(fd, buf, sizeof buf, at)) != 0; at += n > 0 ? n : 0) {
        if (n < 0 && errno != EINTR) {
            fail("pread");
        }
        text.append(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
}

// A new pseudo-terminal, in raw or default mode; neither side is inherited through exec.
void openTerminal(TerminalMode mode, Fd& primary, Fd& secondary)
{
    termios raw{};
    cfmakeraw(&raw);
    int p = -1;
    int s = -1;
    if (openpty(&p, &s, nullptr, mode == TerminalMode::Raw ? &raw : nullptr, nullptr) != 0) {
        fail("openpty");
    }
    primary = Fd(p);
    secondary = Fd(s);
    if (fcntl(p, F_SETFD, FD_CLOEXEC) != 0 || fcntl(s, F_SETFD, FD_CLOEXEC) != 0) {
        fail("fcntl");
    }
}

// The most input that the runner types ahead on a cooked terminal. Linux's line discipline echoes
// and holds 4095 bytes before anyone reads; beyond that, a long line is cut and later lines pass
// unechoed, so the limit errs on the short side: a line of 4095 bytes and its line feed would be
// held whole, yet is refused.
constexpr std::size_t typedAheadLimit = 4095;

// The refusal of an input of `size` bytes, more than `what` (`limit` bytes).
SetupError tooMuchInput(std::size_t size, const std::string& what, std::size_t limit)
{
    return SetupError("an input of " + std::to_string(size) + " bytes is more than " + what + " (" +
                      std::to_string(limit) + " bytes)");
}

// The offset of the first byte of `text` that a cooked terminal in its default mode acts on or
// echoes otherwise than as typed (a control character but tab and line feed), or npos if none.
std::size_t firstControlCharacter(const std::string& text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
            return at;
        }
    }
    return std::string::npos;
}

// Types `text` into the terminal and takes back its echo, so that only the command's output is
// left to read on the primary side. Throws SetupError unless the echo, each line feed as CR LF, is
// back within hangLimit.
void typeAhead(int primary, const std::string& text)
{
    writeAll(primary, text);
    std::string expected = text;
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) {
        expected.insert(at, "\r");
    }
    std::string echo;
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (echo.size() < expected.size() && millisecondsUntil(deadline) > 0) {
        pollfd p{primary, POLLIN, 0};
        poll(&p, 1, millisecondsUntil(deadline));
        readReady(primary, echo);
    }
    if (echo != expected) {
        throw SetupError("the terminal echoed " + testing::PrintToString(echo) + " for " +
                         testing::PrintToString(text));
    }
}

// What the runner keeps of a description it hands over, to tell afterwards what changed.
struct Held {
    int fd = -1;
    const char* name = "";
    int flags = 0;
    bool terminal = false;
    termios mode{};
};

Held hold(int fd, const char* name)
{
    Held h;
    h.fd = fd;
    h.name = name;
    h.flags = fcntl(fd, F_GETFL);
    h.terminal = tcgetattr(fd, &h.mode) == 0;
    return h;
}

std::string changes(const Held& h)
{
    std::ostringstream text;
    const int flags = fcntl(h.fd, F_GETFL);
    if (flags != h.flags) {
        text << h.name << "'s file status flags went from 0x" << std::hex << h.flags << " to 0x"
             << flags << std::dec << "; ";
    }
    termios mode{};
    if (h.terminal && tcgetattr(h.fd, &mode) == 0 &&
        (mode.c_iflag != h.mode.c_iflag || mode.c_oflag != h.mode.c_oflag ||
         mode.c_cflag != h.mode.c_cflag || mode.c_lflag != h.mode.c_lflag ||
         std::memcmp(mode.c_cc, h.mode.c_cc, sizeof mode.c_cc) != 0 ||
         cfgetispeed(&mode) != cfgetispeed(&h.mode) ||
         cfgetospeed(&mode) != cfgetospeed(&h.mode))) {
        text << h.name << "'s terminal settings changed; ";
    }
    return text.str();
}

// The seccomp program: each refused call answered with its error, close(1) with EIO if asked,
// everything else let through. A call made for another architecture, or through the x32
// numbering, ends the process, since the numbers below would not mean what they say.
std::vector<sock_filter> filterFor(const std::vector<Refusal>& refused, bool failCloseOfStdout)
{
    std::vector<sock_filter> code = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
    };
    for (const Refusal& r : refused) {
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(r.call), 0, 1));
        code.push_back(BPF_STMT(
            BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<__u32>(r.error) & SECCOMP_RET_DATA)));
    }
    if (failCloseOfStdout) {
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 3));
        // The descriptor is an int: the low half of the argument, on little-endian x86-64.
        code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1));
        code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)));
    }
    code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return code;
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

const char* const sanitizerOptions[] = {"ASAN_OPTIONS=", "LSAN_OPTIONS=", "UBSAN_OPTIONS="};

// The launch's environment, with the sanitizers' options of the test program's own environment
// first: a launch's value of one of them follows the machine's, after a colon.
std::vector<std::string> environmentFor(const std::vector<std::string>& launchEnv)
{
    std::vector<std::string> env;
    for (const std::string prefix : sanitizerOptions) {
        const std::string name = prefix.substr(0, prefix.size() - 1);
        const char* const machine = std::getenv(name.c_str());
        std::string value = machine != nullptr ? machine : "";
        for (const std::string& e : launchEnv) {
            if (e.rfind(prefix, 0) == 0) {
                value += (value.empty() ? "" : ":") + e.substr(prefix.size());
            }
        }
        if (!value.empty()) {
            env.push_back(prefix + value);
        }
    }
    for (const std::string& e : launchEnv) {
        if (std::none_of(std::begin(sanitizerOptions), std::end(sanitizerOptions),
                         [&](const char* prefix) { return e.rfind(prefix, 0) == 0; })) {
            env.push_back(e);
        }
    }
    return env;
}

// A descriptor that polls readable when the child may have ended: a pidfd, or where pidfd_open is
// missing (before Linux 5.3, ENOSYS) or refused by a container's allow-list that predates it (on
// any kernel, EPERM), a signalfd for SIGCHLD, which stays blocked in the calling thread while this
// lives.
class ExitWatch {
public:
    explicit ExitWatch(pid_t pid)
    {
        // Debian 12's <sys/pidfd.h> (glibc 2.36) declares pidfd_open without C linkage, so that a
        // C++ call of it does not link: the call is made directly.
        const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (pidFd >= 0) {
            fd_ = Fd(pidFd);
            return;
        }
        if (errno != ENOSYS && errno != EPERM) {
            fail("pidfd_open");
        }
        sigset_t chld;
        sigemptyset(&chld);
        sigaddset(&chld, SIGCHLD);
        if (sigprocmask(SIG_BLOCK, &chld, &old_) != 0) {
            fail("sigprocmask");
        }
        const int sigFd = signalfd(-1, &chld, SFD_CLOEXEC | SFD_NONBLOCK);
        if (sigFd < 0) {
            const int err = errno;
            sigprocmask(SIG_SETMASK, &old_, nullptr);
            errno = err;
            fail("signalfd");
        }
        fd_ = Fd(sigFd);
        signals_ = true;
    }
    ~ExitWatch()
    {
        if (signals_) {
            fd_.reset();
            sigprocmask(SIG_SETMASK, &old_, nullptr);
        }
    }
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

    int fd() const { return fd_.get(); }
    void drain() const
    {
        signalfd_siginfo info{};
        while (signals_ && read(fd_.get(), &info, sizeof info) > 0) {
        }
    }

private:
    Fd fd_;
    bool signals_ = false;
    sigset_t old_{};
};

// Kills the child's process group and reaps it if the parent leaves before it was reaped.
class ChildGuard {
public:
    explicit ChildGuard(pid_t pid) : pid_(pid) {}
    ChildGuard(ChildGuard&& other) noexcept
        : pid_(std::exchange(other.pid_, -1)), status_(other.status_)
    {
    }
    ~ChildGuard()
    {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            reap(0);
        }
    }
    ChildGuard(const ChildGuard&) = delete;
    ChildGuard& operator=(const ChildGuard&) = delete;

    // Reaps the child, waiting for it or not as `flags` says; true once it is reaped.
    bool reap(int flags)
    {
        if (pid_ < 0) {
            return true;
        }
        pid_t r = 0;
        while ((r = waitpid(pid_, &status_, flags)) < 0 && errno == EINTR) {
        }
        if (r == pid_) {
            pid_ = -1;
        }
        return pid_ < 0;
    }
    pid_t pid() const { return pid_; }  // -1 once the child is reaped
    int status() const { return status_; }

private:
    pid_t pid_;
    int status_ = 0;
};

// The descriptions handed over as standard input, output and error, held by the runner until
// the command has ended, and where it reads them back.
struct Handed {
    Fd terminal;  // a pseudo-terminal's primary side, where one is used
    Fd secondary;
    Fd inOwned;
    Fd inWriter;  // a silent pipe's writer, held open so that the pipe never ends
    Fd outOwned;
    Fd outReader;
    Fd fileHolder;  // the runner's own open of an output file, read back; with FileHoldingData
                    // and AppendedFile, it holds the locks
    int in = -1;
    int out = -1;            // -1: standard output closed
    int outRead = -1;        // where standard output is read back while the command runs
    std::size_t filler = 0;  // bytes that filled the pipe before the start, taken off afterwards
    Pipe err;                // standard error, always a pipe
};

void openStdin(const Launch& launch, Handed& h)
{
    switch (launch.in) {
    case Stdin::DevNull:
        h.inOwned = Fd(open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (h.inOwned.get() < 0) {
            fail("open /dev/null");
        }
        break;
    case Stdin::SilentPipe: {
        Pipe p = makePipe();
        h.inOwned = std::move(p.read);
        h.inWriter = std::move(p.write);
        break;
    }
    case Stdin::Terminal:
        h.in = h.secondary.get();
        return;
    case Stdin::Pipe: {
        // Written whole before the start, while nothing reads it: more than the pipe holds would
        // wait for ever, and is refused.
        Pipe p = makePipe();
        const int capacity = fcntl(p.write.get(), F_GETPIPE_SZ);
        if (capacity < 0) {
            fail("fcntl(F_GETPIPE_SZ)");
        }
        if (launch.input.size() > static_cast<std::size_t>(capacity)) {
            throw tooMuchInput(launch.input.size(), "Stdin::Pipe holds",
                               static_cast<std::size_t>(capacity));
        }
        writeAll(p.write.get(), launch.input);
        h.inOwned = std::move(p.read);
        break;
    }
    case Stdin::File: {
        // Read-only, as < opens it. The command's standard input shares this description's file
        // offset, which any read would move on.
        const Fd file = anonymousFile();
        writeAll(file.get(), launch.input);
        h.inOwned = reopen(file, O_RDONLY);
        break;
    }
    }
    h.in = h.inOwned.get();
}

void openStdout(const Launch& launch, Handed& h)
{
    switch (launch.out) {
    case Stdout::Pipe:
    case Stdout::PipeWithoutAReader: {
        Pipe p = makePipe();
        h.outOwned = std::move(p.write);
        if (launch.out == Stdout::Pipe) {
            h.outReader = std::move(p.read);
        }
        break;
    }
    case Stdout::File:
    case Stdout::FileFailingClose:
        // Write-only, as > opens it; the runner reads it back through an open of its own.
        h.fileHolder = anonymousFile();
        h.outOwned = reopen(h.fileHolder, O_WRONLY);
        break;
    case Stdout::FileHoldingData:
    case Stdout::AppendedFile: {
        // Another open of the file, the runner's own, holds it and both kinds of lock on it.
        h.fileHolder = anonymousFile();
        writeAll(h.fileHolder.get(), launch.earlier);
        h.outOwned =
            reopen(h.fileHolder, O_WRONLY | (launch.out == Stdout::AppendedFile ? O_APPEND : 0));
        if (lseek(h.outOwned.get(), 0, SEEK_END) < 0) {
            fail("lseek");
        }
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (flock(h.fileHolder.get(), LOCK_EX | LOCK_NB) != 0) {
            fail("flock");
        }
        if (fcntl(h.fileHolder.get(), F_OFD_SETLK, &whole) != 0) {
            fail("fcntl(F_OFD_SETLK)");
        }
        break;
    }
    case Stdout::Terminal:
        h.out = h.secondary.get();
        h.outRead = h.terminal.get();
        return;
    case Stdout::DevFull:
        h.outOwned = Fd(open("/dev/full", O_WRONLY | O_CLOEXEC));
        if (h.outOwned.get() < 0) {
            fail("open /dev/full");
        }
        break;
    case Stdout::Closed:
        break;
    }
    h.out = h.outOwned.get();
    h.outRead = h.outReader.get();
}

// The path that execve takes: exe's, or the wrapper's, found through PATH unless it holds a '/'.
// Throws SetupError for an exe without a '/' or a wrapper that PATH does not hold.
std::string programPath(const Launch& launch)
{
    if (launch.exe.find('/') == std::string::npos) {
        throw SetupError("the program's path must contain a '/', not \"" + launch.exe + "\"");
    }
    if (launch.wrapper.empty()) {
        return launch.exe;
    }
    const std::string& wrapper = launch.wrapper.front();
    const std::string path = wrapper.find('/') == std::string::npos ? findInPath(wrapper) : wrapper;
    if (path.empty()) {
        throw SetupError("no " + wrapper + " in PATH");
    }
    return path;
}

// The argv that execve takes: the wrapper's words, exe and args, or the launch's whole argv.
// Throws SetupError for a whole argv given with a wrapper or args.
std::vector<std::string> argumentsFor(const Launch& launch)
{
    if (launch.argv) {
        if (!launch.wrapper.empty() || !launch.args.empty()) {
            throw SetupError("a launch that gives the whole argv takes no wrapper and no args");
        }
        return *launch.argv;
    }
    std::vector<std::string> args = launch.wrapper;
    args.push_back(launch.exe);
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    return args;
}

// Throws SetupError unless the runner can type Launch::input ahead on the terminal as it is.
void refuseTypedAhead(const Launch& launch)
{
    if (launch.terminal == TerminalMode::Raw) {
        throw SetupError("Launch::input is typed ahead only on a cooked terminal, not a raw one");
    }
    if (launch.input.size() > typedAheadLimit) {
        throw tooMuchInput(launch.input.size(), "the runner types ahead on a cooked terminal",
                           typedAheadLimit);
    }
    if (const std::size_t at = firstControlCharacter(launch.input); at != std::string::npos) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(launch.input[at]));
        throw SetupError("Launch::input holds the control character " + std::string(hex) +
                         ", which a cooked terminal does not take as typed");
    }
}

// What the child's plan points into, made before fork and kept until the run ends: the path,
// argv and environment as execve takes them, the seccomp program, and room for listing
// descriptors. The constructor throws SetupError for a launch that cannot be started as it is,
// before anything is opened: programPath's and argumentsFor's, a reader's pause asked of other
// output than Stdout::Pipe, and refuseTypedAhead's. (More input than Stdin::Pipe holds is refused
// as the pipe is made.)
struct Command {
    explicit Command(const Launch& launch)
        : path(programPath(launch)), args(argumentsFor(launch)), env(environmentFor(launch.env)),
          argv(pointers(args)), envp(pointers(env)),
          code(filterFor(launch.refused, launch.out == Stdout::FileFailingClose)),
          filter{static_cast<unsigned short>(code.size()), code.data()},
          filtered(launch.out == Stdout::FileFailingClose || !launch.refused.empty())
    {
        if (launch.readerPause.count() > 0 && launch.out != Stdout::Pipe) {
            throw SetupError("a reader can pause only on Stdout::Pipe");
        }
        if (launch.in == Stdin::Terminal && !launch.input.empty()) {
            refuseTypedAhead(launch);
        }
    }
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    std::string path;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::vector<sock_filter> code;
    sock_fprog filter;
    bool filtered;  // whether the child installs the filter
    // 32 KiB, aligned for getdents64's records
    std::vector<std::uint64_t> dirents = std::vector<std::uint64_t>(4096);
};

// Opens what the launch hands over as standard input, output and error: a pseudo-terminal first
// where either is one, with the input typed ahead where standard input is that terminal and it is
// cooked, and a full output pipe where a reader pauses (Command has seen that the output is a
// pipe). Throws SetupError where a step fails, or where Stdin::Pipe's input is more than the pipe
// holds.
void handOver(const Launch& launch, Handed& h)
{
    if (launch.in == Stdin::Terminal || launch.out == Stdout::Terminal) {
        openTerminal(launch.terminal, h.terminal, h.secondary);
        if (launch.terminal == TerminalMode::Cooked && launch.in == Stdin::Terminal) {
            typeAhead(h.terminal.get(), launch.input);
        }
    }
    openStdin(launch, h);
    openStdout(launch, h);
    if (launch.readerPause.count() > 0) {
        h.filler = fillPipe(h.out);
    }
    h.err = makePipe();
}

// What the runner keeps of each description handed over, to tell afterwards what changed: one
// for standard input, output (unless it is closed or the same) and error.
std::vector<Held> holdAll(const Handed& h)
{
    std::vector<Held> held = {hold(h.in, "standard input")};
    if (h.out >= 0 && h.out != h.in) {
        held.push_back(hold(h.out, "standard output"));
    }
    held.push_back(hold(h.err.write.get(), "standard error"));
    return held;
}

// The child's plan: descriptors 0 to 2 from what is handed over, the launch's dispositions and
// file-size limit, and what `command` holds. start() sets the status descriptor.
ChildPlan planFor(const Launch& launch, Command& command, const Handed& h)
{
    ChildPlan plan;
    plan.parent = getpid();
    plan.from[0] = h.in;
    plan.from[1] = h.out;
    plan.from[2] = h.err.write.get();
    plan.ignoreSigpipe = launch.sigpipe == Disposition::Ignored;
    plan.ignoreSigxfsz = launch.sigxfsz == Disposition::Ignored;
    plan.fileSizeLimit = launch.fileSizeLimit;
    plan.dirents = reinterpret_cast<char*>(command.dirents.data());
    plan.direntsSize = command.dirents.size() * sizeof command.dirents[0];
    plan.filter = command.filtered ? &command.filter : nullptr;
    plan.path = command.path.c_str();
    plan.argv = command.argv.data();
    plan.envp = command.envp.data();
    return plan;
}

// Forks the child off with `plan`, and returns its guard once the status pipe has ended (as exec
// ends it) without a failure reported. Throws SetupError naming the child's failed step, with the
// child reaped.
ChildGuard start(ChildPlan plan)
{
    Pipe status = makePipe();
    plan.statusFd = status.write.get();
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        becomeTheCommand(plan);
    }
    ChildGuard child(pid);
    setpgid(pid, pid);  // as the child does itself, so that the group exists whichever runs first
    status.write.reset();
    ChildFailure failure{};
    ssize_t got = 0;
    while ((got = read(status.read.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof failure)) {
        child.reap(0);
        errno = failure.error;
        fail(std::string(words(failure.step)) +
             (failure.step == Step::Exec ? std::string(" ") + plan.path : std::string()));
    }
    return child;
}

// Starts the child as start() does, and records its process group, to be killed if the test
// program is stopped (see stopped.h); the stops are held from before the fork until the record is
// made, so that none falls between.
ChildGuard startRecorded(const ChildPlan& plan, std::optional<RecordedGroup>& group)
{
    const StopsHeld held;
    ChildGuard child = start(plan);
    group.emplace(child.pid());
    return child;
}

// Sends `signal` to `pid` where the reader's pause is over or the process waits in a write now;
// returns whether the signal is still due, true only where it was not sent.
bool signalIfBlocked(pid_t pid, int signal, bool paused)
{
    if (paused && !blockedInWrite(pid)) {
        return true;
    }
    kill(pid, signal);
    return false;
}

// Reads standard output and error into the outcome until the command has ended (true, the child
// reaped) or the deadline has passed (false), and sends the launch's signal once the command
// blocks in a write, or at the reader's pause's end if that comes first. The pause is counted
// from the watch's start, once the exec is seen to have succeeded. Each wait ends when the
// command ends, when standard error or (but during the pause) standard output has something to
// read or has ended, or at the deadline; during the pause, also at its end, or after 10 ms while
// the signal is due.
bool watch(const Launch& launch, ChildGuard& child, const ExitWatch& exits, const Handed& h,
           std::chrono::steady_clock::time_point deadline, Outcome& outcome)
{
    const pid_t pid = child.pid();
    const auto pauseEnd = std::chrono::steady_clock::now() + launch.readerPause;
    bool outOpen = h.outRead >= 0;
    bool errOpen = true;
    bool signalDue = launch.signalWhenBlocked != 0;
    while (!child.reap(WNOHANG)) {
        const bool paused = millisecondsUntil(pauseEnd) > 0;
        if (signalDue) {
            signalDue = signalIfBlocked(pid, launch.signalWhenBlocked, paused);
        }
        int left = millisecondsUntil(deadline);
        if (left == 0) {
            return false;
        }
        if (paused) {
            left = std::min(left, signalDue ? 10 : millisecondsUntil(pauseEnd));
        }
        std::vector<pollfd> fds = {{exits.fd(), POLLIN, 0}};
        if (errOpen) {
            fds.push_back({h.err.read.get(), POLLIN, 0});
        }
        if (outOpen && !paused) {
            fds.push_back({h.outRead, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), left) < 0 && errno != EINTR) {
            fail("poll");
        }
        exits.drain();
        errOpen = errOpen && readReady(h.err.read.get(), outcome.err);
        outOpen = outOpen && (paused || readReady(h.outRead, outcome.out));
    }
    return true;
}

// Ends a run that outlived its time limit: kills the command's whole process group, and reaps the
// command alone, not the rest of its group.
void endOverdue(ChildGuard& child)
{
    kill(-child.pid(), SIGKILL);
    child.reap(0);
}

// Sets the outcome's ending: TimedOut where the command had not ended by its limit, else how it
// ended and its value, from the reaped child's status.
void recordEnding(const ChildGuard& child, bool ended, Outcome& outcome)
{
    if (!ended) {
        outcome.ending = Ending::TimedOut;
    } else if (WIFEXITED(child.status())) {
        outcome.ending = Ending::Exited;
        outcome.value = WEXITSTATUS(child.status());
    } else {
        outcome.ending = Ending::Signalled;
        outcome.value = WTERMSIG(child.status());
    }
}

// Reads back what the command left: how each held description changed, what is left unread of
// the input, and the whole of an output file. Throws SetupError if the file cannot be read.
void readBack(const Launch& launch, const std::vector<Held>& held, const Handed& h,
              Outcome& outcome)
{
    for (const Held& description : held) {
        outcome.changed += changes(description);
    }
    const bool cooked = launch.terminal == TerminalMode::Cooked;
    if (!launch.input.empty() && (launch.in == Stdin::Pipe || launch.in == Stdin::File ||
                                  (launch.in == Stdin::Terminal && cooked))) {
        readReady(h.in, outcome.unread);
    }
    if (h.fileHolder.get() >= 0) {
        readFile(h.fileHolder.get(), outcome.out);
    }
}

// Lets go of the runner's own hold on what it handed over, then reads the output pipes to their
// end, which comes once every process that had them has let go too: Outcome::released, if that
// is within the launch's release grace.
void letGo(const Launch& launch, Handed& h, Outcome& outcome)
{
    h.inOwned.reset();
    h.inWriter.reset();
    h.outOwned.reset();
    h.secondary.reset();
    h.err.write.reset();
    const auto grace = std::chrono::steady_clock::now() + launch.releaseGrace;
    outcome.released = readToEnd(h.err.read.get(), outcome.err, grace);
    if (h.outRead >= 0) {
        outcome.released = readToEnd(h.outRead, outcome.out, grace) && outcome.released;
    }
}

// The run, step by step. `started` is set once the child has ended its status pipe without
// reporting a failed step, as exec ends it, so that run() tells a failure before that from one
// after.
void runInto(const Launch& launch, Outcome& outcome, bool& started)
{
    Command command(launch);
    Handed h;
    handOver(launch, h);
    const std::vector<Held> held = holdAll(h);
    const ChildPlan plan = planFor(launch, command, h);
    const auto deadline = std::chrono::steady_clock::now() + launch.limit;
    std::optional<RecordedGroup> group;
    ChildGuard child = startRecorded(plan, group);
    started = true;
    const ExitWatch exits(child.pid());
    const bool ended = watch(launch, child, exits, h, deadline, outcome);
    if (!ended) {
        endOverdue(child);
    }
    recordEnding(child, ended, outcome);
    readBack(launch, held, h, outcome);
    letGo(launch, h, outcome);
    takeOffFiller(h.filler, outcome.out);
}

// A test program started with SIGCHLD ignored (by a shell or service that ignores it), or with
// SA_NOCLDWAIT set, would have the kernel reap its children at once, leaving waitpid nothing to
// find. For as long as this lives, SIGCHLD is then at its default, without handler or flag, for
// the whole process, and afterwards as it was.
class ChildSignalWatched {
public:
    ChildSignalWatched()
    {
        if (sigaction(SIGCHLD, nullptr, &old_) == 0 &&
            (old_.sa_handler == SIG_IGN || (old_.sa_flags & SA_NOCLDWAIT) != 0)) {
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            changed_ = sigaction(SIGCHLD, &dfl, nullptr) == 0;
        }
    }
    ~ChildSignalWatched()
    {
        if (changed_) {
            sigaction(SIGCHLD, &old_, nullptr);
        }
    }
    ChildSignalWatched(const ChildSignalWatched&) = delete;
    ChildSignalWatched& operator=(const ChildSignalWatched&) = delete;

private:
    struct sigaction old_ {};
    bool changed_ = false;
};

}  // namespace

Outcome run(const Launch& launch)
{
    const ChildSignalWatched watched;
    Outcome outcome;
    bool started = false;
    try {
        runInto(launch, outcome, started);
    } catch (const SetupError& e) {
        outcome = Outcome{};
        outcome.ending = started ? Ending::RunnerFailed : Ending::NotStarted;
        outcome.runnerFailure = e.what();
    }
    return outcome;
}

std::string howItEnded(const Outcome& o)
{
    switch (o.ending) {
    case Ending::Exited:
        return "it exited with status " + std::to_string(o.value);
    case Ending::Signalled:
        return "it was killed by signal " + std::to_string(o.value) + " (" + strsignal(o.value) +
               ")";
    case Ending::TimedOut:
        return "it did not finish in time, and was killed";
    case Ending::RunnerFailed:
        return "the runner failed after it started it: " + o.runnerFailure;
    case Ending::NotStarted:
        break;
    }
    return "it could not be started: " + o.runnerFailure;
}

std::ostream& operator<<(std::ostream& os, Ending ending)
{
    switch (ending) {
    case Ending::Exited:
        return os << "Exited";
    case Ending::Signalled:
        return os << "Signalled";
    case Ending::TimedOut:
        return os << "TimedOut";
    case Ending::RunnerFailed:
        return os << "RunnerFailed";
    case Ending::NotStarted:
        return os << "NotStarted";
    }
    return os << "Ending(" << static_cast<int>(ending) << ")";
}

Launch traced(const Launch& launch, const std::string& tracePath, const std::string& calls)
{
    Launch t = launch;
    t.wrapper = {"strace",         "-qq", "-s",          "256", "-e",
                 "trace=" + calls, "-e",  "signal=none", "-o",  tracePath};
    t.wrapper.insert(t.wrapper.end(), launch.wrapper.begin(), launch.wrapper.end());
    t.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    t.env.push_back("LSAN_OPTIONS=detect_leaks=0");
    return t;
}

}  // namespace case_report_test
