// How the runner sees its child end (exit_watch.h).

#include "exit_watch.h"

#include <cerrno>

#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "setup_error.h"

namespace case_report_test::runner_parts {

ExitWatch::ExitWatch(pid_t pid)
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

ExitWatch::~ExitWatch()
{
    if (signals_) {
        fd_.reset();
        sigprocmask(SIG_SETMASK, &old_, nullptr);
    }
}

void ExitWatch::drain() const
{
    signalfd_siginfo info{};
    while (signals_ && read(fd_.get(), &info, sizeof info) > 0) {
    }
}

ChildSignalWatched::ChildSignalWatched()
{
    if (sigaction(SIGCHLD, nullptr, &old_) == 0 &&
        (old_.sa_handler == SIG_IGN || (old_.sa_flags & SA_NOCLDWAIT) != 0)) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        changed_ = sigaction(SIGCHLD, &dfl, nullptr) == 0;
    }
}

ChildSignalWatched::~ChildSignalWatched()
{
    if (changed_) {
        sigaction(SIGCHLD, &old_, nullptr);
    }
}

}  // namespace case_report_test::runner_parts
