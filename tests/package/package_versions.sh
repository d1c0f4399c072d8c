#!/usr/bin/env bash
# The staged package's version file takes the requests and ranges that hold this version, of this
# major, and no other. For this version, 1.0.0: it takes 1, 1.0, 1.0.0, 1.0 EXACT, 1.0.0 EXACT, and
# the ranges 1.0...2.0, 0.9...1.5, 1.0...1.0.0 (an included end that is this version) and
# 1.0.0...<2.0; it refuses 0.9 (an older major), 1.1 and 1.0.1 (newer), 2.0 (a newer major),
# 0.9 EXACT and 1.0.1 EXACT, and the ranges 2.0...3.0, 0.9...<1.0.0 (an excluded end that is this
# version) and 1.0.1...2.0.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
IFS=. read -r major minor patch <<<"$CHECK_VERSION"
v=$CHECK_VERSION
next_patch=$major.$minor.$((patch + 1))
takes=("$major" "$major.$minor" "$v" "$major.$minor EXACT" "$v EXACT" "$major.$minor...$((major + 1)).0"
    "$((major - 1)).9...$major.$((minor + 5))" "$major.$minor...$v" "$v...<$((major + 1)).0")
refuses=("$((major - 1)).9" "$major.$((minor + 1))" "$next_patch" "$((major + 1)).0" "$((major - 1)).9 EXACT"
    "$next_patch EXACT" "$((major + 1)).0...$((major + 2)).0" "$((major - 1)).9...<$v" "$next_patch...$((major + 1)).0")
stage
mkdir "$tmp/versions"
cat >"$tmp/versions/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(versions LANGUAGES CXX)
foreach(request IN ITEMS $(printf '"%s" ' "${refuses[@]}"))
  separate_arguments(words UNIX_COMMAND "\${request}")
  find_package(case_report \${words} CONFIG QUIET)
  if(case_report_FOUND)
    message(FATAL_ERROR "find_package(case_report \${request}) found version \${case_report_VERSION}")
  endif()
  unset(case_report_DIR CACHE)
endforeach()
foreach(request IN ITEMS $(printf '"%s" ' "${takes[@]}"))
  separate_arguments(words UNIX_COMMAND "\${request}")
  find_package(case_report \${words} CONFIG QUIET)
  if(NOT case_report_FOUND)
    message(FATAL_ERROR "find_package(case_report \${request}) did not find version $v")
  endif()
endforeach()
CMAKE
configure -S "$tmp/versions" -B "$tmp/versions/build" -DCMAKE_PREFIX_PATH="$staged_lib/cmake"
