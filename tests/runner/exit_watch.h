// How the runner sees its child end: a descriptor that poll wakes on, and SIGCHLD at its default
// for as long as a run lasts, so that waitpid finds the child. What fails throws SetupError
// (setup_error.h).

#ifndef CASE_REPORT_EXIT_WATCH_H
#define CASE_REPORT_EXIT_WATCH_H

#include <csignal>

#include <sys/types.h>

#include "descriptors.h"

namespace case_report_test::runner_parts {

// A descriptor that polls readable when the child `pid` (not yet reaped) may have ended: a pidfd,
// or where pidfd_open is missing (before Linux 5.3, ENOSYS) or refused by a container's allow-list
// that predates it (on any kernel, EPERM), a non-blocking signalfd for SIGCHLD, readable at any
// child's SIGCHLD, with SIGCHLD blocked in the calling thread while this lives. The constructor
// throws where pidfd_open fails otherwise, or the fallback fails (the mask then as it was). It
// reaps nothing; it must go in the thread that made it, which gets its old mask back.
class ExitWatch {
public:
    explicit ExitWatch(pid_t pid);
    ~ExitWatch();
    ExitWatch(const ExitWatch&) = delete;
    ExitWatch& operator=(const ExitWatch&) = delete;

    int fd() const { return fd_.get(); }
    // Takes the signals that a signalfd holds, so that the next poll waits again; does nothing
    // with a pidfd. Never throws.
    void drain() const;

private:
    Fd fd_;
    bool signals_ = false;
    sigset_t old_{};
};

// A test program started with SIGCHLD ignored (by a shell or service that ignores it), or with
// SA_NOCLDWAIT set, would have the kernel reap its children at once, leaving waitpid nothing to
// find. For as long as this lives, SIGCHLD is then at its default, without handler or flag, for
// the whole process, and afterwards as it was; a disposition that it finds otherwise, or cannot
// read or change, is left alone. Never throws.
class ChildSignalWatched {
public:
    ChildSignalWatched();
    ~ChildSignalWatched();
    ChildSignalWatched(const ChildSignalWatched&) = delete;
    ChildSignalWatched& operator=(const ChildSignalWatched&) = delete;

private:
    struct sigaction old_ {};
    bool changed_ = false;
};

}  // namespace case_report_test::runner_parts

#endif
