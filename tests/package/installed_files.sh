#!/usr/bin/env bash
# The build under test, staged, holds the program, its manual page and the library's files for
# other programs, each in the folder that its configure gave: the headers, the library, the CMake
# package with its version file, the .pc file.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
stage
[ -x "$staged_bin/case-report" ] || fail "the install has no executable $CHECK_BINDIR/case-report"
check_program "$staged_bin/case-report"
library=libcase_report_lower.a
[ -z "$CHECK_SHARED" ] || library=libcase_report_lower.so.1
for file in "$staged_man/man1/case-report.1" "$staged_include/case_report/lower.h" \
    "$staged_include/case_report/version.h" "$staged_lib/$library" \
    "$staged_lib/cmake/case_report/case_reportConfig.cmake" \
    "$staged_lib/cmake/case_report/case_reportConfigVersion.cmake" "$staged_lib/pkgconfig/case_report.pc"; do
    [ -f "$file" ] || fail "the install has no ${file#"$tmp/stage"}"
done
