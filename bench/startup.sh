#!/usr/bin/env bash
# Times whole runs of each program named against coreutils' printf writing the report's bytes,
# each run started by this shell with its output to /dev/null, so that a run's time includes its
# start, its loading and its exit. It prints each one's time per run and that time as a multiple
# of printf's, the median of the rounds' ratios; each round runs printf and every program in turn,
# RUNS times each, so that a ratio compares runs made close together.
#
# Usage: bench/startup.sh [-n RUNS] [-r ROUNDS] PROGRAM...   (defaults: 1000 runs, 7 rounds)
set -euo pipefail

runs=1000
rounds=7
while getopts n:r: option; do
    case $option in
    n) runs=$OPTARG ;;
    r) rounds=$OPTARG ;;
    *)
        echo "usage: $0 [-n RUNS] [-r ROUNDS] PROGRAM..." >&2
        exit 2
        ;;
    esac
done
shift $((OPTIND - 1))
if (($# == 0)) || ((runs < 1 || rounds < 1)); then
    echo "usage: $0 [-n RUNS] [-r ROUNDS] PROGRAM..." >&2
    exit 2
fi

printf_path=$(type -P printf) || {
    echo "$0: no printf program in PATH (Debian: coreutils)" >&2
    exit 1
}
# The report's bytes, the closing line feed kept (the x guards it from the command substitution).
report_file=$(dirname "$0")/../tests/report.txt
report=$(cat "$report_file" && echo x) || {
    echo "$0: cannot read the report's bytes in $report_file" >&2
    exit 1
}
report=${report%x}
for program in "$@"; do
    if ! cmp -s <("$program") <("$printf_path" '%s' "$report"); then
        echo "$0: $program does not write the report that $report_file holds" >&2
        exit 1
    fi
done

# Nanoseconds that `runs` runs of the command given take.
time_runs() {
    local start end i
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do
        "$@" >/dev/null
    done
    end=$(date +%s%N)
    echo $((end - start))
}

declare -a ratios times
for ((round = 0; round < rounds; round++)); do
    base=$(time_runs "$printf_path" '%s' "$report")
    times[0]+="$base "
    for ((p = 1; p <= $#; p++)); do
        spent=$(time_runs "${!p}")
        times[p]+="$spent "
        ratios[p]+="$(awk -v a="$spent" -v b="$base" 'BEGIN { printf "%.4f", a / b }') "
    done
done

# The median of the numbers given.
median() {
    tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

printf '%-40s %12s %10s\n' program "us per run" "x printf"
printf '%-40s %12.1f %10s\n' "$printf_path" "$(awk -v t="$(median "${times[0]}")" -v n="$runs" 'BEGIN { print t / n / 1000 }')" 1.00
for ((p = 1; p <= $#; p++)); do
    printf '%-40s %12.1f %10.2f\n' "${!p}" "$(awk -v t="$(median "${times[p]}")" -v n="$runs" 'BEGIN { print t / n / 1000 }')" \
        "$(median "${ratios[p]}")"
done
