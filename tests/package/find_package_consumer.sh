#!/usr/bin/env bash
# examples/consumer finds the staged install with find_package, builds and runs.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
no_sanitizer
configure -S "$CHECK_SOURCE/examples/consumer" -B "$tmp/build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$CHECK_STAGE/usr"
build "$tmp/build"
check_consumer "$tmp/build/consumer"
