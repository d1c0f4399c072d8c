// Configure's check of getLower's clones: main.cpp, compiled as the library is, called from this
// other file. It exits 0 if every byte value came back as the rule says, and a failed allocation
// in getLower reached this caller as std::bad_alloc: GCC 12 with link-time optimisation takes a
// function with clones not to throw, so that the exception ends the program instead.

#include "lower.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

namespace {

bool failNextAllocation = false;

}  // namespace

void* operator new(std::size_t size)
{
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* const block = std::malloc(size == 0 ? 1 : size)) {
        return block;
    }
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

int main()
{
    std::string text(512, '\0');
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(i);
    }
    const std::string lowered = getLower(text);
    if (lowered.size() != text.size()) {
        return 1;
    }
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (lowered[i] != static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b)) {
            return 1;
        }
    }
    failNextAllocation = true;
    try {
        static_cast<void>(getLower(text));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}
