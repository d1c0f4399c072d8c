// The one conversion of case-report, declared once for the program, its tests, its benchmark and
// other programs, which include it as <case_report/lower.h>.

#ifndef CASE_REPORT_LOWER_H
#define CASE_REPORT_LOWER_H

#include <string>

// Returns a copy of str in which the 26 ASCII capitals A-Z are lowered. Locale-independent: every
// other byte (NUL, UTF-8, 128-255) is returned unchanged, whatever the length; str is never
// modified.
std::string getLower(const std::string& str);

#endif
