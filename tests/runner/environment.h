// The command's environment: Launch::env, after the sanitizers' options of the test program's own
// (runner.h, run()).

#ifndef CASE_REPORT_ENVIRONMENT_H
#define CASE_REPORT_ENVIRONMENT_H

#include <string>
#include <vector>

namespace case_report_test::runner_parts {

// The environment for a launch whose Launch::env is `launchEnv`: first ASAN_OPTIONS, LSAN_OPTIONS
// and UBSAN_OPTIONS, each once, made of the test program's own value and then every value that
// launchEnv gives it, each after a colon where something comes before it, and left out where it
// comes to nothing; then the rest of launchEnv in its order. Reads the test program's environment
// and changes nothing.
std::vector<std::string> environmentFor(const std::vector<std::string>& launchEnv);

}  // namespace case_report_test::runner_parts

#endif
