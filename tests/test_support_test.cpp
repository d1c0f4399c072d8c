// The tests of test_support.h, which the test programs share: here, the quoting of another test
// program's output.

#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace case_report_test;

// Quoted output holds no skip marker, however many it held and wherever, and is otherwise as it
// was. A failure prints where a marker is left, never the text, which ctest would take for a skip.
TEST(TestSupport, QuotedTestOutputDefusesEverySkipMarker)
{
    const std::string marker = "[  SKIPPED ]";
    const std::string quoted =
        quotedTestOutput(marker + " A.B\n" + marker + marker + " C.D\nend " + marker);
    EXPECT_EQ(quoted.find(marker), std::string::npos) << "a marker is left there";
    EXPECT_TRUE(quoted == "[  skipped ] A.B\n[  skipped ][  skipped ] C.D\nend [  skipped ]");
}

}  // namespace
