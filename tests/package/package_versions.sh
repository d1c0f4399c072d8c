#!/usr/bin/env bash
# The staged package's version file takes the requests and ranges that hold this version, of this
# major, and no other: for this version, 1.0.0, the requests 1.0, 1.0...2.0 and 0.9...1.5, not
# 2.0, 1.1 or 2.0...3.0.
# shellcheck source-path=SCRIPTDIR
. "$(dirname "$0")/init.sh"
IFS=. read -r major minor _ <<<"$CHECK_VERSION"
takes="$major.$minor $major.$minor...$((major + 1)).0 $((major - 1)).9...$major.$((minor + 5))"
refuses="$((major + 1)).0 $major.$((minor + 1)) $((major + 1)).0...$((major + 2)).0"
stage
mkdir "$tmp/versions"
cat >"$tmp/versions/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(versions LANGUAGES CXX)
foreach(version IN ITEMS $refuses)
  find_package(case_report \${version} CONFIG QUIET)
  if(case_report_FOUND)
    message(FATAL_ERROR "find_package(case_report \${version}) found version \${case_report_VERSION}")
  endif()
endforeach()
foreach(version IN ITEMS $takes)
  find_package(case_report \${version} CONFIG REQUIRED)
endforeach()
CMAKE
configure -S "$tmp/versions" -B "$tmp/versions/build" -DCMAKE_PREFIX_PATH="$staged_lib/cmake"
