#!/usr/bin/env bash
# A program built against the staged headers gets the project's version from the version macros.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
stage
cat >"$tmp/print.cpp" <<'CPP'
#include <case_report/lower.h>

#include <cstdio>

int main()
{
    std::printf("%d.%d.%d %d\n", CASE_REPORT_VERSION_MAJOR, CASE_REPORT_VERSION_MINOR,
                CASE_REPORT_VERSION_PATCH, CASE_REPORT_VERSION);
}
CPP
compile -std=c++17 -I "$staged_include" "$tmp/print.cpp" -o "$tmp/print"
IFS=. read -r major minor patch <<<"$CHECK_VERSION"
macros=$("$tmp/print")
[ "$macros" = "$CHECK_VERSION $((major * 10000 + minor * 100 + patch))" ] ||
    fail "the version macros give $macros, the project $CHECK_VERSION"
