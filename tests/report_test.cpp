// End-to-end tests: start case-report as a process of its own and check what reaches its
// descriptors, how it ends, what the kernel saw it do, and that it leaves what it was handed as it
// found it. They start the program that the environment variable CASE_REPORT_EXE names, such as an
// installed copy, or else the build's own. Every run goes through one runner, run().

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <locale.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "private_locale.h"

namespace {

const std::string report = "Mixed Case: A, b, C, d, E\nLower Case: a, b, c, d, e\n";
// The report as a terminal in its default mode delivers it, each line feed turned into CR LF.
const std::string reportOnATerminal = "Mixed Case: A, b, C, d, E\r\nLower Case: a, b, c, d, e\r\n";

// What waits on standard input for the launches that give it data.
const std::string typed = "Some Input\nTYPED AHEAD\n";

const std::string& program()
{
    static const std::string exe = [] {
        const char* const chosen = std::getenv("CASE_REPORT_EXE");
        return std::string(chosen != nullptr && *chosen != '\0' ? chosen : CASE_REPORT_EXE);
    }();
    return exe;
}

// Before the first test makes anything, the program under test must be something that can be
// started: an absolute path (ctest starts the tests in the build folder, so a relative one would
// not mean what it meant where it was typed) to an executable regular file. Otherwise the test
// program writes one line saying so to standard error and exits 1, having made nothing. Run
// directly, that ends the whole run at once; under ctest, which starts the test program once for
// each test, every end-to-end test fails with that line.
class ProgramCheck : public testing::Environment {
public:
    void SetUp() override
    {
        const std::string& path = program();
        struct stat st {};
        std::string why;
        if (path.front() != '/') {
            why = "CASE_REPORT_EXE must be an absolute path, not " + path;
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

// Whether the program has an ELF interpreter, the dynamic loader that honours LD_PRELOAD. A
// statically linked one has none, and cannot be given the environment spy.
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

void check(bool ok, const char* what)
{
    if (!ok) {
        std::perror(what);
        std::abort();
    }
}

enum class Stdin {
    DevNull,
    SilentPipe,   // open, and never written to
    Terminal,     // a pseudo-terminal
    WrittenPipe,  // holds `typed`, and its writer has gone
    DataFile,     // a regular file holding `typed`
};
enum class Stdout {
    Pipe,
    File,
    Terminal,  // the same pseudo-terminal as standard input, if that is one
    DevFull,
    Closed,
    PipeWithoutAReader,
    FileFailingClose,  // a file, and the kernel answers EIO to a close of descriptor 1
};
enum class TerminalMode {
    Raw,     // passes bytes as written; nobody types
    Cooked,  // the default mode, with `typed` typed ahead
};
enum class Sigpipe { Default, Ignored };

struct Launch {
    std::vector<std::string> wrapper;  // a command that the program is handed to, such as strace
    std::string exe;                   // empty: the program under test
    std::vector<std::string> args;
    std::vector<std::string> env;  // the whole environment
    Stdin in = Stdin::DevNull;
    Stdout out = Stdout::Pipe;
    TerminalMode terminal = TerminalMode::Raw;
    Sigpipe sigpipe = Sigpipe::Default;
    rlim_t fileSizeLimit = RLIM_INFINITY;  // how large the process may make any file
    int seconds = 10;                      // then it is taken for hung, and killed
};

struct Outcome {
    bool finished = false;  // false: still running when its time was up, and killed
    bool released = false;  // every process let go of the output pipes before the runner gave up
    int status = -1;        // the raw wait status
    std::string out;        // what reached standard output, whatever it was
    std::string err;
    std::string unread;   // for standard input that held data: what was left of it afterwards
    std::string changed;  // how the descriptions handed over differ from what they were before
};

// Reads what fd has ready, without waiting; false once it is at its end (or at EIO, for a
// terminal whose other side has closed).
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

// Reads fd up to its end, waiting until the deadline at most; false if it did not end by then.
bool readToEnd(int fd, std::string& text, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (!readReady(fd, text)) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) == 0) {
            return false;
        }
    }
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

// A temporary file of a unique name for a tool that opens it by name; removed when this goes.
class NamedFile {
public:
    NamedFile() : path_(testing::TempDir() + "case-report-XXXXXX")
    {
        const int fd = mkostemp(path_.data(), O_CLOEXEC);
        check(fd >= 0, "mkostemp");
        close(fd);
    }
    ~NamedFile() { unlink(path_.c_str()); }
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;

