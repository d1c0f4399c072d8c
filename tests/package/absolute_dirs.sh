#!/usr/bin/env bash
# With absolute CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR, as Nix passes them (the library
# folder under the prefix, the include folder elsewhere), the pkg-config and the find_package
# consumers build and run.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
no_sanitizer
need pkg-config
abs=$tmp/absolute
configure -S "$CHECK_SOURCE" -B "$tmp/build" -DCASE_REPORT_PROGRAM=OFF -DBUILD_TESTING=OFF \
    "${build_type[@]}" -DCMAKE_INSTALL_PREFIX="$abs/out" -DCMAKE_INSTALL_LIBDIR="$abs/out/lib" \
    -DCMAKE_INSTALL_INCLUDEDIR="$abs/dev/include"
build "$tmp/build"
install_build "$tmp/build"
PKG_CONFIG_PATH="$abs/out/lib/pkgconfig" pkg_config --cflags --libs case_report
compile "$CHECK_SOURCE/examples/consumer/consumer.cpp" "${pc_args[@]}" -o "$tmp/pkg-config-consumer"
check_consumer "$tmp/pkg-config-consumer"
configure -S "$CHECK_SOURCE/examples/consumer" -B "$tmp/consumer" "${build_type[@]}" \
    -DCMAKE_PREFIX_PATH="$abs/out"
build "$tmp/consumer"
check_consumer "$tmp/consumer/consumer"
