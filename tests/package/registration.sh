#!/usr/bin/env bash
# Runs .ci/check-tests on the build under test: every test program is known to ctest, every test
# has a time limit, -LE large and -R Report select what they should.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
need python3
"$CHECK_SOURCE/.ci/check-tests" "$CHECK_BUILD" ${CHECK_CONFIG:+"$CHECK_CONFIG"}
