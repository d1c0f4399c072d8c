#!/usr/bin/env bash
# A consumer compiled with libstdc++'s other std::string ABI than the library's stops at the staged
# lower.h, with its error that names the ABI and the fix.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
stage
grep -q '^#define CASE_REPORT_GLIBCXX_USE_CXX11_ABI 1$' "$staged_include/case_report/version.h" ||
    skip "the library was not built with libstdc++'s new std::string ABI"
if "$CHECK_CXX" -std=c++17 -D_GLIBCXX_USE_CXX11_ABI=0 -I "$staged_include" -c \
    "$CHECK_SOURCE/examples/consumer/consumer.cpp" -o "$tmp/old-abi.o" 2>"$tmp/old-abi.log" ||
    ! grep -q -F "compiled with the old one (_GLIBCXX_USE_CXX11_ABI=0), so getLower would not link: build with _GLIBCXX_USE_CXX11_ABI=1, or rebuild the library" "$tmp/old-abi.log"; then
    cat "$tmp/old-abi.log" >&2
    fail "the old-ABI consumer was not stopped with lower.h's error"
fi
