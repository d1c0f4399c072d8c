#!/usr/bin/env bash
# The manual page renders without a warning, reads with man ./case-report.1 as the README says,
# gives the project's version, and gives the report as tests/report.txt holds it: its count of
# bytes, and its two lines where the page shows them, as written and in the example of a run.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
need groff man
cd "$CHECK_SOURCE" || fail "no source folder $CHECK_SOURCE"
groff -man -ww -z case-report.1 2>"$tmp/groff.log"
if [ -s "$tmp/groff.log" ]; then
    cat "$tmp/groff.log" >&2
    fail "groff warned of the manual page"
fi
man ./case-report.1 >"$tmp/man.txt" 2>&1 || {
    cat "$tmp/man.txt" >&2
    fail "man ./case-report.1 failed"
}
grep -q 'print a sample text and its ASCII' "$tmp/man.txt" || fail "man ./case-report.1 does not show the page's NAME line"
page=$(sed -n -E 's/^\.TH [^"]*"case-report ([^"]*)".*/\1/p' case-report.1)
[ "$page" = "$CHECK_VERSION" ] || fail "the manual page gives version ${page:-none}, the project $CHECK_VERSION"
bytes=$(wc -c <tests/report.txt)
first=$(sed -n 1p tests/report.txt)
second=$(sed -n 2p tests/report.txt)
MANWIDTH=1000 man ./case-report.1 2>/dev/null | sed 's/^ *//' >"$tmp/wide.txt"
grep -q -F "Exactly these $bytes bytes are written" "$tmp/wide.txt" ||
    fail "the manual page does not say that the report is $bytes bytes, as tests/report.txt is"
# How often the page shows the report's two lines as written, and whether it shows them after the
# example's command.
shown=$(awk -v first="$first" -v second="$second" '
    $0 == first { getline next_line; if (next_line == second) reports++ }
    $0 == "$ case-report" { getline next_line; if (next_line == first) { getline next_line; if (next_line == second) run = 1 } }
    END { print reports + 0, run + 0 }' "$tmp/wide.txt")
[ "$shown" = "1 1" ] ||
    fail "the manual page does not show tests/report.txt's two lines as written and after \$ case-report in its example (found: $shown)"
