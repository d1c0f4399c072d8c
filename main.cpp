// case-report: prints a fixed sample text and its ASCII lower-case form, one labelled line each.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>

// On x86-64 Linux the conversion is built twice, for AVX2 and for baseline SSE2, and the dynamic
// loader binds the one that fits the CPU; the binary itself needs no more than x86-64. Defining
// CASE_REPORT_BASELINE_ONLY builds the baseline alone, so that tests can reach it on any CPU.
#if defined(__x86_64__) && defined(__gnu_linux__) && !defined(CASE_REPORT_BASELINE_ONLY)
#define CASE_REPORT_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CASE_REPORT_VECTOR_CLONES
#endif

namespace {

// Walks a text and yields each of its bytes with the ASCII capitals A-Z lowered; every other byte
// is yielded as it is. It is a forward iterator, so that a string built from two of them measures
// the text before it allocates; like any iterator that computes what it yields, it hands out
// values, not references.
class LoweringIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    LoweringIterator() = default;
    explicit LoweringIterator(const char* p) : p_(p) {}

    // Branch-free, so that a loop over it becomes vector code: c - 'A', taken as an unsigned byte,
    // is below 26 exactly for the capitals.
    char operator*() const
    {
        const auto c = static_cast<unsigned char>(*p_);
        return static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 'a' - 'A' : 0));
    }
    LoweringIterator& operator++()
    {
        ++p_;
        return *this;
    }
    LoweringIterator operator++(int)
    {
        const LoweringIterator old = *this;
        ++p_;
        return old;
    }
    bool operator==(const LoweringIterator& other) const { return p_ == other.p_; }
    bool operator!=(const LoweringIterator& other) const { return p_ != other.p_; }

private:
    const char* p_ = nullptr;
};

}  // namespace

// The copy and the conversion are one pass: the result is built straight from a lowering view of
// str, so each byte is read once and written once, the same memory traffic as a plain copy, in
// one allocation sized up front. Kept apart from getLower because Clang 14 lets a function with
// target clones be called from its own source file only.
CASE_REPORT_VECTOR_CLONES static std::string lowerCopy(const std::string& str)
{
    std::string tmp(LoweringIterator(str.data()), LoweringIterator(str.data() + str.size()));
    return tmp;
}

// Returns a copy of str in which the 26 ASCII capitals are lowered. Locale-independent: every other
// byte (NUL, UTF-8, 128-255) is returned unchanged, whatever the length; str is never modified.
std::string getLower(const std::string& str)
{
    return lowerCopy(str);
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
