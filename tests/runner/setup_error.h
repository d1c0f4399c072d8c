// How the runner's parts fail: each throws SetupError, saying which step of the runner's own
// failed or why a launch cannot be started as it is; run() turns it into NotStarted or
// RunnerFailed (runner.h). These parts serve runner.cpp and each other alone; the tests use
// runner.h.

#ifndef CASE_REPORT_SETUP_ERROR_H
#define CASE_REPORT_SETUP_ERROR_H

#include <cstddef>
#include <stdexcept>
#include <string>

namespace case_report_test::runner_parts {

// A step of the runner's own that failed, or a launch that cannot be started as it is, in words.
class SetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws SetupError, naming `what` and errno's words.
[[noreturn]] void fail(const std::string& what);

// The refusal of an input of `size` bytes, more than `what` (`limit` bytes), naming both sizes;
// returned for the caller to throw.
SetupError tooMuchInput(std::size_t size, const std::string& what, std::size_t limit);

}  // namespace case_report_test::runner_parts

#endif
