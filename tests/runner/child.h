// The runner's child, between fork and exec: what the parent plans for it, and what it reports
// back. Everything here that the child runs is async-signal-safe, since it runs in a fork of a
// test program that may have other threads; runner.cpp, the parent's side, plans and reads.

#ifndef CASE_REPORT_CHILD_H
#define CASE_REPORT_CHILD_H

#include <cstddef>

#include <linux/filter.h>
#include <sys/resource.h>
#include <sys/types.h>

namespace case_report_test {

// The child's steps that can fail, as it reports them to the parent.
enum class Step : int {
    DeathSignal,
    CoreLimit,
    FileSizeLimit,
    Move,
    Dup2,
    CloseOnExec,
    ListDescriptors,
    NoNewPrivs,
    Seccomp,
    Exec
};

// What the child writes to the status descriptor where a step fails, before it exits 127.
struct ChildFailure {
    Step step;
    int error;
};

// The call that the step makes, such as "dup2", or what it does, for the parent's message.
const char* words(Step step);

// Everything the child needs, made by the parent before fork, so that the child allocates
// nothing and takes no lock.
struct ChildPlan {
    pid_t parent = -1;
    int from[3] = {-1, -1, -1};  // the sources of descriptors 0, 1 and 2; -1 leaves one closed
    int statusFd = -1;           // close-on-exec: it ends at exec, or carries a ChildFailure
    bool ignoreSigpipe = false;
    bool ignoreSigxfsz = false;
    rlim_t fileSizeLimit = RLIM_INFINITY;
    // Room for reading /proc/self/fd, where close_range cannot mark the descriptors above 2.
    char* dirents = nullptr;
    std::size_t direntsSize = 0;
    const sock_fprog* filter = nullptr;
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
};

// The child's part, in async-signal-safe calls alone (POSIX's list, and single system calls such
// as prctl and getdents64): it sets up what run() says the command gets, installs the launch's
// filter, and execs. A step that Step names is checked, and one that fails is reported through
// the status descriptor (close_range but for the errors that its fallback takes); the rest go
// unchecked: setpgid(0, 0), which cannot fail in a new child, since it leads no session (the
// parent makes the group too, for a kill that comes before the child's call), the dispositions
// and the mask, the close of a descriptor planned closed, and the fallback's fcntl calls. Where
// the test program died before the death signal was set, the child exits 127 unreported.
[[noreturn]] void becomeTheCommand(const ChildPlan& plan);

}  // namespace case_report_test

#endif
