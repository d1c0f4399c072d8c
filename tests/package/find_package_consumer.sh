#!/usr/bin/env bash
# examples/consumer finds the staged install with find_package, builds and runs. CMAKE_PREFIX_PATH
# names the package folder's parent, which CMake searches on every system (not so a lib64 folder
# under a prefix, on Debian).
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
no_sanitizer
stage
configure -S "$CHECK_SOURCE/examples/consumer" -B "$tmp/build" "${build_type[@]}" -DCMAKE_PREFIX_PATH="$staged_lib/cmake"
build "$tmp/build"
check_consumer "$tmp/build/consumer"
