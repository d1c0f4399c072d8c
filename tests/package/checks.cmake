# The checks of the build and the install, labelled package: what this build installs and what its
# consumers get of it, what configure looks for and stops on, the manual page, and that the tests
# are registered. Each is a script beside this file that init.sh, sourced first, describes; each
# builds what it needs in a temporary folder of its own under the build folder, and skips, saying
# why, where a tool that it needs is missing. Their limit is the large test's, which runner.h's
# rules give, since most configure and build.
get_property(case_report_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
set(check_generator "${CMAKE_GENERATOR}")
set(check_build_type "${CMAKE_BUILD_TYPE}")
set(check_type_flags "")
set(check_config "")
if(case_report_multi_config)
  # The checks' own builds name their build type, which a single-config generator takes.
  set(check_generator Ninja)
  set(check_build_type "$<CONFIG>")
  set(check_config "$<CONFIG>")
elseif(CMAKE_BUILD_TYPE)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  set(check_type_flags "${CMAKE_CXX_FLAGS_${type}}")
endif()
set(check_shared "")
if(BUILD_SHARED_LIBS)
  set(check_shared ON)
endif()

# What the checks know of the build under test, as init.sh lists it.
set(check_environment
  "CHECK_SOURCE=${PROJECT_SOURCE_DIR}" "CHECK_BUILD=${PROJECT_BINARY_DIR}" "CHECK_CONFIG=${check_config}"
  "CHECK_CXX=${CMAKE_CXX_COMPILER}" "CHECK_GENERATOR=${check_generator}"
  "CHECK_BUILD_TYPE=${check_build_type}" "CHECK_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
  "CHECK_TYPE_FLAGS=${check_type_flags}" "CHECK_EXE_LINKER_FLAGS=${CMAKE_EXE_LINKER_FLAGS}"
  "CHECK_SHARED_LINKER_FLAGS=${CMAKE_SHARED_LINKER_FLAGS}"
  "CHECK_IPO=${CMAKE_INTERPROCEDURAL_OPTIMIZATION}" "CHECK_SANITIZE=${CASE_REPORT_SANITIZE}"
  "CHECK_SHARED=${check_shared}" "CHECK_TIMEOUT=${CASE_REPORT_TEST_TIMEOUT}"
  "CHECK_VERSION=${PROJECT_VERSION}" "CHECK_PREFIX=${CMAKE_INSTALL_PREFIX}"
  "CHECK_BINDIR=${CMAKE_INSTALL_BINDIR}" "CHECK_LIBDIR=${case_report_LIBDIR}"
  "CHECK_INCLUDEDIR=${case_report_INCLUDEDIR}" "CHECK_MANDIR=${CMAKE_INSTALL_MANDIR}")

# Each check's builds run as many compilers at once as the check takes of ctest's jobs (its
# PROCESSORS, given to it as CHECK_JOBS), so that under ctest -jN the suite runs about N compilers.
# test_timeout builds the whole project, and takes three.
set(case_report_checks installed_files version_macros find_package_consumer package_versions
    pkg_config_consumer old_abi libcxx_consumer parent_abi library_alone absolute_dirs subdirectory_consumer shared_library
    build_without_tests debug_flags missing_gtest package_lookups test_timeout manual_page registration
    lost_reader)
foreach(check IN LISTS case_report_checks)
  set(jobs 1)
  if(check STREQUAL "test_timeout")
    set(jobs 3)
  endif()
  add_test(NAME package.${check} COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/${check}.sh")
  set_tests_properties(package.${check} PROPERTIES LABELS package SKIP_RETURN_CODE 77
    TIMEOUT ${case_report_long_test_timeout} PROCESSORS ${jobs} ENVIRONMENT "${check_environment};CHECK_JOBS=${jobs}")
endforeach()
