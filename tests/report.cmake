# case_report_expected_report: an interface library that gives the tests and the benchmark
# report.h, written from tests/report.txt (the report's bytes) as a C++ string literal. A change
# to the file configures the build again.
include_guard(GLOBAL)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/report.txt)
file(READ ${CMAKE_CURRENT_LIST_DIR}/report.txt report_literal)
string(REPLACE "\\" "\\\\" report_literal "${report_literal}")
string(REPLACE "\"" "\\\"" report_literal "${report_literal}")
string(REPLACE "\n" "\\n" report_literal "${report_literal}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/report.h.in ${PROJECT_BINARY_DIR}/tests/include/report.h @ONLY)
add_library(case_report_expected_report INTERFACE)
target_include_directories(case_report_expected_report INTERFACE ${PROJECT_BINARY_DIR}/tests/include)
