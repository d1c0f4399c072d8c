#!/usr/bin/env bash
# The manual page renders without a warning, reads with man ./case-report.1 as the README says,
# and gives the project's version.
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
