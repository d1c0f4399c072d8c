# shellcheck shell=bash
# The checks' framework, which each check sources first, in bash. It makes the folder $tmp under
# the build folder (which can run what is built there, where TMPDIR may be mounted noexec), removed
# when the check exits, also on SIGINT, SIGTERM, SIGHUP or SIGPIPE, and gives:
#   skip CAUSE     ends the check as skipped (ctest's SKIP_RETURN_CODE, 77), printing the cause
#   fail MESSAGE   ends the check as failed, printing the message on standard error
#   need TOOL...   skips unless each tool is in PATH
#   quietly CMD..  runs the command with its output kept aside in $tmp/log, shown if it fails
#   configure ARGS CMake's configure, quietly, with the build's generator, compiler, flags (those
#                  of CMAKE_CXX_FLAGS and the linker's) and link-time optimisation setting; the
#                  array build_type holds the build's type and that type's flags, for a check to add
#   build DIR      builds DIR quietly, running at most $CHECK_JOBS compilers at once
#   install_build ARGS  cmake --install ARGS, quietly
#   compile ARGS   runs the build's compiler with the build's compile flags, then ARGS, then the
#                  build's linker flags for programs
#   stage          installs the build under test into $tmp/stage with its own prefix, as a package
#                  build stages it, and sets staged_prefix, staged_bin, staged_lib, staged_include
#                  and staged_man to its folders there (staged_dir DIR gives any other's)
#   check_program PROGRAM   fails unless the program succeeds and writes tests/report.txt's bytes
#   check_consumer PROGRAM  fails unless examples/consumer, built there, says getLower is right;
#                  after stage, it finds a shared library in staged_lib
#   pkg_config ARGS  sets the array pc_args to the words of pkg-config's answer for ARGS
#   blank_free DIR sets $blank_free to a path without blanks that leads to folder DIR: DIR, or a
#                  link to it in a folder of TMPDIR's or /tmp's, removed at exit (pkgconf 1.8
#                  mangles a PKG_CONFIG_SYSROOT_DIR that holds a blank)
#   no_sanitizer   skips where the build under test has sanitizers, which a consumer must link
# checks.cmake passes what the checks know of the build under test in the environment:
#   CHECK_SOURCE, CHECK_BUILD   its source and build folders
#   CHECK_CONFIG                the configuration under test, for a multi-config generator
#   CHECK_CXX, CHECK_GENERATOR  its compiler and generator, which the checks' own builds use too
#                               (Ninja for a multi-config one)
#   CHECK_BUILD_TYPE            its build type (for a multi-config generator, the configuration)
#   CHECK_CXX_FLAGS, CHECK_TYPE_FLAGS   its CMAKE_CXX_FLAGS, and its build type's (empty for a
#                               multi-config generator, whose checks take CMake's own)
#   CHECK_EXE_LINKER_FLAGS, CHECK_SHARED_LINKER_FLAGS, CHECK_IPO   its linker flags, and its
#                               CMAKE_INTERPROCEDURAL_OPTIMIZATION
#   CHECK_SANITIZE              its CASE_REPORT_SANITIZE
#   CHECK_SHARED                ON where it builds the library shared (BUILD_SHARED_LIBS)
#   CHECK_TIMEOUT               its CASE_REPORT_TEST_TIMEOUT
#   CHECK_VERSION               the project's version
#   CHECK_PREFIX, CHECK_BINDIR, CHECK_LIBDIR, CHECK_INCLUDEDIR, CHECK_MANDIR   its install
#                               prefix and folders, each relative to the prefix or absolute
#   CHECK_JOBS                  how many of ctest's jobs the check takes (its PROCESSORS)
set -euo pipefail

tmp=$(mktemp -d "$CHECK_BUILD/package-check.XXXXXXXX")
links=
trap 'rm -rf "$tmp" ${links:+"$links"}' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# A stopped ctest leaves the check's output without a reader.
trap 'exit 141' PIPE

skip() {
    echo "SKIPPED: $*"
    exit 77
}

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
}

quietly() {
    "$@" >"$tmp/log" 2>&1 || {
        cat "$tmp/log" >&2
        fail "this failed: $*"
    }
}

