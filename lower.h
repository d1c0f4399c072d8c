// The one conversion of case-report, declared once for the program, its tests, its benchmark and
// other programs, which include it as <case_report/lower.h>.

#ifndef CASE_REPORT_LOWER_H
#define CASE_REPORT_LOWER_H

#include <case_report/version.h>

#include <string>

// getLower takes and returns the std::string of the standard library, and of libstdc++'s ABI, that
// the library was built with, and each of them makes another type of it: compiled with another, a
// program would fail to link with no word of why.
#if defined(CASE_REPORT_BUILT_WITH_LIBSTDCXX) && defined(_LIBCPP_VERSION)
#error                                                                                             \
    "case_report's library was built with libstdc++, GNU's C++ standard library, but this file is compiled with libc++ (-stdlib=libc++), so getLower would not link: build with libstdc++, or rebuild the library with -stdlib=libc++"
#elif defined(CASE_REPORT_BUILT_WITH_LIBCXX) && !defined(_LIBCPP_VERSION)
#error                                                                                             \
    "case_report's library was built with libc++, LLVM's C++ standard library (-stdlib=libc++), but this file is compiled with another, so getLower would not link: build with -stdlib=libc++, or rebuild the library with this one"
#elif defined(_GLIBCXX_USE_CXX11_ABI) && defined(CASE_REPORT_GLIBCXX_USE_CXX11_ABI) &&             \
    _GLIBCXX_USE_CXX11_ABI != CASE_REPORT_GLIBCXX_USE_CXX11_ABI
#if CASE_REPORT_GLIBCXX_USE_CXX11_ABI
#error                                                                                             \
    "case_report's library was built with libstdc++'s new std::string ABI, but this file is compiled with the old one (_GLIBCXX_USE_CXX11_ABI=0), so getLower would not link: build with _GLIBCXX_USE_CXX11_ABI=1, or rebuild the library with _GLIBCXX_USE_CXX11_ABI=0"
#else
#error                                                                                             \
    "case_report's library was built with libstdc++'s old std::string ABI (_GLIBCXX_USE_CXX11_ABI=0), but this file is compiled with the new one, so getLower would not link: build with _GLIBCXX_USE_CXX11_ABI=0, or rebuild the library with _GLIBCXX_USE_CXX11_ABI=1"
#endif
#endif

// Returns a copy of str in which the 26 ASCII capitals A-Z are lowered. Locale-independent: every
// other byte (NUL, UTF-8, 128-255) is returned unchanged, whatever the length; str is never
// modified. Throws std::bad_alloc where the copy cannot be allocated, str then as it was. A global
// name, in no namespace.
std::string getLower(const std::string& str);

#endif
