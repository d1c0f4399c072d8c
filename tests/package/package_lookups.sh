#!/usr/bin/env bash
# Configure looks for Google Benchmark only when asked, and for GoogleTest only with testing on,
# even in a folder where both were found before.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
# Configures $tmp/build with the options given after $1, and fails unless the project's
# CMakeLists.txt files called find_package for exactly the packages in $1.
looks_for() {
    local want=$1 found
    shift
    configure -S "$CHECK_SOURCE" -B "$tmp/build" --trace-source=CMakeLists.txt --trace-redirect="$tmp/trace.log" "$@"
    found=$(sed -n -E 's/.*\): +find_package\(([A-Za-z]+).*/\1/p' "$tmp/trace.log" | LC_ALL=C sort -u | xargs)
    [ "$found" = "$want" ] || fail "with $*, configure looked for: ${found:-nothing}; it should look for: ${want:-nothing}"
}
if ! cmake -S "$CHECK_SOURCE" -B "$tmp/probe" -G "$CHECK_GENERATOR" -DCMAKE_CXX_COMPILER="$CHECK_CXX" \
    -DBUILD_TESTING=OFF -DCASE_REPORT_BENCHMARK=ON >"$tmp/log" 2>&1; then
    grep -q 'Google Benchmark was not found' "$tmp/log" && skip "Google Benchmark is not installed"
    cat "$tmp/log" >&2
    fail "the benchmark's build did not configure"
fi
looks_for "GTest benchmark" -DCASE_REPORT_BENCHMARK=ON
looks_for GTest -DCASE_REPORT_BENCHMARK=OFF
looks_for "" -DBUILD_TESTING=OFF
looks_for benchmark -DCASE_REPORT_BENCHMARK=ON
