// The stop handler of stopped.h and its tables.

#include "stopped.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include "listing.h"

namespace case_report_test {
namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the handler reads the tables through lock-free atomics alone");

std::atomic<pid_t> groups[64];

enum FileState : int { Free, Writing, Live };

struct FileSlot {
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};

FileSlot files[256];

// The test program's own process ID, set where the handlers are installed; a forked copy of the
// test program has another one.
std::atomic<pid_t> owner{0};

sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : stopSignals) {
        sigaddset(&set, sig);
    }
    return set;
}

// How long a stop waits for the runs' commands, sent the stop's own signal, to end of themselves
// before their groups are killed: a test program run within the test program takes that time to
// end its own runs and remove its own files, which a SIGKILL would not let it do.
constexpr long passOnGraceMs = 1000;
// How long a stop goes on killing what is still alive of what the test program started, so that
// a process that cannot die (one held in an uninterruptible sleep) does not hold it up for ever.
constexpr long sweepLimitMs = 2000;

// The monotonic clock, in milliseconds.
long long nowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void pauseAMillisecond()
{
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
}

// A process as /proc/PID/stat shows it: its state's letter and its parent.
struct ProcessState {
    char state = '\0';
    pid_t parent = 0;
};

// Reads process `pid`'s state from /proc (open at `proc`); false where it is gone or cannot be
// read. The path is made by hand, since snprintf is not async-signal-safe.
bool readState(int proc, pid_t pid, ProcessState& found)
{
    char path[32];
    char digits[16];
    int n = 0;
    for (pid_t left = pid; left > 0 && n < 15; left /= 10) {
        digits[n++] = static_cast<char>('0' + left % 10);
    }
    int at = 0;
    while (n > 0) {
        path[at++] = digits[--n];
    }
    for (const char* c = "/stat"; *c != '\0'; ++c) {
        path[at++] = *c;
    }
    path[at] = '\0';
    const int fd = openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // "PID (NAME) STATE PPID ...", where NAME, of 15 bytes at most, may hold ')' itself.
    char text[256];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) {
        return false;
    }
    text[got] = '\0';
    const char* nameEnd = nullptr;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == ')') {
            nameEnd = c;
        }
    }
    if (nameEnd == nullptr || nameEnd[1] != ' ' || nameEnd[2] == '\0' || nameEnd[3] != ' ') {
        return false;
    }
    found.state = nameEnd[2];
    found.parent = 0;
    for (const char* c = nameEnd + 4; *c >= '0' && *c <= '9'; ++c) {
        found.parent = found.parent * 10 + (*c - '0');
    }
    return true;
}

// Whether process `pid` is a child of `self` that has not ended: neither a zombie nor dead.
bool runningChild(int proc, pid_t pid, pid_t self)
{
    ProcessState p;
    return readState(proc, pid, p) && p.parent == self && p.state != 'Z' && p.state != 'X';
}

// Sends `sig` to every recorded group, then waits for each group's leader, the command that
// run() started, to end, until the grace is up.
void passOn(int sig, int proc, pid_t self)
{
    for (const std::atomic<pid_t>& group : groups) {
        if (const pid_t g = group.load(); g > 0) {
            kill(-g, sig);
        }
    }
    const long long graceEnd = nowMs() + passOnGraceMs;
    for (;;) {
        bool running = false;
        for (const std::atomic<pid_t>& group : groups) {
            const pid_t g = group.load();
            running = running || (g > 0 && runningChild(proc, g, self));
        }
        if (!running || nowMs() >= graceEnd) {
            return;
        }
        pauseAMillisecond();
    }
}

// What a listing of the test program's children found; as made, no listing, which matches none.
struct Children {
    int all = -1;
    int running = -1;
};

// Counts the children of `self` that /proc lists, and how many of them are running, and kills
// those with SIGKILL.
Children killChildren(int proc, pid_t self)
{
    Children found{0, 0};
    const int dir = openat(proc, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return found;
    }
    alignas(LinuxDirent64) char room[4096];
    forEachNumberedEntry(dir, room, sizeof room, [&](long number) {
        const auto pid = static_cast<pid_t>(number);
        ProcessState p;
        if (pid != self && readState(proc, pid, p) && p.parent == self) {
            ++found.all;
            if (p.state != 'Z' && p.state != 'X') {
                ++found.running;
                kill(pid, SIGKILL);
            }
        }
    });
    close(dir);
    return found;
}

// Kills everything that the test program started, or that those started, that is still alive,
// whatever its group or session. The test program is a child subreaper (see install()), so that
// each such process whose parent has ended is its child: it kills its running children until two
// listings in turn find none running and the same children (which, as zombies, nothing reaps
// meanwhile), since a child that ended before the first listing had its own children handed over
// to the test program before the second began.
void killDescendants(int proc, pid_t self)
{
    const long long sweepEnd = nowMs() + sweepLimitMs;
    Children before;
    for (;;) {
        const Children now = killChildren(proc, self);
        if ((now.running == 0 && before.running == 0 && now.all == before.all) ||
            nowMs() >= sweepEnd) {
            return;
        }
        if (now.running > 0) {
            pauseAMillisecond();
        }
        before = now;
    }
}

void onStop(int sig)
{
    const int saved = errno;
    if (const pid_t self = getpid(); self == owner.load()) {
        const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        passOn(sig, proc, self);
        for (const std::atomic<pid_t>& group : groups) {
            if (const pid_t g = group.load(); g > 0) {
                kill(-g, SIGKILL);
            }
        }
        killDescendants(proc, self);
        if (proc >= 0) {
            close(proc);
        }
        for (const FileSlot& file : files) {
            if (file.state.load(std::memory_order_acquire) == Live) {
                unlink(file.path);
            }
        }
    }
    // The signal is blocked while this runs: raised again, it ends the process as the handler
    // returns, now at its default.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = saved;
}

void install()
{
    owner.store(getpid());
    struct sigaction act {};
    act.sa_handler = onStop;
    act.sa_mask = stopSet();
    act.sa_flags = SA_RESTART;
    bool handled = false;
    for (const int sig : stopSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
            old.sa_handler == SIG_DFL) {
            handled = sigaction(sig, &act, nullptr) == 0 || handled;
        }
    }
    // What the test program started, and what those started, becomes its child, not init's, as
    // its parent ends, so that a stop finds it whatever its group or session (killDescendants).
    // Where the kernel refuses (before Linux 3.4), a stop finds the test program's own children
    // alone.
    if (handled) {
        prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    }
}

void installOnce()
{
    static const bool installed = (install(), true);
    static_cast<void>(installed);
}

}  // namespace

StopsHeld::StopsHeld()
{
    installOnce();
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

StopsHeld::~StopsHeld()
{
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

RecordedGroup::RecordedGroup(pid_t group) : slot_(-1)
{
    installOnce();
    for (std::size_t i = 0; i < std::size(groups); ++i) {
        pid_t free = 0;
        if (groups[i].compare_exchange_strong(free, group)) {
            slot_ = static_cast<int>(i);
            return;
        }
    }
}

RecordedGroup::~RecordedGroup()
{
    if (slot_ >= 0) {
        groups[slot_].store(0);
    }
}

int recordFile(const std::string& path)
{
    installOnce();
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (std::size_t i = 0; i < std::size(files); ++i) {
        int free = Free;
        if (files[i].state.compare_exchange_strong(free, Writing)) {
            std::memcpy(files[i].path, path.c_str(), path.size() + 1);
            files[i].state.store(Live, std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void forgetFile(int slot)
{
    if (slot >= 0) {
        files[slot].state.store(Free);
    }
}

}  // namespace case_report_test
