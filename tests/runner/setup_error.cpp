// The runner's failures in words (setup_error.h).

#include "setup_error.h"

#include <cerrno>
#include <cstring>

namespace case_report_test::runner_parts {

// Both functions word a failure as a SetupError. This one throws with errno's text, so call it
// before anything else can change errno; the other reads no errno.
void fail(const std::string& what)
{
    throw SetupError(what + ": " + std::strerror(errno));
}

SetupError tooMuchInput(std::size_t size, const std::string& what, std::size_t limit)
{
    return SetupError("an input of " + std::to_string(size) + " bytes is more than " + what + " (" +
                      std::to_string(limit) + " bytes)");
}

}  // namespace case_report_test::runner_parts
