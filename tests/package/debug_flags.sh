#!/usr/bin/env bash
# A Debug build's compile commands, the benchmark's included, carry no optimisation flag: the
# project adds none of its own, and CMake's Debug flags hold none.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
if ! cmake -S "$CHECK_SOURCE" -B "$tmp/build" -G "$CHECK_GENERATOR" -DCMAKE_CXX_COMPILER="$CHECK_CXX" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS= -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCASE_REPORT_BENCHMARK=ON >"$tmp/log" 2>&1; then
    grep -q 'Google Benchmark was not found' "$tmp/log" && skip "Google Benchmark is not installed"
    cat "$tmp/log" >&2
    fail "the Debug build did not configure"
fi
grep -q '"file": .*bench/lower_benchmark.cpp"' "$tmp/build/compile_commands.json" ||
    fail "compile_commands.json has no entry for the benchmark"
if grep -E '"command": .*[[:space:]]-O' "$tmp/build/compile_commands.json"; then
    fail "the Debug compile commands above carry an optimisation flag"
fi