    const std::string& path() const { return path_; }
    std::string contents() const
    {
        std::ifstream file(path_, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::string path_;
};

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> p;
    for (std::string& t : texts) {
        p.push_back(t.data());
    }
    p.push_back(nullptr);
    return p;
}

// What the runner keeps of a description it hands over, to find it as it was afterwards.
struct Held {
    int fd = -1;
    int flags = 0;
    bool terminal = false;
    termios mode{};
};

Held hold(int fd)
{
    Held h;
    h.fd = fd;
    h.flags = fcntl(fd, F_GETFL);
    h.terminal = tcgetattr(fd, &h.mode) == 0;
    return h;
}

// How the description differs from when it was held, in words, or nothing.
std::string changes(const Held& h, const char* name)
{
    std::ostringstream text;
    const int flags = fcntl(h.fd, F_GETFL);
    if (flags != h.flags) {
        text << name << "'s file status flags went from 0x" << std::hex << h.flags << " to 0x"
             << flags << std::dec << "; ";
    }
    termios mode{};
    if (h.terminal && tcgetattr(h.fd, &mode) == 0 &&
        (mode.c_iflag != h.mode.c_iflag || mode.c_oflag != h.mode.c_oflag ||
         mode.c_cflag != h.mode.c_cflag || mode.c_lflag != h.mode.c_lflag ||
         std::memcmp(mode.c_cc, h.mode.c_cc, sizeof mode.c_cc) != 0 ||
         cfgetispeed(&mode) != cfgetispeed(&h.mode) ||
         cfgetospeed(&mode) != cfgetospeed(&h.mode))) {
        text << name << "'s terminal settings changed; ";
    }
    return text.str();
}

// In the child, between fork and exec: writes why the start failed and ends the child with 127.
// The test program has one thread, so the child may call what it likes before exec; but for this
// message, it keeps to system calls.
[[noreturn]] void cannotStart(int errFd, const char* what)
{
    const std::string line = std::string("runner: ") + what + ": " + std::strerror(errno) + "\n";
    const ssize_t ignored = write(errFd, line.data(), line.size());
    static_cast<void>(ignored);
    _exit(127);
}

// Makes close(1) fail with EIO, as on a file system that reports a lost write only then, by the
// kernel's own answer; every other call, closes of other descriptors included, goes through. A
// call made for another architecture, or through the x32 numbering, ends the process.
void failCloseOfStdout(int errFd)
{
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 3),
        // The descriptor is an int: the low half of the argument, on little-endian x86-64.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EIO & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(code)), code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        cannotStart(errFd, "PR_SET_NO_NEW_PRIVS");
    }
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        cannotStart(errFd, "seccomp");
    }
}

