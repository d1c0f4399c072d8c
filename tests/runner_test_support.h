// What the files of runner_test share: the launches that their tests start (a shell, one that
// lists its descriptors, the fixture of runner_fixture.cpp, a nested run of this test program),
// handed streams of their choosing, the check that a run exited with a status, this test
// program's path, and whether a process is gone. The nested runs of this test program are made by
// its main(), in runner_test_main.cpp, which its arguments choose.

#ifndef CASE_REPORT_RUNNER_TEST_SUPPORT_H
#define CASE_REPORT_RUNNER_TEST_SUPPORT_H

#include <string>
#include <vector>

#include <sys/types.h>

#include "runner.h"

namespace case_report_test::runner_tests {

// The path of this test program, as /proc/self/exe gives it; empty where that cannot be read.
std::string self();

// /bin/sh running `script`.
Launch shell(const std::string& script);

// A shell that lists its own descriptors, one number a line.
Launch listingItsDescriptors();

// The command was started, exited with `status`, and left nothing holding its output.
void expectExited(const Outcome& o, int status);

// The fixture of runner_fixture.cpp, dynamically linked, with `args`.
Launch ofFixture(std::vector<std::string> args);

Launch withStreams(Launch launch, Stdin in, Stdout out);

// A nested run of this test program with `args`, and its PATH and TMPDIR.
Launch ofThisProgram(std::vector<std::string> args);

// Whether the process is gone, or only a zombie that its new parent has not reaped yet.
bool gone(pid_t pid);

}  // namespace case_report_test::runner_tests

#endif
