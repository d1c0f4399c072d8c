// The command's environment (environment.h).

#include "environment.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace case_report_test::runner_parts {
namespace {

// The "=" makes a prefix match the whole name alone, so ASAN_OPTIONS_X=1 is passed on like any
// other variable.
const char* const sanitizerOptions[] = {"ASAN_OPTIONS=", "LSAN_OPTIONS=", "UBSAN_OPTIONS="};

}  // namespace

std::vector<std::string> environmentFor(const std::vector<std::string>& launchEnv)
{
    std::vector<std::string> env;
    for (const std::string prefix : sanitizerOptions) {
        const std::string name = prefix.substr(0, prefix.size() - 1);
        const char* const machine = std::getenv(name.c_str());
        std::string value = machine != nullptr ? machine : "";
        for (const std::string& e : launchEnv) {
            if (e.rfind(prefix, 0) == 0) {
                // With a=1 from the test program and ASAN_OPTIONS=b=2 from the launch, the entry
                // becomes ASAN_OPTIONS=a=1:b=2.
                value += (value.empty() ? "" : ":") + e.substr(prefix.size());
            }
        }
        if (!value.empty()) {
            env.push_back(prefix + value);
        }
    }
    for (const std::string& e : launchEnv) {
        // Entries merged above are skipped here, or the command would get the same name twice.
        if (std::none_of(std::begin(sanitizerOptions), std::end(sanitizerOptions),
                         [&](const char* prefix) { return e.rfind(prefix, 0) == 0; })) {
            env.push_back(e);
        }
    }
    return env;
}

}  // namespace case_report_test::runner_parts
