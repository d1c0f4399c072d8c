# shellcheck shell=bash
# The checks' framework, which each check sources first, in bash. It makes the folder $tmp, removed
# when the check exits, and gives:
#   skip CAUSE     ends the check as skipped (ctest's SKIP_RETURN_CODE, 77), printing the cause
#   fail MESSAGE   ends the check as failed, printing the message on standard error
#   need TOOL...   skips unless each tool is in PATH
#   quietly CMD..  runs the command with its output kept aside in $tmp/log, shown if it fails
#   configure ARGS, build DIR, install_build ARGS   CMake's steps, quietly: configure with the
#                  build's generator and compiler; build and install the Release configuration
#   check_program PROGRAM   fails unless the program succeeds and writes tests/report.txt's bytes
#   check_consumer PROGRAM  fails unless examples/consumer, built there, says getLower is right
# checks.cmake passes what the checks know of the build under test in the environment:
#   CHECK_SOURCE, CHECK_BUILD   its source and build folders
#   CHECK_CONFIG                the configuration under test, for a multi-config generator
#   CHECK_CXX, CHECK_GENERATOR  its compiler and generator, which the checks' own builds use too
#   CHECK_SANITIZE              its CASE_REPORT_SANITIZE
#   CHECK_SHARED                ON where it builds the library shared (BUILD_SHARED_LIBS)
#   CHECK_TIMEOUT               its CASE_REPORT_TEST_TIMEOUT
#   CHECK_VERSION               the project's version
#   CHECK_STAGE                 the folder that the stage fixture installs the build into
set -euo pipefail

tmp=$(mktemp -d "${TMPDIR:-/tmp}/case-report-check.XXXXXXXX")
trap 'rm -rf "$tmp"' EXIT

skip() {
    echo "SKIPPED: $*"
    exit 77
}

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
}

quietly() {
    "$@" >"$tmp/log" 2>&1 || {
        cat "$tmp/log" >&2
        fail "this failed: $*"
    }
}

configure() {
    quietly cmake -G "$CHECK_GENERATOR" -DCMAKE_CXX_COMPILER="$CHECK_CXX" "$@"
}

build() {
    quietly cmake --build "$1" --config Release --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
}

install_build() {
    quietly cmake --install "$@" --config Release
}

check_program() {
    "$1" >"$tmp/out" || fail "$1 failed"
    cmp "$CHECK_SOURCE/tests/report.txt" "$tmp/out" >&2 || fail "$1 did not write the report's bytes"
}

check_consumer() {
    "$1" >"$tmp/out" || fail "$1, the consumer, failed"
    grep -q 'getLower gave the right bytes' "$tmp/out" || fail "$1 did not say that getLower gave the right bytes"
}

# A library built with sanitizers needs their run time in every program that links it, which the
# consumers here do not ask for.
no_sanitizer() {
    [ -z "$CHECK_SANITIZE" ] || skip "the library is built with -fsanitize=$CHECK_SANITIZE, which a consumer must link too"
}
