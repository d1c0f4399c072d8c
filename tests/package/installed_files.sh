#!/usr/bin/env bash
# The staged install holds the program, its manual page and the library's files for other
# programs: the headers, the library, the CMake package with its version file, the .pc file.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
usr=$CHECK_STAGE/usr
[ -x "$usr/bin/case-report" ] || fail "the install has no executable bin/case-report"
check_program "$usr/bin/case-report"
library=lib/libcase_report_lower.a
[ -z "$CHECK_SHARED" ] || library=lib/libcase_report_lower.so.1
for file in share/man/man1/case-report.1 include/case_report/lower.h include/case_report/version.h \
    "$library" lib/cmake/case_report/case_reportConfig.cmake \
    lib/cmake/case_report/case_reportConfigVersion.cmake lib/pkgconfig/case_report.pc; do
    [ -f "$usr/$file" ] || fail "the install has no usr/$file"
done
