// A process runner for end-to-end tests. run() starts a command as a process of its own, with the
// standard descriptors, environment, signals and limits that a Launch describes, and returns an
// Outcome: how it ended, what it wrote, and what it left changed in what it was handed. It never
// aborts the test program: a step of its own that fails is reported in the Outcome. This header
// brings in machine.h (PATH and the ELF reader) and temp_files.h too; what the machine allows,
// which tests skip on, is probes.h's.

#ifndef CASE_REPORT_RUNNER_H
#define CASE_REPORT_RUNNER_H

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "machine.h"
#include "temp_files.h"

namespace case_report_test {

// Every limit below, and the long waits of the tests made from them, follow ctest's time limit for
// each test, CASE_REPORT_TEST_TIMEOUT's seconds (60 unless configured), so that one
// setting scales them all:
// - ctest gives each test that limit, and the large test and the package checks ten times it
//   (tests/CMakeLists.txt, tests/package/checks.cmake);
// - testTimeout, that limit: a run within a test that may take long (another test program, or
//   localedef) takes it whole, so that ctest ends the test first;
// - hangLimit, half of it: how long any other run (Launch::limit's default) or a wait for what
//   should come at once may take before it is taken for hung, so that it fails first, saying
//   what hung;
// - longPause, a sixth of it (10 s at 60): a reader's pause that a command is not meant to wait
//   out, since its signal comes once it is seen blocked in a write. A runner that cannot see
//   that (a command whose /proc/PID/syscall it may not read) waits the pause out, still well
//   within hangLimit;
// - releaseGrace, a thirtieth of it (2 s at 60): Launch::releaseGrace's default, which bounds a
//   wait that only a held output makes.
// Configure takes no setting below 10 s: at 10, the long pause (1.7 s) still outlasts with room the
// fixed second that a test's longest fixed pause takes. A test may take a share of one of these
// for a shorter wait of its own, with a fixed floor where a shorter one would not do.
constexpr std::chrono::seconds testTimeout{TEST_TIMEOUT_SECONDS};
constexpr std::chrono::milliseconds hangLimit = std::chrono::milliseconds(testTimeout) / 2;
constexpr std::chrono::milliseconds longPause = std::chrono::milliseconds(testTimeout) / 6;
constexpr std::chrono::milliseconds releaseGrace = std::chrono::milliseconds(testTimeout) / 30;

enum class Stdin {
    DevNull,
    SilentPipe,  // a pipe whose writer stays open and never writes
    Terminal,    // a new pseudo-terminal's secondary side
    Pipe,        // a pipe holding Launch::input, its writer gone
    File,  // a regular file holding Launch::input, opened read-only at offset 0, as < opens it
};

enum class Stdout {
    Pipe,
    File,  // a new empty file, opened write-only as > opens it, read back afterwards
    // A file holding Launch::earlier, opened write-only and at its end, as a group redirect
    // ({ ...; cmd; } > f) hands it over after earlier commands wrote; another open of it holds an
    // exclusive flock and an exclusive open-file-description lock on the whole file throughout,
    // so that the command can take neither, shared or exclusive. Read back whole afterwards.
    FileHoldingData,
    AppendedFile,  // as FileHoldingData, but opened with O_APPEND, as >> opens it
    Terminal,      // standard input's pseudo-terminal if it has one, else a new one
    DevFull,
    Closed,  // descriptor 1 not open
    PipeWithoutAReader,
    // A File, and the kernel answers EIO to close(1), through the seccomp filter that Refusal
    // describes (with what else that filter does).
    FileFailingClose,
};

enum class TerminalMode {
    Raw,  // bytes pass as written; nothing is typed
    // The default mode, with Launch::input typed ahead where standard input is the terminal (its
    // echo is taken back first).
    Cooked,
};

enum class Disposition { Default, Ignored };

// A system call that the kernel is made to answer with `error`, for the command and all it starts,
// through a seccomp filter: {SYS_close_range, ENOSYS} stands in for an older kernel, and EPERM for
// a container whose allow-list predates the call. A launch with any refusal, or with
// Stdout::FileFailingClose, gets that filter, with no-new-privileges set first, as a user who is
// not root needs it; the filter also kills a process that makes a system call of another
// architecture than x86-64 or of x32's numbering.
struct Refusal {
    long call;
    int error;
};

struct Launch {
    std::string exe;                // required: the program's path, which must contain a '/'
    std::vector<std::string> args;  // after argv[0], which is exe
    // Where given, the whole argv, argv[0] included, in place of exe and args (exe is still the
    // program started); an empty one makes argc 0 (which Linux 5.18 and later turn into argc 1
    // with an empty argv[0]). It takes no wrapper and no args.
    std::optional<std::vector<std::string>> argv;
    // The whole environment: nothing is inherited from the test program but the sanitizers'
    // options (see run()).
    std::vector<std::string> env;
    Stdin in = Stdin::DevNull;
    // What Stdin::Pipe, Stdin::File or a cooked terminal on standard input holds. Refused before
    // anything starts, NotStarted and naming why:
    // - more than Stdin::Pipe's pipe holds (F_GETPIPE_SZ, 64 KiB by default), or than the 4095
    //   bytes that a cooked terminal is given typed ahead, naming both sizes;
    // - on a cooked terminal, a control character (below 0x20 but tab and line feed, or 0x7f),
    //   which the terminal would act on or echo otherwise than as typed;
    // - any input on a raw terminal, where nothing is typed.
    std::string input;
    Stdout out = Stdout::Pipe;
    std::string earlier;  // what Stdout::FileHoldingData and Stdout::AppendedFile hold at the start
    // Where set, Stdout::Pipe (no other output takes one) is full when the command starts, and is
    // first read when this much time has passed since the runner saw the exec succeed (not since
    // the fork).
    std::chrono::milliseconds readerPause{0};
    // A signal for the process started (the wrapper, where there is one), or 0 for none. It is
    // sent once that process is seen waiting in a write, which the runner looks for at least
    // every 10 ms, or when the reader's pause ends, whichever comes first; so at once where there
    // is no pause. A process that has ended by then gets none.
    int signalWhenBlocked = 0;
    TerminalMode terminal = TerminalMode::Raw;  // only where a pseudo-terminal is used
    Disposition sigpipe = Disposition::Default;
    Disposition sigxfsz = Disposition::Default;
    rlim_t fileSizeLimit = RLIM_INFINITY;  // how large the command may make any file
    // A command started in exe's place, its words before exe and args in argv; the first is found
    // through PATH unless it holds a '/'.
    std::vector<std::string> wrapper;
    std::vector<Refusal> refused;
    std::chrono::milliseconds limit = hangLimit;  // then the run is taken for hung, and killed
    // How long the runner waits, once the command has ended or been killed, for every process to
    // let go of the output pipes (Outcome::released).
    std::chrono::milliseconds releaseGrace = case_report_test::releaseGrace;
};

enum class Ending {
    Exited,     // Outcome::value is the exit status
    Signalled,  // Outcome::value is the signal
    TimedOut,   // killed with its whole process group when Launch::limit was up
    // Started, but a step of the runner's own failed while it watched the command or read back
    // what it wrote; a command still running then was killed with its whole process group.
    // Outcome::runnerFailure says why.
    RunnerFailed,
    NotStarted,  // Outcome::runnerFailure says why
};

// The ending's bare name, such as "Exited", so that gtest prints it by name.
std::ostream& operator<<(std::ostream& os, Ending ending);

struct Outcome {
    Ending ending = Ending::NotStarted;
    int value = 0;
    std::string out;  // what reached standard output, whatever it was
    std::string err;  // what reached standard error, always a pipe
    // What was left unread of Launch::input; on a cooked terminal, its whole lines alone, so that
    // an unfinished last line is missed.
    std::string unread;
    // How each description handed over (standard input, output and error) differs afterwards
    // in its file status flags, and a terminal in its settings, in words; empty if none does.
    std::string changed;
    // Every process let go of the output pipes (and of a terminal on standard output) within
    // Launch::releaseGrace of the end (or of the time limit): nothing that the run started still
    // holds them.
    bool released = false;
    // The runner's own step that failed, and why, such as "execve /x: No such file or
    // directory"; empty unless the ending is NotStarted or RunnerFailed, and then every field
    // but the ending and this one is as a new Outcome has it.
    std::string runnerFailure;
};

// Runs the launch to its end or its time limit.
//
// The command gets:
// - descriptors 0, 1 and 2 (1 not open with Stdout::Closed), and no other;
// - every signal at its default and unblocked, but SIGPIPE and SIGXFSZ as the launch says;
// - no core file, and Launch::fileSizeLimit where it is set (else the test program's limit);
// - a process group of its own, made before the exec, killed whole at the time limit; what a
//   command that ended started is left alone;
// - a death with the test program: if that dies, the command is killed; a wrapper's own
//   children are not, since the kernel ties them to the wrapper alone (strace's tracee, so, is
//   let go);
// - an end with a test program that SIGINT, SIGTERM or SIGHUP stops (unless it handles or ignores
//   that signal itself, see stopped.h): the process group is sent that signal, so that a command
//   that is itself a test program cleans up after itself in turn, and is killed once the command
//   has ended or a second has passed, strace's tracee and what a shell started in it included;
//   whatever else the command started that is still alive, in any group or session, is killed
//   too, and the test program then ends by that signal; the launch's files, which have no name
//   once made, are not left behind either;
// - the environment Launch::env, after ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS from the test
//   program's own (a launch's value of one of these follows the machine's, after a colon).
//
// What is reported: how the run ended, or NotStarted or RunnerFailed with the runner's step that
// failed (see Ending); what it wrote; what it left unread or changed; and whether anything still
// held the pipes afterwards (Outcome::released).
//
// The fallbacks:
// - where the test program ignores SIGCHLD or sets SA_NOCLDWAIT, SIGCHLD is at its default,
//   without handler or flag, for the whole process while run() runs;
// - where pidfd_open is missing (ENOSYS) or refused (EPERM), the runner waits for SIGCHLD through
//   a signalfd, with SIGCHLD blocked in the calling thread alone: another thread of the test
//   program that has it unblocked can take the run's SIGCHLD, and the run may then see the end
//   only at its time limit (it still reports the ending as it was);
// - where close_range is missing (ENOSYS), refused (EPERM) or lacks CLOSE_RANGE_CLOEXEC (EINVAL),
//   the child marks close-on-exec the descriptors that /proc/self/fd lists instead; a
//   /proc/self/fd that cannot be read leaves the run NotStarted.
Outcome run(const Launch& launch);

// How the run ended, in words: "it exited with status 1", "it was killed by signal 13 (Broken
// pipe)", "it did not finish in time, and was killed", or why the runner failed after it started
// the command or could not start it.
std::string howItEnded(const Outcome& o);

// The launch handed to strace, which records the system calls named in `calls` (as its
// "-e trace=" takes them) into the file at tracePath; LeakSanitizer, which cannot work under
// ptrace, is turned off, alone or within AddressSanitizer. strace is given no -f, so it traces the
// process started alone: the launch's own wrapper where it has one (which runs under strace), else
// exe. A launch that gives the whole argv takes no wrapper, so its traced launch is NotStarted. The
// launch given is left as it is.
Launch traced(const Launch& launch, const std::string& tracePath, const std::string& calls);

}  // namespace case_report_test

#endif
