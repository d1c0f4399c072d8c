# The checks of the build and the install, labelled package: what this build installs and what its
# consumers get of it, what configure looks for and stops on, the manual page, and that the tests
# are registered. Each is a script beside this file that init.sh, sourced first, describes; each
# builds what it needs in a temporary folder of its own, never outside the build folder and
# TMPDIR, and skips, saying why, where a tool that it needs is missing. The checks of the install
# share one staged install, which package.stage makes and package.unstage removes. Their limit is
# ten times CASE_REPORT_TEST_TIMEOUT, as the large test's, since most configure and build.
get_property(case_report_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
set(case_report_check_generator "${CMAKE_GENERATOR}")
if(case_report_multi_config)
  # The checks' own builds name their build type, which a single-config generator takes.
  set(case_report_check_generator Ninja)
endif()
set(case_report_check_shared "")
if(BUILD_SHARED_LIBS)
  set(case_report_check_shared ON)
endif()
set(case_report_check_stage "${PROJECT_BINARY_DIR}/package-stage")
math(EXPR case_report_check_timeout "${CASE_REPORT_TEST_TIMEOUT} * 10")
# The code model that registration.sh has .ci/check-tests read, which CMake writes from the next
# configure on.
file(WRITE "${PROJECT_BINARY_DIR}/.cmake/api/v1/query/codemodel-v2" "")

set(case_report_install_checks installed_files version_macros find_package_consumer package_versions
    pkg_config_consumer old_abi)
set(case_report_build_checks library_alone absolute_dirs subdirectory_consumer shared_library
    build_without_tests debug_flags missing_gtest package_lookups test_timeout manual_page registration)
foreach(check IN ITEMS stage LISTS case_report_install_checks case_report_build_checks)
  add_test(NAME package.${check} COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/${check}.sh")
  set_tests_properties(package.${check} PROPERTIES LABELS package SKIP_RETURN_CODE 77
    TIMEOUT ${case_report_check_timeout}
    ENVIRONMENT "CHECK_SOURCE=${PROJECT_SOURCE_DIR};CHECK_BUILD=${PROJECT_BINARY_DIR};CHECK_CONFIG=$<CONFIG>;CHECK_CXX=${CMAKE_CXX_COMPILER};CHECK_GENERATOR=${case_report_check_generator};CHECK_SANITIZE=${CASE_REPORT_SANITIZE};CHECK_SHARED=${case_report_check_shared};CHECK_TIMEOUT=${CASE_REPORT_TEST_TIMEOUT};CHECK_VERSION=${PROJECT_VERSION};CHECK_STAGE=${case_report_check_stage}")
endforeach()
add_test(NAME package.unstage COMMAND "${CMAKE_COMMAND}" -E rm -rf "${case_report_check_stage}")
set_tests_properties(package.unstage PROPERTIES LABELS package TIMEOUT ${case_report_check_timeout})
set_tests_properties(package.stage PROPERTIES FIXTURES_SETUP package_stage)
set_tests_properties(package.unstage PROPERTIES FIXTURES_CLEANUP package_stage)
foreach(check IN LISTS case_report_install_checks)
  set_tests_properties(package.${check} PROPERTIES FIXTURES_REQUIRED package_stage)
endforeach()
