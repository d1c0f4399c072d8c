#!/usr/bin/env bash
# Runs .ci/check-tests on the build under test: every test program is known to ctest, every test
# has a time limit, -LE large and -R Report select what they should.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
need python3
compgen -G "$CHECK_BUILD/.cmake/api/v1/reply/index-*.json" >/dev/null ||
    skip "CMake has not yet answered the code-model query that checks.cmake writes: configure $CHECK_BUILD once more"
"$CHECK_SOURCE/.ci/check-tests" "$CHECK_BUILD" ${CHECK_CONFIG:+"$CHECK_CONFIG"}
