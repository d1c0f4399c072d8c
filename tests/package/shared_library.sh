#!/usr/bin/env bash
# With BUILD_SHARED_LIBS=ON the library installs shared, with its soname, exporting the names that
# exported_names.txt gives for its std::string ABI and no other, and the find_package consumer
# builds against it and loads it from there.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
no_sanitizer
need ldd nm
configure -S "$CHECK_SOURCE" -B "$tmp/build" -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=ON "${build_type[@]}"
build "$tmp/build"
DESTDIR=$tmp/stage install_build "$tmp/build" --prefix /usr
usr=$tmp/stage/usr
lib=$usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$tmp/build/CMakeCache.txt")
[ -L "$lib/libcase_report_lower.so.1" ] || fail "the shared install has no libcase_report_lower.so.1"
abi=$(sed -n 's/^#define CASE_REPORT_GLIBCXX_USE_CXX11_ABI \([01]\)$/\1/p' "$usr/include/case_report/version.h")
want=$(awk -v abi="${abi:-libc++}" '$1 == abi { print $2 }' "$(dirname "$0")/exported_names.txt")
exported=$(nm -D --defined-only "$lib/libcase_report_lower.so.1" | awk '{ print $3 }' | LC_ALL=C sort)
if [ -z "$want" ] || [ "$exported" != "$want" ]; then
    fail "the shared library exports: $(xargs <<<"$exported"); for the std::string ABI ${abi:-of libc++} it should export: ${want:-what exported_names.txt does not give}"
fi
# A program that links a shared library cannot be linked -static, which the build under test may
# give its programs: the consumer here takes the build's other linker flags.
read -r -a link_flags <<<"$CHECK_EXE_LINKER_FLAGS"
consumer_link_flags=()
for flag in "${link_flags[@]}"; do
    [ "$flag" = -static ] || consumer_link_flags+=("$flag")
done
configure -S "$CHECK_SOURCE/examples/consumer" -B "$tmp/consumer" "${build_type[@]}" -DCMAKE_PREFIX_PATH="$usr" \
    -DCMAKE_EXE_LINKER_FLAGS="${consumer_link_flags[*]}"
build "$tmp/consumer"
check_consumer "$tmp/consumer/consumer"
ldd "$tmp/consumer/consumer" >"$tmp/ldd.log"
if ! grep -q -F "libcase_report_lower.so.1 => $lib/" "$tmp/ldd.log"; then
    cat "$tmp/ldd.log" >&2
    fail "the consumer does not load the installed libcase_report_lower.so.1"
fi
