#!/usr/bin/env bash
# examples/consumer, adding this source tree with add_subdirectory as a parent with tests of its
# own would (GoogleTest impossible to find, BUILD_TESTING and CASE_REPORT_TESTS on), builds the
# library alone and takes nothing else of it: no build type in the parent's cache, no flag on the
# parent's own source but the library's include folder (against the same source built without
# the project), nothing installed by the parent's install.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
consumer=$CHECK_SOURCE/examples/consumer/consumer.cpp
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

# The same parent without the project, configured alike, for the words of its compile command.
mkdir "$tmp/control"
cp "$consumer" "$tmp/control/consumer.cpp"
cat >"$tmp/control/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(consumer LANGUAGES CXX)
add_executable(consumer consumer.cpp)
CMAKE
configure -S "$tmp/control" -B "$tmp/control/build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
# The words of the compile command of source $2 in build folder $1, sorted, but for the source.
words() {
    cmake -DCOMMANDS="$1/compile_commands.json" -DSOURCE="$2" -P "$(dirname "$0")/command_words.cmake" 2>&1 |
        LC_ALL=C sort
}
with=$(words "$tmp/build" "$consumer") || fail "$with"
without=$(words "$tmp/control/build" "$tmp/control/consumer.cpp") || fail "$without"
added=$(LC_ALL=C comm -23 <(echo "$with") <(echo "$without"))
lost=$(LC_ALL=C comm -13 <(echo "$with") <(echo "$without"))
[ -z "$lost" ] || fail "adding the project took these words from the consumer's compile command: $lost"
[ "$added" = "-I$tmp/build/case_report/include" ] ||
    fail "adding the project put these words in the consumer's compile command, not its include folder alone: $added"

DESTDIR=$tmp/stage quietly cmake --install "$tmp/build"
if [ -e "$tmp/stage" ]; then
    find "$tmp/stage" >&2
    fail "the parent's install installed the files above, though the project was added without install rules"
fi