build_type=(-DCMAKE_BUILD_TYPE="$CHECK_BUILD_TYPE")
if [ -n "$CHECK_BUILD_TYPE" ] && [ -z "$CHECK_CONFIG" ]; then
    build_type+=("-DCMAKE_CXX_FLAGS_${CHECK_BUILD_TYPE^^}=$CHECK_TYPE_FLAGS")
fi

configure() {
    quietly cmake -G "$CHECK_GENERATOR" -DCMAKE_CXX_COMPILER="$CHECK_CXX" -DCMAKE_CXX_FLAGS="$CHECK_CXX_FLAGS" \
        -DCMAKE_EXE_LINKER_FLAGS="$CHECK_EXE_LINKER_FLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$CHECK_SHARED_LINKER_FLAGS" \
        ${CHECK_IPO:+-DCMAKE_INTERPROCEDURAL_OPTIMIZATION="$CHECK_IPO"} "$@"
}

build() {
    quietly cmake --build "$1" --parallel "$CHECK_JOBS"
}

install_build() {
    quietly cmake --install "$@"
}

compile() {
    local compile_flags link_flags
    read -r -a compile_flags <<<"$CHECK_CXX_FLAGS $CHECK_TYPE_FLAGS"
    read -r -a link_flags <<<"$CHECK_EXE_LINKER_FLAGS"
    quietly "$CHECK_CXX" "${compile_flags[@]}" "$@" "${link_flags[@]}"
}

# The folder $1 of the install staged at $tmp/stage: $1 absolute, or relative to the prefix.
staged_dir() {
    case $1 in
    /*) echo "$tmp/stage$1" ;;
    *) echo "$tmp/stage${CHECK_PREFIX%/}/$1" ;;
    esac
}

staged_lib=
# The folders it sets are for the checks that source this file.
# shellcheck disable=SC2034
stage() {
    DESTDIR=$tmp/stage quietly cmake --install "$CHECK_BUILD" ${CHECK_CONFIG:+--config "$CHECK_CONFIG"}
    staged_prefix=$tmp/stage${CHECK_PREFIX%/}
    staged_bin=$(staged_dir "$CHECK_BINDIR")
    staged_lib=$(staged_dir "$CHECK_LIBDIR")
    staged_include=$(staged_dir "$CHECK_INCLUDEDIR")
    staged_man=$(staged_dir "$CHECK_MANDIR")
}

check_program() {
    "$1" >"$tmp/out" || fail "$1 failed"
    cmp "$CHECK_SOURCE/tests/report.txt" "$tmp/out" >&2 || fail "$1 did not write the report's bytes"
}

check_consumer() {
    if [ -n "$staged_lib" ]; then
        LD_LIBRARY_PATH=$staged_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} "$1" >"$tmp/out"
    else
        "$1" >"$tmp/out"
    fi || fail "$1, the consumer, failed"
    grep -q 'getLower gave the right bytes' "$tmp/out" || fail "$1 did not say that getLower gave the right bytes"
}

# pkgconf escapes a blank or a non-ASCII byte in a path with a backslash, as read takes it away;
# read runs in the C locale, since in a UTF-8 one bash takes such an escape for part of a letter.
pkg_config() {
    local answer
    answer=$(pkg-config "$@") || fail "pkg-config $* failed"
    # shellcheck disable=SC2034,SC2162
    LC_ALL=C read -a pc_args <<<"$answer"
}

blank_free() {
    blank_free=$1
    [[ $1 == *' '* ]] || return 0
    if [ -z "$links" ]; then
        links=$(mktemp -d)
        if [[ $links == *' '* ]]; then
            rmdir "$links"
            links=$(mktemp -d /tmp/case-report-check.XXXXXXXX)
        fi
    fi
    blank_free=$(mktemp -u "$links/link.XXXXXXXX")
    ln -s "$1" "$blank_free"
}

# A library built with sanitizers needs their run time in every program that links it, which the
# consumers here do not ask for.
no_sanitizer() {
    [ -z "$CHECK_SANITIZE" ] || skip "the library is built with -fsanitize=$CHECK_SANITIZE, which a consumer must link too"
}
