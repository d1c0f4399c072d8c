# case_report_write_version_h(SOURCE_DIR BINARY_DIR VERSION NO_LTO) writes BINARY_DIR's
# include/case_report/version.h from SOURCE_DIR's version.h.in: the version, and what the library
# is compiled with as its users must be, which lower.h checks them against: libstdc++ or libc++,
# and libstdc++'s std::string ABI. Those are found by compiling a probe with the library target's
# own flags as they stand when it runs: CMAKE_CXX_FLAGS, the build type's flags, the target's
# compile options (which take the folder's, add_compile_options' among them, when it is made) and
# the folder's and the target's compile definitions, but for those written as generator
# expressions, and but for what the targets that the library links ask of it (their interface
# definitions and options), which are not seen. The root CMakeLists.txt defers the call to the end of the top-level configure, so
# that a parent that adds the project has set all that it sets on the library by then. NO_LTO is
# the option that compiles the library's object without link-time optimisation, as the probe is,
# so that its string can be read from the object.
function(case_report_write_version_h source_dir binary_dir version no_lto)
  string(REPLACE "." ";" parts "${version}")
  list(GET parts 0 PROJECT_VERSION_MAJOR)
  list(GET parts 1 PROJECT_VERSION_MINOR)
  list(GET parts 2 PROJECT_VERSION_PATCH)

  get_target_property(options case_report_lower COMPILE_OPTIONS)
  get_target_property(target_definitions case_report_lower COMPILE_DEFINITIONS)
  get_directory_property(folder_definitions DIRECTORY "${source_dir}" COMPILE_DEFINITIONS)
  set(flags "")
  if(CMAKE_BUILD_TYPE)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
    separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_${type}}")
  endif()
  foreach(option IN LISTS options)
    if(NOT option MATCHES "\\$<|-NOTFOUND$")
      list(APPEND flags "${option}")
    endif()
  endforeach()
  foreach(definition IN LISTS folder_definitions target_definitions)
    if(NOT definition MATCHES "\\$<|-NOTFOUND$")
      list(APPEND flags "-D${definition}")
    endif()
  endforeach()

  set(probe "${binary_dir}/CMakeFiles/case_report_built_with")
  file(REMOVE_RECURSE "${probe}")
  file(WRITE "${probe}/probe.cpp" [[
#include <string>
#if defined(_LIBCPP_VERSION)
#define STANDARD_LIBRARY "libc++"
#elif defined(__GLIBCXX__)
#define STANDARD_LIBRARY "libstdc++"
#else
#define STANDARD_LIBRARY "other"
#endif
#if defined(_GLIBCXX_USE_CXX11_ABI) && _GLIBCXX_USE_CXX11_ABI
#define ABI "1"
#elif defined(_GLIBCXX_USE_CXX11_ABI)
#define ABI "0"
#else
#define ABI "-"
#endif
extern const char builtWith[] = "case_report built with: " STANDARD_LIBRARY " " ABI ".";
]])
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  try_compile(compiled "${probe}/build" SOURCES "${probe}/probe.cpp"
    COMPILE_DEFINITIONS ${flags} ${no_lto}
    CMAKE_FLAGS -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=OFF
    CXX_STANDARD 17 CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF
    COPY_FILE "${probe}/probe.a" OUTPUT_VARIABLE output)
  if(NOT compiled)
    message(FATAL_ERROR "The library's flags did not compile a probe of its standard library:\n${output}")
  endif()
  file(STRINGS "${probe}/probe.a" found REGEX "case_report built with: [a-z+]+ [-01]\\.")
  if(NOT found MATCHES "built with: ([a-z+]+) ([-01])\\.")
    message(FATAL_ERROR "The probe of the library's standard library says nothing that can be read")
  endif()
  set(case_report_built_with_lines "")
  if(CMAKE_MATCH_1 STREQUAL "libstdc++")
    string(APPEND case_report_built_with_lines "#define CASE_REPORT_BUILT_WITH_LIBSTDCXX 1\n")
  elseif(CMAKE_MATCH_1 STREQUAL "libc++")
    string(APPEND case_report_built_with_lines "#define CASE_REPORT_BUILT_WITH_LIBCXX 1\n")
  endif()
  if(NOT CMAKE_MATCH_2 STREQUAL "-")
    string(APPEND case_report_built_with_lines "#define CASE_REPORT_GLIBCXX_USE_CXX11_ABI ${CMAKE_MATCH_2}\n")
  endif()
  string(STRIP "${case_report_built_with_lines}" case_report_built_with_lines)
  configure_file("${source_dir}/version.h.in" "${binary_dir}/include/case_report/version.h" @ONLY)
endfunction()
