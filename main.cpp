// case-report: prints a fixed sample text and its ASCII lower-case form, one labelled line each.

#include "lower.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include <unistd.h>

// In the library, CASE_REPORT_TARGET_CLONES lists the targets that getLower is compiled for besides
// baseline x86-64, the first that the CPU has being chosen once, as the library loads; CMake sets
// it only where clones so built work for callers in other files (cmake/clones.cmake). The program,
// which lowers its short sample, builds the baseline loop alone, and starts with no CPU probe of
// its own.
#ifdef CASE_REPORT_TARGET_CLONES
#define CASE_REPORT_CLONED __attribute__((target_clones(CASE_REPORT_TARGET_CLONES)))
#else
#define CASE_REPORT_CLONED
#endif

// One copy, then one pass over it in place that stores every byte, changed or not, so that the
// optimiser can make the loop branch-free and vectorise it. It goes through a raw pointer and a
// length read once, so that no store can be taken to change the string's own size, and the simd
// hint has GCC vectorise it at -O2 too, where it would otherwise stay scalar: CMake compiles this
// file with -fopenmp-simd wherever it compiles it, which honours the hint with no OpenMP run time.
CASE_REPORT_CLONED std::string getLower(const std::string& str)
{
    std::string tmp = str;
    char* const p = tmp.data();
    const std::string::size_type n = tmp.size();
#pragma omp simd
    for (std::string::size_type x = 0; x < n; ++x) {
        const auto c = static_cast<unsigned char>(p[x]);
        p[x] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
    return tmp;
}

#ifndef CASE_REPORT_NO_MAIN
// Writes the report and exits 0. If any of it could not be written, or standard output did not
// close cleanly (some file systems report a lost write only then), says why in one line on
// standard error and exits 1; but a write into a pipe without a reader, or past the file-size
// limit, raises SIGPIPE or SIGXFSZ, which at its default ends the program first, saying nothing.
int main()
{
    const std::string str = "A, b, C, d, E";

    std::cout << "Mixed Case: " << str << std::endl;
    std::cout << "Lower Case: " << getLower(str) << std::endl;

    // The flush leaves nothing for the exit-time flush to write into a closed descriptor, whatever
    // ends the lines. A failed write leaves the stream bad, and a bad stream makes no further
    // call, so errno still holds the failing write's reason; close reports its own.
    bool written = static_cast<bool>(std::cout.flush());
    int err = errno;
    if (written && close(STDOUT_FILENO) != 0) {
        written = false;
        err = errno;
    }
    if (!written) {
        std::string line = "case-report: write error";
        if (err != 0) {
            line += ": ";
            line += std::strerror(err);
        }
        line += '\n';
        std::cerr << line;
        return 1;
    }
    return 0;
}
#endif
