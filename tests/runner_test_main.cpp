// The main() of runner_test, which runs the tests of its files, or, started with one of the
// arguments below, a nested run that one of them starts, or what ctest asks of it.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runner.h"
#include "runner_test_support.h"

namespace {

using namespace case_report_test;
using namespace case_report_test::runner_tests;

// The nested side of RunnerStopped (stopped_test.cpp), in the test program `stopped` that the
// signals are sent to (this one where it is empty): makes two TempFiles, and runs a shell as
// `inside` says (a word of Inside), which starts a sleep (in its process group, or with setsid in
// a session of its own, once it is seen there), and writes into `pidFile` one line of the process
// IDs of `stopped`, of this program, of the shell's parent (strace's, or this program's), of the
// shell and of the sleep, and the path of a TempFile; then waits for the sleep, which outlasts any
// test's wait. Where `inside` is "nested", the shell is run by another such test program, which
// this one runs, with the temporary folder passed on.
void stopInARun(const std::string& pidFile, const std::string& inside, std::string stopped)
{
    const TempFile kept;
    const TempFile trace;
    if (stopped.empty()) {
        stopped = std::to_string(getpid());
    }
    if (inside == "nested") {
        Launch inner = ofThisProgram({"--stop-in-a-run", pidFile, "plain", stopped});
        if (const char* folder = std::getenv("TEST_TMPDIR")) {
            inner.env.push_back(std::string("TEST_TMPDIR=") + folder);
        }
        inner.limit = 2 * testTimeout;
        run(inner);
        return;
    }
    // setsid forks only where it leads its process group, as a background job of a shell without
    // job control does not: it makes the session and execs the sleep in the same process, $!.
    // The line is written once that session is seen.
    const std::string detached = "setsid sleep \"$1\" & until [ ! -e /proc/$! ] || "
                                 "{ read -r pid comm state ppid group session rest </proc/$!/stat "
                                 "&& [ \"$session\" = $! ]; }; do :; done; ";
    const std::string sleep = inside == "detached" ? detached : "sleep \"$1\" & ";
    Launch hang = shell(sleep + "echo \"$2 $3 $PPID $$ $! $4\" >\"$0\"; wait");
    hang.args.insert(hang.args.end(), {pidFile, std::to_string(testTimeout.count()), stopped,
                                       std::to_string(getpid()), kept.path()});
    hang.out = Stdout::File;
    hang.limit = 2 * testTimeout;
    run(inside == "traced" ? traced(hang, trace.path(), "wait4") : hang);
}

// Has the kernel answer EPERM to every setpgid call, of this process and all it starts from now
// on, that names a process by its ID (a first argument other than 0, the caller's own included),
// so that setpgid(0, ...) alone passes; like the runner's filter, it kills a call of another
// architecture. False, with errno set, if the filter cannot be installed.
bool refuseSetpgidOfAnother()
{
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_setpgid, 0, 3),
        // A pid_t: the low half of the argument, on little-endian x86-64.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(std::size(code)), code};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// Writes the full name of each test that this run selects, one a line on standard error, and
// skips them all.
class SelectedTestsLister : public testing::Environment {
public:
    void SetUp() override
    {
        const testing::UnitTest& program = *testing::UnitTest::GetInstance();
        for (int i = 0; i < program.total_test_suite_count(); ++i) {
            const testing::TestSuite& suite = *program.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); ++j) {
                if (suite.GetTestInfo(j)->should_run()) {
                    std::fprintf(stderr, "%s.%s\n", suite.name(), suite.GetTestInfo(j)->name());
                }
            }
        }
        GTEST_SKIP() << "--list-selected runs no test";
    }
};

}  // namespace

// This program runs the tests, but where started in one of these ways, each for a test of its
// files or for ctest:
// - `runner_test --limits`: prints the limits of runner.h that it was built with, the time-out
//   setting's seconds first;
// - `runner_test --hold-a-run FILE`: runs a shell that writes its process ID into FILE, kills this
//   program, and then would sleep for longer than any test waits;
// - `runner_test --run-once`: with a descriptor open that is not close-on-exec, as if inherited,
//   runs a shell that lists its descriptors, and writes how that ended, then what the shell wrote;
// - `runner_test --run-in-its-own-group`: with every setpgid that names a process by its ID
//   refused (and seen refused on its own), runs a shell that says whether it leads its process
//   group, and writes how that ended, then what the shell wrote;
// - `runner_test --stop-in-a-run FILE traced|plain|detached|nested [STOPPED]`: runs a shell that
//   writes the process IDs of what it is part of into FILE and then hangs (see stopInARun), until a
//   signal stops this; STOPPED is the process ID of the test program that the signal is sent to,
//   where another runs this;
// - `runner_test --list-selected GTEST_ARGS...`: runs no test, but writes the full name of each
//   that GTEST_ARGS and the sharding environment select, one a line on standard error.
int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 2 && mode == "--run-once") {
        if (open("/dev/null", O_RDONLY) < 0) {
            std::perror("open /dev/null");
            return 1;
        }
        const Outcome o = run(listingItsDescriptors());
        std::printf("%s\n%s", howItEnded(o).c_str(), o.out.c_str());
        return 0;
    }
    if (argc == 2 && mode == "--run-in-its-own-group") {
        if (!refuseSetpgidOfAnother()) {
            std::perror("seccomp");
            return 1;
        }
        if (setpgid(getpid(), 0) == 0 || errno != EPERM) {
            std::fprintf(stderr,
                         "setpgid(getpid(), 0) was not refused: the filter is not in force\n");
            return 1;
        }
        const Outcome o = run(shell("read -r pid comm state ppid group rest </proc/self/stat; "
                                    "[ \"$pid\" = \"$group\" ] && echo leads its group || "
                                    "echo is in group \"$group\""));
        std::printf("%s\n%s", howItEnded(o).c_str(), o.out.c_str());
        return 0;
    }
    if (argc == 2 && mode == "--limits") {
        std::printf("test time-out %lld s, hang limit %lld ms, long pause %lld ms, release grace "
                    "%lld ms\n",
                    static_cast<long long>(testTimeout.count()),
                    static_cast<long long>(hangLimit.count()),
                    static_cast<long long>(longPause.count()),
                    static_cast<long long>(releaseGrace.count()));
        return 0;
    }
    if (argc == 3 && mode == "--hold-a-run") {
        Launch hold = shell("echo $$ >\"$0\"; kill -KILL $PPID; exec sleep \"$1\"");
        hold.args.push_back(argv[2]);
        hold.args.push_back(std::to_string(testTimeout.count()));
        hold.limit = 2 * testTimeout;
        run(hold);
        return 0;
    }
    if ((argc == 4 || argc == 5) && mode == "--stop-in-a-run") {
        stopInARun(argv[2], argv[3], argc == 5 ? argv[4] : "");
        return 0;
    }
    if (mode == "--list-selected") {
        testing::AddGlobalTestEnvironment(new SelectedTestsLister);
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
