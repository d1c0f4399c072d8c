#!/usr/bin/env bash
# Configured with BUILD_TESTING=OFF and no build type, as the README's build-and-run command is,
# the source tree is a Release build of the program and its library and of nothing else.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
configure -S "$CHECK_SOURCE" -B "$tmp/build" -DBUILD_TESTING=OFF
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$tmp/build/CMakeCache.txt" ||
    fail "with no build type given, the cache has $(grep '^CMAKE_BUILD_TYPE:' "$tmp/build/CMakeCache.txt" || echo 'no CMAKE_BUILD_TYPE')"
build "$tmp/build"
check_program "$tmp/build/case-report"
compgen -G "$tmp/build/libcase_report_lower.*" >/dev/null || fail "BUILD_TESTING=OFF did not build the library"
built=$(find "$tmp/build" -maxdepth 1 -type f \( -perm -u+x -o -name '*.so' -o -name '*.a' \) -printf '%P\n' |
    LC_ALL=C sort | xargs)
[ "$built" = "case-report libcase_report_lower.a" ] ||
    fail "BUILD_TESTING=OFF built: $built; it should build case-report and libcase_report_lower.a alone"
