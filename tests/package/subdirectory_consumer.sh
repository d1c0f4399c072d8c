#!/usr/bin/env bash
# examples/consumer, adding this source tree with add_subdirectory as a parent with tests of its
# own would (GoogleTest impossible to find, BUILD_TESTING and CASE_REPORT_TESTS on), builds the
# library alone and takes nothing else of it: no build type in the parent's cache, none of the
# project's flags on the parent's own source, nothing installed by the parent's install.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
configure -S "$CHECK_SOURCE/examples/consumer" -B "$tmp/build" -DCASE_REPORT_SOURCE="$CHECK_SOURCE" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DBUILD_TESTING=ON -DCASE_REPORT_TESTS=ON \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
build "$tmp/build"
check_consumer "$tmp/build/consumer"
grep -qx 'CMAKE_BUILD_TYPE:STRING=' "$tmp/build/CMakeCache.txt" ||
    fail "the parent's cache has $(grep '^CMAKE_BUILD_TYPE:' "$tmp/build/CMakeCache.txt")"
built=$(find "$tmp/build" -type f \( -name '*.a' -o -name '*.so*' -o -perm -u+x \) ! -path '*/CMakeFiles/*' \
    -printf '%P\n' | LC_ALL=C sort | xargs)
[ "$built" = "case_report/libcase_report_lower.a consumer" ] ||
    fail "the parent built: $built; it should build the library and the consumer alone"
# CMake writes each entry's "command" line before its "file" line.
command=$(awk '/^ *"command":/ { command = $0 } /^ *"file":.*\/consumer\.cpp",?$/ { print command }' \
    "$tmp/build/compile_commands.json")
[ -n "$command" ] || fail "compile_commands.json has no command for consumer.cpp"
if grep -E -- ' -(W|f|O|D|std)' <<<"$command"; then
    fail "the consumer's own compile command above carries a flag of the project's"
fi
DESTDIR=$tmp/stage quietly cmake --install "$tmp/build"
if [ -e "$tmp/stage" ]; then
    find "$tmp/stage" >&2
    fail "the parent's install installed the files above, though the project was added without install rules"
fi
