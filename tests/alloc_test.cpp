// Counts the heap allocations that getLower makes, and makes one fail on request, by replacing the
// global operator new and delete.

#include "case_report/lower.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "report.h"

namespace {
std::size_t allocations = 0;
// Set to make the next allocation throw std::bad_alloc; that allocation clears it.
bool failNextAllocation = false;
}  // namespace

void* operator new(std::size_t size)
{
    ++allocations;
    if (failNextAllocation) {
        failNextAllocation = false;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

// Heap allocations made while getLower converts text and its result lives.
std::size_t allocationsOfOneCall(const std::string& text)
{
    const std::size_t before = allocations;
    {
        const std::string result = getLower(text);
        EXPECT_EQ(result.size(), text.size());
    }
    return allocations - before;
}

TEST(GetLowerAllocations, NoneForATextThatFitsTheShortBuffer)
{
    const std::string shortest;
    const std::string sample(case_report_test::reportText(0));
    const std::string longestShort(std::string().capacity(), 'Q');

    EXPECT_EQ(allocationsOfOneCall(shortest), 0U);
    EXPECT_EQ(allocationsOfOneCall(sample), 0U);
    EXPECT_EQ(allocationsOfOneCall(longestShort), 0U);
}

// One allocation, for the result; none for the argument, which is passed by reference.
TEST(GetLowerAllocations, ExactlyOneForALongerText)
{
    for (const std::size_t size :
         {std::string().capacity() + 1, std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(allocationsOfOneCall(std::string(size, 'Q')), 1U);
    }
}

// When the result's one allocation fails, std::bad_alloc reaches the caller, in place of a wrong
// result such as an empty text, and the caller's text is as it was.
TEST(GetLowerAllocations, AFailedCopyThrowsBadAllocAndLeavesTheTextAsItWas)
{
    const std::string text(4096, 'Q');
    const std::string before = text;
    bool threw = false;
    failNextAllocation = true;
    try {
        static_cast<void>(getLower(text));
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    failNextAllocation = false;

    EXPECT_TRUE(threw);
    EXPECT_EQ(text, before);
}

}  // namespace
