// The child's side of the runner's fork (child.h): async-signal-safe calls alone from the fork
// to the exec.

#include "child.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "listing.h"
#include "test_support.h"

namespace case_report_test {
namespace {

// In the child: reports the failed step and its errno to the parent, and ends the child.
[[noreturn]] void childFailed(int statusFd, Step step)
{
    const ChildFailure failure{step, errno};
    const ssize_t ignored = write(statusFd, &failure, sizeof failure);
    static_cast<void>(ignored);
    _exit(127);
}

// In the child: sets sig's disposition to SIG_DFL or SIG_IGN, no handler being involved, through
// the system call itself (KernelSigaction says why): glibc's posix_spawn hands a new program
// glibc's own two signals ignored (GNU make and ninja the shell that starts ctest, through it).
int setDisposition(int sig, void (*disposition)(int))
{
    const KernelSigaction act{disposition, 0, nullptr, 0};
    return static_cast<int>(syscall(SYS_rt_sigaction, sig, &act, nullptr, sizeof act.mask));
}

// In the child, where close_range cannot: marks close-on-exec every descriptor above 2 that is
// open, as /proc/self/fd lists them, reading the list into the room the parent made and marking
// each with one fcntl (the directory's own descriptor aside). False, with errno set, if the list
// cannot be read.
bool markOpenDescriptorsCloseOnExec(char* room, std::size_t size)
{
    const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    const bool listed = forEachNumberedEntry(dir, room, size, [dir](long fd) {
        if (fd > 2 && fd != dir) {
            fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        }
    });
    const int err = errno;
    close(dir);
    errno = err;
    return listed;
}

}  // namespace

const char* words(Step step)
{
    switch (step) {
    case Step::DeathSignal:
        return "prctl(PR_SET_PDEATHSIG)";
    case Step::CoreLimit:
        return "setrlimit(RLIMIT_CORE)";
    case Step::FileSizeLimit:
        return "setrlimit(RLIMIT_FSIZE)";
    case Step::Move:
        return "fcntl(F_DUPFD_CLOEXEC)";
    case Step::Dup2:
        return "dup2";
    case Step::CloseOnExec:
        return "close_range";
    case Step::ListDescriptors:
        return "reading /proc/self/fd";
    case Step::NoNewPrivs:
        return "prctl(PR_SET_NO_NEW_PRIVS)";
    case Step::Seccomp:
        return "seccomp";
    case Step::Exec:
        return "execve";
    }
    return "an unknown step";
}

[[noreturn]] void becomeTheCommand(const ChildPlan& plan)
{
    const int status = plan.statusFd;
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        childFailed(status, Step::DeathSignal);
    }
    if (getppid() != plan.parent) {
        _exit(127);  // the test program died before the line above
    }
    setpgid(0, 0);
    // This fails, harmlessly, for SIGKILL and SIGSTOP alone.
    for (int sig = 1; sig < NSIG; ++sig) {
        setDisposition(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (plan.ignoreSigpipe) {
        setDisposition(SIGPIPE, SIG_IGN);
    }
    if (plan.ignoreSigxfsz) {
        setDisposition(SIGXFSZ, SIG_IGN);
    }
    const rlimit noCore{0, 0};  // a crash under test leaves no core file behind
    if (setrlimit(RLIMIT_CORE, &noCore) != 0) {
        childFailed(status, Step::CoreLimit);
    }
    if (plan.fileSizeLimit != RLIM_INFINITY) {
        const rlimit limit{plan.fileSizeLimit, plan.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            childFailed(status, Step::FileSizeLimit);
        }
    }
    // Each source first moves above 2, so that no dup2 overwrites another source, and dup2 then
    // makes 0, 1 and 2 without close-on-exec even where a source already had that number.
    int from[3] = {plan.from[0], plan.from[1], plan.from[2]};
    for (int& fd : from) {
        if (fd >= 0 && (fd = fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) {
            childFailed(status, Step::Move);
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (from[target] < 0) {
            close(target);
        } else if (dup2(from[target], target) < 0) {
            childFailed(status, Step::Dup2);
        }
    }
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // close_range is missing before Linux 5.9 (ENOSYS) or refused by a container's
        // allow-list that predates it, on any kernel (EPERM); CLOSE_RANGE_CLOEXEC is missing
        // before 5.11 (EINVAL).
        if (errno != ENOSYS && errno != EPERM && errno != EINVAL) {
            childFailed(status, Step::CloseOnExec);
        }
        if (!markOpenDescriptorsCloseOnExec(plan.dirents, plan.direntsSize)) {
            childFailed(status, Step::ListDescriptors);
        }
    }
    if (plan.filter != nullptr) {
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
            childFailed(status, Step::NoNewPrivs);
        }
        if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, plan.filter) != 0) {
            childFailed(status, Step::Seccomp);
        }
    }
    execve(plan.path, plan.argv, plan.envp);
    childFailed(status, Step::Exec);
}

}  // namespace case_report_test
