// The stop handler of stopped.h and its tables.

#include "stopped.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <iterator>

#include <pthread.h>
#include <unistd.h>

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

void onStop(int sig)
{
    const int saved = errno;
    if (getpid() == owner.load()) {
        for (const std::atomic<pid_t>& group : groups) {
            if (const pid_t g = group.load(); g > 0) {
                kill(-g, SIGKILL);
            }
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
    for (const int sig : stopSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 &&
            old.sa_handler == SIG_DFL) {
            sigaction(sig, &act, nullptr);
        }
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
