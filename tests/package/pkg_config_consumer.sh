#!/usr/bin/env bash
# examples/consumer builds with pkg-config's flags for the staged install, and runs: read through
# PKG_CONFIG_SYSROOT_DIR, as the README's command reads it, and through pkgconf's --define-prefix,
# as for an install moved elsewhere.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
no_sanitizer
need pkg-config
pc_dir=$CHECK_STAGE/usr/lib/pkgconfig
consumer=$CHECK_SOURCE/examples/consumer/consumer.cpp
flags=$(PKG_CONFIG_SYSROOT_DIR="$CHECK_STAGE" PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs case_report)
read -r -a args <<<"$flags"
quietly "$CHECK_CXX" "$consumer" "${args[@]}" -o "$tmp/sysroot"
check_consumer "$tmp/sysroot"
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --define-prefix --cflags --libs case_report)
read -r -a args <<<"$flags"
quietly "$CHECK_CXX" "$consumer" "${args[@]}" -o "$tmp/moved"
check_consumer "$tmp/moved"
