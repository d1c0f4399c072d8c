// What a test program that links the runner does when SIGINT, SIGTERM or SIGHUP stops it (Ctrl-C,
// timeout, a cancelled CI job, a closed terminal):
// - it sends that signal to the process group of every run() in progress, and waits for the runs'
//   commands to end, a second in all, so that a command that is itself a test program
//   linking the runner (one test program run by another) ends what it started and removes its
//   files in turn, which a SIGKILL would not let it do;
// - it kills with SIGKILL each of those groups, which holds the command and all it started that
//   stayed in its group (strace's tracee and a shell's children among them);
// - it kills with SIGKILL whatever else it started, or those started, that is still alive, in any
//   group or session (a command started with setsid, or on a pseudo-terminal of its own, among
//   them): the test program is a child subreaper (PR_SET_CHILD_SUBREAPER) from the handlers'
//   install on, so that such a process becomes its child, not init's, once its parent has ended,
//   and it kills its running children until none is left, for two seconds at most, so that one
//   that cannot die (held in an uninterruptible sleep) does not hold the stop up;
// - it removes every temporary file recorded here;
// then sets that signal back to its default and raises it again, so that its parent sees it killed
// by that signal (a shell reports 128 plus its number).
//
// The handlers are installed once, the first time that the stops are held or a record is made,
// and only for those of the three signals that are then at their default: one that the test
// program handles itself or ignores (as nohup has SIGHUP ignored) is left as it is, and is not
// cleaned up after; where none is installed, the test program is no subreaper either. As a
// subreaper, the test program has for children the processes that outlived their parents; those
// that end while it runs stay zombies until it ends, since the runner reaps its own commands
// alone. A process forked from the test program but for the runner's own children (a death
// test's, say) that is stopped ends without touching the test program's processes or files. The
// handler makes only async-signal-safe calls, and reads the records from fixed tables of lock-free
// atomic slots: 64 process groups and 256 paths of up to PATH_MAX bytes. A record that finds its
// table full, or a path that is too long, goes unrecorded: that group is not sent the signal, nor
// waited for, but still killed as what the test program started; that file stays. A stop that
// another thread takes while a thread makes or removes a file may leave that file, and a command
// that another thread starts once the stop has killed the rest dies with the test program, as
// run() says.

#ifndef CASE_REPORT_STOPPED_H
#define CASE_REPORT_STOPPED_H

#include <string>

#include <signal.h>
#include <sys/types.h>

namespace case_report_test {

// Holds SIGINT, SIGTERM and SIGHUP blocked in the calling thread for as long as this lives, so that
// no stop falls between the making of a thing and its record, or between its removal and its
// record's end; a stop that comes meanwhile is taken once this goes. A child forked meanwhile
// starts with them blocked, and so never runs the handler. The first installs the handlers, so
// that the test program is a subreaper before its first child is forked.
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
