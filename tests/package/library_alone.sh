#!/usr/bin/env bash
# The library alone, configured with the prefix /usr as a package of it is, stages the library's
# files and nothing else, in the library folder that GNUInstallDirs gives /usr (Debian's multiarch
# folder on Debian). Its .pc names the prefix /usr as it is and the folders under it, which pkgconf
# leaves out as the system's, leaving -lcase_report_lower; read through PKG_CONFIG_SYSROOT_DIR, it builds the consumer, which runs.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
no_sanitizer
need pkg-config
configure -S "$CHECK_SOURCE" -B "$tmp/build" -DCASE_REPORT_PROGRAM=OFF -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr "${build_type[@]}"
build "$tmp/build"
DESTDIR=$tmp/stage install_build "$tmp/build"
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$tmp/build/CMakeCache.txt")
if [ -f /etc/debian_version ] && multiarch=$("$CHECK_CXX" -print-multiarch 2>/dev/null) && [ -n "$multiarch" ]; then
    [ "$libdir" = "lib/$multiarch" ] || fail "the library folder for /usr is $libdir, not Debian's lib/$multiarch"
fi
# The configuration's file of the CMake package is named after the build type, in lower case.
config=${CHECK_BUILD_TYPE,,}
staged=$(find "$tmp/stage" -type f -printf '%P\n' | LC_ALL=C sort | xargs)
want="usr/include/case_report/lower.h usr/include/case_report/version.h"
for file in cmake/case_report/case_reportConfig.cmake cmake/case_report/case_reportConfigVersion.cmake \
    "cmake/case_report/case_reportTargets-$config.cmake" cmake/case_report/case_reportTargets.cmake \
    libcase_report_lower.a pkgconfig/case_report.pc; do
    want+=" usr/$libdir/$file"
done
[ "$staged" = "$want" ] || fail "the library-alone build staged: $staged; it should stage: $want"
pc_dir=$tmp/stage/usr/$libdir/pkgconfig
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs case_report | xargs)
if [ "$flags" != -lcase_report_lower ]; then
    cat "$pc_dir/case_report.pc" >&2
    fail "pkg-config gave \"$flags\" for the /usr install, which should leave -lcase_report_lower alone"
fi
blank_free "$tmp/stage"
PKG_CONFIG_SYSROOT_DIR="$blank_free" PKG_CONFIG_PATH="$pc_dir" pkg_config --cflags --libs case_report
compile "$CHECK_SOURCE/examples/consumer/consumer.cpp" "${pc_args[@]}" -o "$tmp/consumer"
check_consumer "$tmp/consumer"
