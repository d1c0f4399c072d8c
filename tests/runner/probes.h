// The probes that start a process to find their answer, each a run of true through run() of
// runner.h: why strace, or a seccomp filter, cannot be used on this machine, in words that name
// the real cause, or empty if it can. Each is probed at its first call, and the answer kept for the
// others.

#ifndef CASE_REPORT_PROBES_H
#define CASE_REPORT_PROBES_H

#include <string>

namespace case_report_test {

// strace: it is not in PATH, or a run of true through it fails (ptrace refused, say).
const std::string& whyNoStrace();
// A seccomp filter: a run of true under one that refuses a call that true never makes fails.
const std::string& whyNoSeccomp();

}  // namespace case_report_test

#endif
