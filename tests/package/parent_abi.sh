#!/usr/bin/env bash
# A parent that builds with libstdc++'s old std::string ABI and adds this source tree builds, and
# its program gets getLower's bytes: the ABI that version.h records is the one that the library is
# compiled with, whether the parent sets it with add_compile_options before adding the project or
# on the library target after.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
echo '#include <string>' | "$CHECK_CXX" -x c++ -E -dM - | grep '__GLIBCXX__' >/dev/null ||
    skip "$CHECK_CXX does not compile with libstdc++, whose ABI this is"
consumer=$CHECK_SOURCE/examples/consumer/consumer.cpp
for how in add_compile_options target_compile_definitions; do
    mkdir "$tmp/$how"
    cp "$consumer" "$tmp/$how/consumer.cpp"
    before='' after=''
    case $how in
    add_compile_options) before='add_compile_options(-D_GLIBCXX_USE_CXX11_ABI=0)' ;;
    target_compile_definitions) after='target_compile_definitions(case_report_lower PUBLIC _GLIBCXX_USE_CXX11_ABI=0)' ;;
    esac
    cat >"$tmp/$how/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(parent LANGUAGES CXX)
$before
add_subdirectory([==[$CHECK_SOURCE]==] case_report)
$after
add_executable(consumer consumer.cpp)
target_link_libraries(consumer PRIVATE case_report::lower)
CMAKE
    configure -S "$tmp/$how" -B "$tmp/$how/build" "${build_type[@]}"
    grep -qx '#define CASE_REPORT_GLIBCXX_USE_CXX11_ABI 0' "$tmp/$how/build/case_report/include/case_report/version.h" ||
        fail "with $how, version.h records: $(grep -h ABI "$tmp/$how/build/case_report/include/case_report/version.h" | tail -n 1)"
    build "$tmp/$how/build"
    check_consumer "$tmp/$how/build/consumer"
done
