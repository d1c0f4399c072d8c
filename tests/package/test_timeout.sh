#!/usr/bin/env bash
# CASE_REPORT_TEST_TIMEOUT, given another value than the build under test has, sets every test's
# limit by tests/runner/runner.h's rules, which this check holds them to: ten times it for the
# large test and these checks, it for every other; the test programs get it too (the test that
# asks runner_test for its limits passes); and below 10 it stops configure with a message of its
# own.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
limit=$((2 * CHECK_TIMEOUT + 1))
configure -S "$CHECK_SOURCE" -B "$tmp/build" "${build_type[@]}" -DCASE_REPORT_TEST_TIMEOUT=$limit
build "$tmp/build"
ctest --test-dir "$tmp/build" --show-only=json-v1 >"$tmp/tests.json"
quietly cmake -DLISTING="$tmp/tests.json" -P "$(dirname "$0")/limits.cmake"
large=0
while read -r timeout labels name; do
    want=$limit.0
    case ,$labels, in
    *,large,*)
        want=$((10 * limit)).0
        large=$((large + 1))
        ;;
    *,package,*) want=$((10 * limit)).0 ;;
    esac
    [ "$timeout" = "$want" ] ||
        fail "with CASE_REPORT_TEST_TIMEOUT=$limit, $name (labels: $labels) has the limit $timeout, not $want"
done <"$tmp/log"
((large > 0)) || fail "ctest lists no test labelled large"
quietly ctest --test-dir "$tmp/build" --no-tests=error -R '^TestTimeoutReachesTheTestPrograms$'
if cmake -S "$CHECK_SOURCE" -B "$tmp/build-9" -G "$CHECK_GENERATOR" -DCMAKE_CXX_COMPILER="$CHECK_CXX" \
    -DBUILD_TESTING=ON -DCASE_REPORT_TEST_TIMEOUT=9 >"$tmp/log" 2>&1 ||
    ! grep -q 'CASE_REPORT_TEST_TIMEOUT is "9", but it takes a' "$tmp/log"; then
    cat "$tmp/log" >&2
    fail "configure did not stop on CASE_REPORT_TEST_TIMEOUT=9 with its own message"
fi
