// The runner of runner.h, the parent's side: it plans the command and hands over its descriptors,
// forks a child that keeps to async-signal-safe calls until exec (child.cpp), and watches: it reads
// the command's output while it waits in poll for output or the end, waking also at the time limit
// and at a reader's pause's end, and every 10 ms while a signal waits for the command to block in a
// write. What it builds on is in units of its own: descriptors.h (descriptors, reads, the pipe
// filler and the change checks), terminal.h (the pseudo-terminal and its typed-ahead input),
// seccomp.h, environment.h and exit_watch.h, each failing with setup_error.h's SetupError, which
// run() reports.

#include "runner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child.h"
#include "descriptors.h"
#include "environment.h"
#include "exit_watch.h"
#include "seccomp.h"
#include "setup_error.h"
#include "stopped.h"
#include "terminal.h"

namespace case_report_test {
namespace {

using namespace runner_parts;

// Whether the process waits in a write(2) now, as /proc/PID/syscall shows; false where that
// cannot be read.
bool blockedInWrite(pid_t pid)
{
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    return syscall >> number && number == SYS_write;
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

}  // namespace

Outcome run(const Launch& launch)
{
    const runner_parts::ChildSignalWatched watched;
    Outcome outcome;
    bool started = false;
    try {
        runInto(launch, outcome, started);
    } catch (const runner_parts::SetupError& e) {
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
