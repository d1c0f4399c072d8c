#!/usr/bin/env bash
# A consumer compiled with another standard library than the library's stops at the staged lower.h,
# with its error that names both: libc++ (clang++ -stdlib=libc++) where the library was built with
# libstdc++.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
stage
grep -qx '#define CASE_REPORT_BUILT_WITH_LIBSTDCXX 1' "$staged_include/case_report/version.h" ||
    skip "the library was not built with libstdc++"
# The first clang++ that compiles with libc++: the build's own, or one in PATH.
clang=
for candidate in "$CHECK_CXX" clang++ clang++-{30..13}; do
    if command -v "$candidate" >/dev/null &&
        echo '#include <string>' | "$candidate" -stdlib=libc++ -x c++ -fsyntax-only - 2>/dev/null; then
        clang=$candidate
        break
    fi
done
[ -n "$clang" ] || skip "no clang++ here compiles with libc++ (on Debian: clang-19, libc++-19-dev and libc++abi-19-dev)"
if "$clang" -std=c++17 -stdlib=libc++ -I "$staged_include" -c "$CHECK_SOURCE/examples/consumer/consumer.cpp" \
    -o "$tmp/libcxx.o" 2>"$tmp/libcxx.log" ||
    ! grep -q -F "built with libstdc++, GNU's C++ standard library, but this file is compiled with libc++ (-stdlib=libc++), so getLower would not link" "$tmp/libcxx.log"; then
    cat "$tmp/libcxx.log" >&2
    fail "the consumer compiled by $clang with libc++ was not stopped with lower.h's error"
fi
