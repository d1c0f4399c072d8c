// A command for the runner's own tests to start, for what a shell line cannot do, and for CI to
// start the test programs through with SIGCHLD ignored. The first argument names the mode. locks,
// calls, cross and loaded write what they found on standard error, and flags only what failed;
// each then exits 0. A wrong mode or count of arguments, an unknown change of flags or a
// descriptor that is not open exits 2; ignoring-sigchld exits as CMD does, or 127 if CMD cannot
// be started.
//
//   flags FD +nonblock|-append  sets O_NONBLOCK on, or O_APPEND off, on FD's description, and
//                               writes nothing unless that fails
//   locks                       whether descriptor 1's file can take an exclusive and a
//                               shared flock and open file description lock ("free"), or
//                               another description holds one that refuses it ("held"), or
//                               the errno's name where the try fails otherwise; and whether
//                               1 has O_APPEND
//   calls                       what pidfd_open and close_range answer, each called so that it
//                               would succeed
//   cross                       what a write to standard input and a read of standard output
//                               answer
//   loaded PATH                 whether the library at PATH is mapped into this process
//   ignoring-sigchld CMD...     execs CMD with SIGCHLD ignored, as some shells and services
//                               start their children

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// "ok" for a call that succeeded, else the name of the errno that it set, such as "EBADF".
const char* answer(long result)
{
    return result >= 0 ? "ok" : strerrorname_np(errno);
}

int setFlags(int fd, const std::string& change)
{
    const int flags = fcntl(fd, F_GETFL);
    const int changed = change == "+nonblock" ? flags | O_NONBLOCK
                        : change == "-append" ? flags & ~O_APPEND
                                              : -1;
    if (flags < 0 || changed < 0) {
        return 2;
    }
    if (fcntl(fd, F_SETFL, changed) != 0) {
        std::fprintf(stderr, "fcntl: %s\n", strerrorname_np(errno));
    }
    return 0;
}

// "free" where a lock call succeeded, "held" where it failed with `busy`, else the errno's name.
const char* lockAnswer(int result, int busy)
{
    return result == 0 ? "free" : errno == busy ? "held" : strerrorname_np(errno);
}

// These try a lock on descriptor 1's file, and let go at once of one they get, so that no try
// meets the one before it.
const char* flockAnswer(int operation)
{
    const int result = flock(STDOUT_FILENO, operation | LOCK_NB);
    const char* const found = lockAnswer(result, EWOULDBLOCK);
    if (result == 0) {
        flock(STDOUT_FILENO, LOCK_UN);
    }
    return found;
}

const char* ofdLockAnswer(int fd, short type)
{
    struct flock whole {};
    whole.l_type = type;
    whole.l_whence = SEEK_SET;
    const int result = fcntl(fd, F_OFD_SETLK, &whole);
    const char* const found = lockAnswer(result, EAGAIN);
    if (result == 0) {
        whole.l_type = F_UNLCK;
        fcntl(fd, F_OFD_SETLK, &whole);
    }
    return found;
}

int locks()
{
    const char* const exclusiveFlock = flockAnswer(LOCK_EX);
    const char* const sharedFlock = flockAnswer(LOCK_SH);
    const char* const exclusiveOfd = ofdLockAnswer(STDOUT_FILENO, F_WRLCK);
    // A read lock takes a description open for reading, which write-only 1 is not: another open
    // of its file tries it.
    const int reader = open("/proc/self/fd/1", O_RDONLY | O_CLOEXEC);
    const char* const sharedOfd =
        reader < 0 ? strerrorname_np(errno) : ofdLockAnswer(reader, F_RDLCK);
    const bool append = (fcntl(STDOUT_FILENO, F_GETFL) & O_APPEND) != 0;
    std::fprintf(stderr,
                 "exclusive flock: %s\nshared flock: %s\nexclusive open file description lock: "
                 "%s\nshared open file description lock: %s\nO_APPEND: %s\n",
                 exclusiveFlock, sharedFlock, exclusiveOfd, sharedOfd, append ? "on" : "off");
    return 0;
}

int calls()
{
    const long pidfd = syscall(SYS_pidfd_open, getpid(), 0);
    std::fprintf(stderr, "pidfd_open: %s\n", answer(pidfd));
    // Nothing is open at 1000, so this closes nothing where the call exists.
    std::fprintf(stderr, "close_range: %s\n", answer(syscall(SYS_close_range, 1000, 1000, 0)));
    return 0;
}

int cross()
{
    char byte = 'x';
    std::fprintf(stderr, "write to 0: %s\n", answer(write(STDIN_FILENO, &byte, 1)));
    std::fprintf(stderr, "read from 1: %s\n", answer(read(STDOUT_FILENO, &byte, 1)));
    return 0;
}

int loaded(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    bool found = false;
    for (std::string line; !found && std::getline(maps, line);) {
        found = line.size() >= path.size() &&
                line.compare(line.size() - path.size(), path.size(), path) == 0;
    }
    std::fprintf(stderr, "%s\n", found ? "loaded" : "not loaded");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "flags" && argc == 4) {
        return setFlags(std::atoi(argv[2]), argv[3]);
    }
    if (mode == "locks" && argc == 2) {
        return locks();
    }
    if (mode == "calls" && argc == 2) {
        return calls();
    }
    if (mode == "cross" && argc == 2) {
        return cross();
    }
    if (mode == "loaded" && argc == 3) {
        return loaded(argv[2]);
    }
    if (mode == "ignoring-sigchld" && argc > 2) {
        std::signal(SIGCHLD, SIG_IGN);
        execvp(argv[2], argv + 2);
        std::fprintf(stderr, "runner_fixture: %s: %s\n", argv[2], std::strerror(errno));
        return 127;
    }
    std::fprintf(stderr, "runner_fixture: no such mode\n");
    return 2;
}
