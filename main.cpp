// case-report: prints a fixed sample text and its ASCII lower-case form, one labelled line each.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <string>

// On x86-64 Linux the lowering loop is built twice, for AVX2 and for baseline SSE2, and the
// dynamic loader binds the one that fits the CPU; the binary itself needs no more than x86-64.
#if defined(__x86_64__) && defined(__gnu_linux__)
#define CASE_REPORT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CASE_REPORT_VECTOR_CLONES
#endif

// Lowers the ASCII capitals A-Z among the n bytes at p, in place; every other byte is left as it
// is. The loop is written for the vectoriser: it walks a plain pointer with a counter of the full
// size type, so every length is covered, and it selects instead of branching, so a whole vector of
// bytes is converted per step.
CASE_REPORT_VECTOR_CLONES static void lowerAscii(char* p, std::size_t n)
{
    for (std::size_t x = 0; x < n; ++x) {
        const auto c = static_cast<unsigned char>(p[x]);
        p[x] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    }
}

// Returns a copy of str in which the 26 ASCII capitals are lowered. Locale-independent: every other
// byte (NUL, UTF-8, 128-255) is returned unchanged, whatever the length; str is never modified.
std::string getLower(const std::string& str)
{
    std::string tmp = str;
    lowerAscii(tmp.data(), tmp.size());
    return tmp;
}

#ifndef CASE_REPORT_NO_MAIN
// Writes the report and exits 0; if any of it could not be written, says why on standard error
// and exits 1.
int main()
{
    const std::string str = "A, b, C, d, E";

    errno = 0;
    std::cout << "Mixed Case: " << str << std::endl;
    std::cout << "Lower Case: " << getLower(str) << std::endl;

    if (!std::cout) {
        const int err = errno;
        std::cerr << "case-report: write error";
        if (err != 0) {
            std::cerr << ": " << std::strerror(err);
        }
        std::cerr << '\n';
        return 1;
    }
    return 0;
}
#endif
