// What a test program that links the runner does when SIGINT, SIGTERM or SIGHUP stops it (Ctrl-C,
// timeout, a cancelled CI job, a closed terminal): it kills with SIGKILL the process group of
// every run() in progress, which holds the command and all it started that stayed in its group
// (strace's tracee and a shell's children among them), removes every temporary file recorded here,
// then sets that signal back to its default and raises it again, so that its parent sees it killed
// by that signal (a shell reports 128 plus its number).
//
// The handlers are installed at the first record of either kind, once, and only for those of the
// three signals that are then at their default: one that the test program handles itself or
// ignores (as nohup has SIGHUP ignored) is left as it is, and is not cleaned up after. A process
// forked from the test program but for the runner's own children (a death test's, say) that is
// stopped ends without touching the test program's groups or files. The handler makes only
// async-signal-safe calls, and reads the records from fixed tables of lock-free atomic slots: 64
// process groups and 256 paths of up to PATH_MAX bytes. A record that finds its table full, or a
// path that is too long, goes unrecorded: that group, or that file, is left as it was before this
// handler existed (a command still dies with the test program, as run() says; the file stays).
// A stop that another thread takes while a thread makes or removes a file may leave that file.

#ifndef CASE_REPORT_STOPPED_H
#define CASE_REPORT_STOPPED_H

#include <string>

#include <signal.h>
#include <sys/types.h>

namespace case_report_test {

// Holds SIGINT, SIGTERM and SIGHUP blocked in the calling thread for as long as this lives, so that
// no stop falls between the making of a thing and its record, or between its removal and its
// record's end; a stop that comes meanwhile is taken once this goes. A child forked meanwhile
// starts with them blocked, and so never runs the handler.
class StopsHeld {
public:
    StopsHeld();
    ~StopsHeld();
    StopsHeld(const StopsHeld&) = delete;
    StopsHeld& operator=(const StopsHeld&) = delete;

private:
    sigset_t old_{};
};

// The process group `group` (above 0), killed at a stop for as long as this lives.
class RecordedGroup {
public:
    explicit RecordedGroup(pid_t group);
    ~RecordedGroup();
    RecordedGroup(const RecordedGroup&) = delete;
    RecordedGroup& operator=(const RecordedGroup&) = delete;

private:
    int slot_;  // -1 where the table was full
};

// Records the file at `path`, removed at a stop until forgetFile(slot) with the slot returned,
// which is -1 where it went unrecorded (forgetFile(-1) does nothing).
int recordFile(const std::string& path);
void forgetFile(int slot);

}  // namespace case_report_test

#endif
