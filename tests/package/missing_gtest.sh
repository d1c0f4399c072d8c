#!/usr/bin/env bash
# Configure, with testing on and GoogleTest not found, stops with an error of its own that names
# the package to install.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
if cmake -S "$CHECK_SOURCE" -B "$tmp/build" -G "$CHECK_GENERATOR" -DCMAKE_CXX_COMPILER="$CHECK_CXX" \
    -DBUILD_TESTING=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$tmp/log" 2>&1; then
    fail "configure succeeded without GoogleTest"
fi
# The text of each error that a message() call raised, up to the blank line that ends it.
if ! awk '/^CMake Error at .*\(message\):$/ { text = 1; next } /^$/ { text = 0 } text' "$tmp/log" |
    grep -q 'libgtest-dev'; then
    cat "$tmp/log" >&2
    fail "configure without GoogleTest stopped, but no error of its own above names libgtest-dev"
fi
