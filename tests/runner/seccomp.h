// The seccomp program of a launch that refuses calls or fails the close of standard output
// (Refusal and Stdout::FileFailingClose in runner.h). It is made here, before the fork; the child
// installs it (child.h), after setting no-new-privileges.

#ifndef CASE_REPORT_SECCOMP_H
#define CASE_REPORT_SECCOMP_H

#include <vector>

#include <linux/filter.h>

#include "runner.h"

namespace case_report_test::runner_parts {

// The classic BPF program that answers each refused call with its error, and close(1) with EIO
// where `failCloseOfStdout` is set, and lets every other call through; a call made for another
// architecture than x86-64, or through the x32 numbering, kills the process, since the numbers
// it compares would not mean what they say. The refusals come first, in their order: a call
// refused twice takes its first error, and a refused close takes its own error, not EIO.
// Never throws but for a failed allocation; installs nothing.
std::vector<sock_filter> filterFor(const std::vector<Refusal>& refused, bool failCloseOfStdout);

}  // namespace case_report_test::runner_parts

#endif
