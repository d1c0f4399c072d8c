#!/usr/bin/env bash
# The staged .pc gives the project's version, which pkg-config compares, and examples/consumer
# builds with pkg-config's flags for the staged install, and runs: read through
# PKG_CONFIG_SYSROOT_DIR, as the README's command reads it, and, where the library folder is one
# folder under the prefix (such as lib) and the include folder under it too, through pkgconf's
# --define-prefix, as for an install moved elsewhere.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
no_sanitizer
need pkg-config
stage
consumer=$CHECK_SOURCE/examples/consumer/consumer.cpp
blank_free "$tmp/stage"
pc_dir=$blank_free${staged_lib#"$tmp/stage"}/pkgconfig
PKG_CONFIG_PATH="$pc_dir" pkg_config --modversion case_report
[ "${pc_args[*]}" = "$CHECK_VERSION" ] || fail "pkg-config gives case_report's version as ${pc_args[*]}, not $CHECK_VERSION"
PKG_CONFIG_PATH="$pc_dir" pkg-config --exists "case_report = $CHECK_VERSION" ||
    fail "pkg-config does not take case_report for version $CHECK_VERSION"
if PKG_CONFIG_PATH="$pc_dir" pkg-config --exists "case_report > $CHECK_VERSION"; then
    fail "pkg-config takes case_report for a version above $CHECK_VERSION"
fi
PKG_CONFIG_SYSROOT_DIR="$blank_free" PKG_CONFIG_PATH="$pc_dir" pkg_config --cflags --libs case_report
compile "$consumer" "${pc_args[@]}" -o "$tmp/sysroot"
check_consumer "$tmp/sysroot"
if [[ $CHECK_LIBDIR != */* && $CHECK_INCLUDEDIR != /* ]]; then
    PKG_CONFIG_PATH="$pc_dir" pkg_config --define-prefix --cflags --libs case_report
    compile "$consumer" "${pc_args[@]}" -o "$tmp/moved"
    check_consumer "$tmp/moved"
fi