// The child's part: its own process group, every signal at its default and unblocked (SIGPIPE
// ignored if asked), no core file and the limits asked for, descriptors 0, 1 and 2 as given and
// no other, then exec.
[[noreturn]] void becomeTheCommand(const Launch& launch, int inFd, int outFd, int errFd,
                                   char* const* argv, char* const* envp)
{
    setpgid(0, 0);
    for (int sig = 1; sig < NSIG; ++sig) {
        signal(sig, SIG_DFL);  // fails harmlessly for SIGKILL, SIGSTOP and numbers not in use
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (launch.sigpipe == Sigpipe::Ignored) {
        signal(SIGPIPE, SIG_IGN);
    }
    const rlimit noCore{0, 0};  // a crash under test leaves no core file behind
    setrlimit(RLIMIT_CORE, &noCore);
    if (launch.fileSizeLimit != RLIM_INFINITY) {
        // A write past the limit then fails with EFBIG instead of raising SIGXFSZ.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            cannotStart(errFd, "setrlimit");
        }
    }
    // Each source first moves above 2, so that none is overwritten by another's dup2, and dup2
    // then makes 0, 1 and 2 without close-on-exec, even where a source already had that number.
    int from[3] = {inFd, outFd, errFd};
    for (int& fd : from) {
        if (fd >= 0 && (fd = fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) {
            cannotStart(errFd, "fcntl");
        }
    }
    errFd = from[2];
    for (int target = 0; target < 3; ++target) {
        if (from[target] < 0) {
            close(target);
        } else if (dup2(from[target], target) < 0) {
            cannotStart(errFd, "dup2");
        }
    }
    errFd = STDERR_FILENO;
    if (close_range(3, ~0U, 0) != 0) {
        cannotStart(errFd, "close_range");
    }
    if (launch.out == Stdout::FileFailingClose) {
        failCloseOfStdout(errFd);
    }
    execve(argv[0], argv, envp);
    cannotStart(errFd, argv[0]);
}

// A pseudo-terminal, primary and secondary, neither inherited through exec.
void openTerminal(TerminalMode terminal, int& primary, int& secondary)
{
    termios raw{};
    cfmakeraw(&raw);
    check(openpty(&primary, &secondary, nullptr, terminal == TerminalMode::Raw ? &raw : nullptr,
                  nullptr) == 0,
          "openpty");
    check(fcntl(primary, F_SETFD, FD_CLOEXEC) == 0 && fcntl(secondary, F_SETFD, FD_CLOEXEC) == 0,
          "fcntl");
}

// Why no pseudo-terminal can be opened here, or nothing if one can.
std::string whyNoTerminal()
{
    int primary = -1;
    int secondary = -1;
    if (openpty(&primary, &secondary, nullptr, nullptr, nullptr) != 0) {
        return std::string("no pseudo-terminal can be opened here: ") + std::strerror(errno);
    }
    close(primary);
    close(secondary);
    return "";
}

// Types `typed` into the terminal, and takes back its echo, so that only the program's output is
// left to read.
void typeAhead(int primary)
{
    check(write(primary, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()),
          "write");
    std::string echo;
    std::string expected = typed;
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) {
        expected.insert(at, "\r");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (echo.size() < expected.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd p{primary, POLLIN, 0};
        poll(&p, 1, 100);
        readReady(primary, echo);
    }
    check(echo == expected, "the terminal's echo of what was typed");
}

// Whether standard input holds `typed`, which the program must leave unread.
bool typedAhead(const Launch& launch)
{
    return launch.in == Stdin::WrittenPipe || launch.in == Stdin::DataFile ||
           (launch.in == Stdin::Terminal && launch.terminal == TerminalMode::Cooked);
}

// Runs the command as described, collects what it wrote, and compares what it was handed with
// what that was before. A run still going after its time is killed with its whole process group,
// whatever wraps it.
Outcome run(const Launch& launch)
{
    int terminal = -1;  // the primary of the pseudo-terminal, if there is one
    int secondary = -1;
    if (launch.in == Stdin::Terminal || launch.out == Stdout::Terminal) {
        openTerminal(launch.terminal, terminal, secondary);
        if (launch.terminal == TerminalMode::Cooked) {
            typeAhead(terminal);
        }
    }

    // The runner holds every description it hands over until the end: inFd and outFd are those.
    int inFd = -1;
    int inOther = -1;  // the other end of a silent pipe, held open so that it never ends
    switch (launch.in) {
    case Stdin::DevNull:
        inFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        check(inFd >= 0, "open /dev/null");
        break;
    case Stdin::SilentPipe: {
        int fds[2];
        check(pipe2(fds, O_CLOEXEC) == 0, "pipe2");
        inFd = fds[0];
        inOther = fds[1];
        break;
    }
    case Stdin::Terminal:
        inFd = secondary;
        break;
    case Stdin::WrittenPipe: {
        int fds[2];
        check(pipe2(fds, O_CLOEXEC) == 0, "pipe2");
        check(write(fds[1], typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()),
              "write");
        close(fds[1]);
        inFd = fds[0];
        break;
    }
    case Stdin::DataFile:
        // The child's standard input shares the runner's file offset, which any read moves on.
        inFd = anonymousFile();
        check(write(inFd, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()),
              "write");
        check(lseek(inFd, 0, SEEK_SET) == 0, "lseek");
        break;
    }

    int outFd = -1;
    int outRead = -1;  // where the runner reads standard output back while the child runs
    switch (launch.out) {
    case Stdout::Pipe:
    case Stdout::PipeWithoutAReader: {
        int fds[2];
        check(pipe2(fds, O_CLOEXEC) == 0, "pipe2");
        outRead = fds[0];
        outFd = fds[1];
        if (launch.out == Stdout::PipeWithoutAReader) {
            close(outRead);
            outRead = -1;
        }
        break;
    }
    case Stdout::File:
    case Stdout::FileFailingClose:
        outFd = anonymousFile();
        break;
    case Stdout::Terminal:
        outFd = secondary;
        outRead = terminal;
        break;
    case Stdout::DevFull:
        outFd = open("/dev/full", O_WRONLY | O_CLOEXEC);
        check(outFd >= 0, "open /dev/full");
        break;
    case Stdout::Closed:
        break;
    }
    const Held heldIn = hold(inFd);
    const Held heldOut = outFd >= 0 ? hold(outFd) : Held{};

    int errFds[2];
    check(pipe2(errFds, O_CLOEXEC) == 0, "pipe2");

    std::vector<std::string> args = launch.wrapper;
    args.push_back(launch.exe.empty() ? program() : launch.exe);
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env = launch.env;
    const std::vector<char*> argv = pointers(args);
    const std::vector<char*> envp = pointers(env);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(launch.seconds);
    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        becomeTheCommand(launch, inFd, outFd, errFds[1], argv.data(), envp.data());
    }
    setpgid(pid, pid);  // as the child does itself, so that the group exists whichever runs first
    close(errFds[1]);
    // A descriptor that polls readable once the child has exited. (glibc 2.36's <sys/pidfd.h>
    // declares pidfd_open without C linkage, so the call is made directly.)
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    check(pidFd >= 0, "pidfd_open");

    // Until standard error is at its end and the child has exited, read whatever comes, waking
    // for nothing else.
    Outcome outcome;
    bool errOpen = true;
    bool outOpen = outRead >= 0;
    bool running = true;
    while (errOpen || running) {
        std::vector<pollfd> watch;
        if (errOpen) {
            watch.push_back({errFds[0], POLLIN, 0});
        }
        if (outOpen) {
            watch.push_back({outRead, POLLIN, 0});
        }
        if (running) {
            watch.push_back({pidFd, POLLIN, 0});
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 ||
            poll(watch.data(), watch.size(), static_cast<int>(left.count())) == 0) {
            kill(-pid, SIGKILL);
            break;
        }
        for (const pollfd& w : watch) {
            if (w.revents == 0) {
                continue;
            }
            if (w.fd == errFds[0]) {
                errOpen = readReady(errFds[0], outcome.err);
            } else if (w.fd == outRead) {
                outOpen = readReady(outRead, outcome.out);
            } else {
                running = false;
            }
        }
    }
    outcome.finished = !errOpen && !running;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = status;
    close(pidFd);

    // What the program was handed, as it left it.
    outcome.changed = changes(heldIn, "standard input") +
                      (outFd >= 0 && outFd != inFd ? changes(heldOut, "standard output") : "");
    if (typedAhead(launch)) {
        readReady(inFd, outcome.unread);
    }
    if (launch.out == Stdout::File || launch.out == Stdout::FileFailingClose) {
        check(lseek(outFd, 0, SEEK_SET) == 0, "lseek");
        readReady(outFd, outcome.out);
    }

    // With the runner's own hold on them let go, the output pipes end once every process that
    // had them has let go too; a short grace covers a killed group.
    for (const int fd : {inFd, inOther, outFd == inFd ? -1 : outFd}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    const auto grace =
        std::max(deadline, std::chrono::steady_clock::now()) + std::chrono::seconds(2);
    outcome.released = readToEnd(errFds[0], outcome.err, grace);
    if (outOpen) {
        outcome.released = readToEnd(outRead, outcome.out, grace) && outcome.released;
    }
    for (const int fd : {errFds[0], outRead, terminal == outRead ? -1 : terminal}) {
        if (fd >= 0) {
            close(fd);
        }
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

// How a run must end: by exiting with a status, or by a signal.
struct End {
    bool signalled;
    int value;
};
constexpr End exited(int status)
{
    return {false, status};
}
constexpr End killedBy(int sig)
{
    return {true, sig};
}

// The command finished as `end` says, wrote `err` to standard error, and left what it was handed
// as it found it.
void expectEnd(const Outcome& o, End end, const std::string& err)
{
    ASSERT_TRUE(o.finished) << howItEnded(o);
    const int status = WEXITSTATUS(o.status);
    const bool ok = end.signalled ? WIFSIGNALED(o.status) && WTERMSIG(o.status) == end.value
                                  : WIFEXITED(o.status) && status == end.value;
    EXPECT_TRUE(ok) << howItEnded(o) << "; standard error: " << o.err;
    EXPECT_EQ(o.err, err);
    EXPECT_EQ(o.changed, "");
}

// Why strace cannot be used here, or nothing if it can.
const std::string& whyNoStrace()
{
    static const std::string why = [] {
        const std::string strace = "/usr/bin/strace";
        if (access(strace.c_str(), X_OK) != 0) {
            return std::string("strace is not installed (Debian: apt-get install strace)");
        }
        Launch probe;
        probe.wrapper = {strace, "-qq", "-o", "/dev/null"};
        probe.exe = "/bin/true";
        const Outcome tried = run(probe);
        if (tried.finished && tried.status == 0 && tried.err.empty()) {
            return std::string();
        }
        std::string err = tried.err.empty() ? howItEnded(tried) : tried.err;
        while (!err.empty() && err.back() == '\n') {
            err.pop_back();
        }
        return "strace cannot trace here: " + err;
    }();
    return why;
}

// Hands the launch to strace, which records the calls named in `calls` (as its -e trace= takes
// them) into `trace`.
void traced(Launch& launch, const NamedFile& trace, const std::string& calls)
{
    launch.wrapper = {"/usr/bin/strace", "-qq", "-s",          "256", "-e",
                      "trace=" + calls,  "-e",  "signal=none", "-o",  trace.path()};
    launch.env.push_back("ASAN_OPTIONS=detect_leaks=0");  // LeakSanitizer cannot work under ptrace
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

// A person at a terminal: standard input and output are one terminal, and TERM names a real type.
Launch atATerminal(TerminalMode terminal, std::vector<std::string> env = {})
{
    Launch launch = withEnv(std::move(env));
    launch.env.push_back("TERM=xterm-256color");
    launch.in = Stdin::Terminal;
    launch.out = Stdout::Terminal;
    launch.terminal = terminal;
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

// However it is started, the program writes the same report, exits 0, writes nothing to standard
// error, reads none of the data that waits on standard input, and leaves its descriptors' file
// status flags and its terminal's settings as they were.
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
    if (preloads && !dynamicallyLinked(program())) {
        GTEST_SKIP() << program() << " is not dynamically linked, so LD_PRELOAD cannot reach it";
    }
    const Outcome o = run(launch);
    ASSERT_NO_FATAL_FAILURE(expectEnd(o, exited(0), ""));
    const bool cooked = launch.out == Stdout::Terminal && launch.terminal == TerminalMode::Cooked;
    EXPECT_EQ(o.out, cooked ? reportOnATerminal : report);
    if (typedAhead(launch)) {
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

    // The same bytes to a pipe (every other row), a file and a terminal. In its default mode a
    // terminal turns each line feed into CR LF; what was typed ahead stays there to be read, and
    // the terminal's settings stay as they were.
    {"StdoutFile", withStdout(Stdout::File)},
    {"StdoutTerminal", withStdout(Stdout::Terminal)},
    {"TerminalWithTerm", atATerminal(TerminalMode::Raw)},
    {"CookedTerminalTypedAhead", atATerminal(TerminalMode::Cooked)},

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
    // not. AddressSanitizer's shared run time, as GCC links it, would refuse to come second.
    {"ReadsNoEnvironment",
     withEnv({std::string("LD_PRELOAD=") + GETENV_SPY, "ASAN_OPTIONS=verify_asan_link_order=0"})},
};

INSTANTIATE_TEST_SUITE_P(Launches, Report, testing::ValuesIn(normalRuns),
                         [](const testing::TestParamInfo<NormalRun>& row) {
                             return std::string(row.param.name);
                         });

// Whether a name is a shared library's: "lib.so", or "lib.so" and numbers, such as "libc.so.6".
bool sharedLibrary(const std::string& path)
{
    const std::size_t so = path.rfind(".so");
    if (so == std::string::npos || path.find('/', so) != std::string::npos) {
        return false;
    }
    for (std::size_t at = so + 3; at < path.size(); ++at) {
        const bool dot = path[at] == '.';
        if (dot ? at + 1 == path.size() || path[at + 1] == '.' : path[at] < '0' || path[at] > '9') {
            return false;
        }
    }
    return true;
}

// Whether a trace line records one of the dynamic loader's own opens: read-only, of its cache or
// of a shared library by an absolute path, and successful.
bool loaderOpen(const std::string& line)
{
    const std::string head = "openat(AT_FDCWD, \"";
    const std::string tail = "\", O_RDONLY|O_CLOEXEC)";
    const std::size_t end = line.find(tail, head.size());
    if (line.rfind(head, 0) != 0 || end == std::string::npos) {
        return false;
    }
    const std::string path = line.substr(head.size(), end - head.size());
    const std::size_t result = line.find_first_not_of(' ', end + tail.size());
    const bool opened = result != std::string::npos && line.compare(result, 2, "= ") == 0 &&
                        result + 2 < line.size() &&
                        line.find_first_not_of("0123456789", result + 2) == std::string::npos;
    return opened && path.front() == '/' && (path == "/etc/ld.so.cache" || sharedLibrary(path));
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

void PrintTo(const TracedRun& run, std::ostream* os)
{
    *os << run.name;
}

class ReportCalls : public testing::TestWithParam<TracedRun> {};

// Whether a trace line records a call whose first argument is descriptor 0, 1 or 2.
bool onAStandardDescriptor(const std::string& line)
{
    const std::size_t open = line.find('(');
    return open != std::string::npos && line.size() > open + 2 && line[open + 2] == ',' &&
           line[open + 1] >= '0' && line[open + 1] <= '2';
}

// The system calls of a run, as strace records them, besides the exec that starts the program,
// its exit, and the dynamic loader's opens.
TEST_P(ReportCalls, AreTheseAndNoOthers)
{
    const TracedRun& row = GetParam();
    if (const std::string& why = whyNoStrace(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const NamedFile trace;
    Launch launch;
    launch.out = row.out;
    traced(launch, trace, row.trace);
    const Outcome o = run(launch);
    ASSERT_NO_FATAL_FAILURE(expectEnd(o, row.end, row.err));

    std::vector<std::string> calls;
    std::istringstream lines(trace.contents());
    std::string line;
    for (bool first = true; std::getline(lines, line); first = false) {
        const bool start = first && line.rfind("execve(\"" + program() + "\", ", 0) == 0;
        const bool counts = !row.standardOnly || onAStandardDescriptor(line);
        if (counts && !start && !loaderOpen(line) && line.rfind("exit_group(", 0) != 0) {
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
     {R"(write(1, "Mixed Case: A, b, C, d, E\n", 26))",
      R"(write(1, "Lower Case: a, b, c, d, e\n", 26))"}},
    // After the failed write, the failure line reaches standard error whole, in one write.
    {"WriteErrorInOneWrite",
     Stdout::DevFull,
     "write,writev",
     true,
     exited(1),
     noSpace,
     {R"(write(1, "Mixed Case: A, b, C, d, E\n", 26))",
      R"(write(2, "case-report: write error: No space left on device\n", 50))"}},
#ifndef CASE_REPORT_RUNTIME_OPENS_FILES
    // The program opens no file, makes no network call and starts no thread or process. (The run
    // times of the sanitizers open files of their own, so sanitized builds leave this out.)
    {"OpensNothingStartsNothing",
     Stdout::Pipe,
     "open,openat,openat2,creat,%network,%process",
     false,
     exited(0),
     "",
     {}},
#endif
};

INSTANTIATE_TEST_SUITE_P(Traced, ReportCalls, testing::ValuesIn(tracedRuns),
                         [](const testing::TestParamInfo<TracedRun>& row) {
                             return std::string(row.param.name);
                         });

struct FailedRun {
    const char* name;
    Stdout out;
    Sigpipe sigpipe;
    rlim_t fileSizeLimit;
    End end;
    std::string err;   // what it writes to standard error
    std::string kept;  // what stays written
};

void PrintTo(const FailedRun& run, std::ostream* os)
{
    *os << run.name;
}

class ReportFailure : public testing::TestWithParam<FailedRun> {};

// A report that could not be written whole, or whose standard output did not close cleanly, is
// reported on standard error with status 1, and what did fit stays written.
TEST_P(ReportFailure, IsReportedAndKeepsWhatFitted)
{
    const FailedRun& row = GetParam();
    Launch launch;
    launch.out = row.out;
    launch.sigpipe = row.sigpipe;
    launch.fileSizeLimit = row.fileSizeLimit;
    const Outcome o = run(launch);
    expectEnd(o, row.end, row.err);
    EXPECT_EQ(o.out, row.kept);
}

std::string writeError(const char* why)
{
    return std::string("case-report: write error: ") + why + "\n";
}

const FailedRun failedRuns[] = {
    {"FullDevice", Stdout::DevFull, Sigpipe::Default, RLIM_INFINITY, exited(1), noSpace, ""},
    {"Closed", Stdout::Closed, Sigpipe::Default, RLIM_INFINITY, exited(1),
     writeError("Bad file descriptor"), ""},
    // With SIGPIPE at its default, a pipe whose reader has gone ends the program by that signal,
    // with nothing on standard error; with it ignored, the write fails and is reported.
    {"PipeWithoutAReader", Stdout::PipeWithoutAReader, Sigpipe::Default, RLIM_INFINITY,
     killedBy(SIGPIPE), "", ""},
    {"PipeWithoutAReaderSigpipeIgnored", Stdout::PipeWithoutAReader, Sigpipe::Ignored,
     RLIM_INFINITY, exited(1), writeError("Broken pipe"), ""},
    // A file that can grow no further: inside the first line, at its end, inside the second.
    {"FileFullInsideTheFirstLine", Stdout::File, Sigpipe::Default, 10, exited(1),
     writeError("File too large"), report.substr(0, 10)},
    {"FileFullAfterTheFirstLine", Stdout::File, Sigpipe::Default, 26, exited(1),
     writeError("File too large"), report.substr(0, 26)},
    {"FileFullInsideTheSecondLine", Stdout::File, Sigpipe::Default, 40, exited(1),
     writeError("File too large"), report.substr(0, 40)},
    // Every byte is written, but closing standard output fails, as on a file system that reports
    // a lost write only then.
    {"CloseFails", Stdout::FileFailingClose, Sigpipe::Default, RLIM_INFINITY, exited(1),
     writeError("Input/output error"), report},
};

INSTANTIATE_TEST_SUITE_P(Outputs, ReportFailure, testing::ValuesIn(failedRuns),
                         [](const testing::TestParamInfo<FailedRun>& row) {
                             return std::string(row.param.name);
                         });

// Under a real German locale, whose messages differ, a failure is still reported in the C locale's
// words: the program's messages do not follow the locale of its environment. The locale is made
// with localedef into a private folder, found through LOCPATH.
TEST(ReportFailureMessage, InEnglishUnderAGermanLocale)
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
    expectEnd(o, exited(1), noSpace);
    EXPECT_EQ(o.out, "");
}

#ifdef LOWER_TEST
// The program and getLower's unit tests run on a baseline x86-64 CPU, as emulated by qemu's
// qemu64 model: an instruction that the emulator lacks, such as AVX-512's, ends them with SIGILL.
// (qemu 7.2 carries out AVX2 whatever the model says, so this cannot catch that.)
TEST(ReportOnABaselineCpu, RunsTheProgramAndGetLowersTests)
{
    const std::string qemu = "/usr/bin/qemu-x86_64";
    if (access(qemu.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "qemu-x86_64 is not installed (Debian: apt-get install qemu-user)";
    }
    Launch launch;
    launch.wrapper = {qemu, "-cpu", "qemu64"};
    const Outcome o = run(launch);
    ASSERT_NO_FATAL_FAILURE(expectEnd(o, exited(0), ""));
    EXPECT_EQ(o.out, report);

    launch.exe = LOWER_TEST;
    launch.seconds = 50;
    const Outcome unit = run(launch);
    SCOPED_TRACE("getLower's tests wrote:\n" + unit.out);
    expectEnd(unit, exited(0), "");
}
#endif

// The runner's own promises, checked on a shell that lists the descriptors it was given: 0, 1
// and 2 and no other, whatever the test program itself holds, even with its own standard input
// closed; and through a wrapper too.
TEST(Runner, HandsOverOnlyTheThreeStandardDescriptors)
{
    const int inherited = open("/dev/null", O_RDONLY);  // without close-on-exec, as if inherited
    check(inherited >= 0, "open /dev/null");
    Launch launch;
    launch.exe = "/bin/sh";
    launch.args = {"-c", "ls -1 /proc/$$/fd"};
    const std::string three = "0\n1\n2\n";

    const Outcome plain = run(launch);
    expectEnd(plain, exited(0), "");
    EXPECT_EQ(plain.out, three);

    if (whyNoTerminal().empty()) {
        Launch terminal = launch;
        terminal.in = Stdin::Terminal;
        terminal.out = Stdout::Terminal;
        const Outcome o = run(terminal);
        expectEnd(o, exited(0), "");
        EXPECT_EQ(o.out, three) << "on a terminal";
    }

    const int ownStdin = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    check(ownStdin >= 0, "fcntl");
    close(STDIN_FILENO);
    const Outcome noStdin = run(launch);
    check(dup2(ownStdin, STDIN_FILENO) == STDIN_FILENO, "dup2");
    close(ownStdin);
    expectEnd(noStdin, exited(0), "");
    EXPECT_EQ(noStdin.out, three) << "with the test program's own standard input closed";

    if (const std::string& why = whyNoStrace(); !why.empty()) {
        close(inherited);
        GTEST_SKIP() << why;
    }
    const NamedFile trace;
    traced(launch, trace, "none");
    const Outcome wrapped = run(launch);
    close(inherited);
    expectEnd(wrapped, exited(0), "");
    EXPECT_EQ(wrapped.out, three) << "through strace";
}

// A run still going when its time is up is killed with whatever wraps it: once the runner is
// done, nothing holds the output pipes any more.
TEST(Runner, KillsAHungRunWithItsWrapper)
{
    Launch launch;
    launch.wrapper = {"/bin/sh", "-c", "\"$@\"; exit", "sh"};
    launch.exe = "/bin/sleep";
    launch.args = {"60"};
    launch.seconds = 1;
    const Outcome o = run(launch);
    EXPECT_FALSE(o.finished);
    EXPECT_TRUE(o.released) << "the wrapped sleep outlived the time-out";
}

}  // namespace
