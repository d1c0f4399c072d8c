// The end-to-end tests on CPUs that qemu-x86_64 emulates: the program and getLower's unit tests
// (lower_test) on a baseline x86-64 CPU, a control for each feature beyond it that runs one of
// its instructions (cpu_fixture) there and on qemu's fullest CPU, and lower_test on each emulated
// CPU through the build of getLower chosen for it. They are part of report_test, and their names
// hold Report, as every end-to-end test's does. The build leaves them out where the emulator
// cannot run its sanitizers' run times (tests/CMakeLists.txt says which), and otherwise gives
// them LOWER_TEST, CPU_FIXTURE and CASE_REPORT_CLONES_BUILT.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "report_test_support.h"
#include "runner.h"
#include "test_support.h"

namespace {

using namespace case_report_test;
using namespace case_report_test::report_tests;
using case_report_test::operator<<;

// The CPU features that baseline x86-64 lacks and qemu's qemu64 model has, or a later qemu64 might,
// as qemu's -cpu option names them: qemu64 has SSE3 (pni), CMPXCHG16B and LAHF/SAHF in 64-bit
// mode; the others are the rest of what the levels x86-64-v2 and -v3 add.
const char* const turnedOff[] = {"pni",     "ssse3", "sse4.1", "sse4.2", "popcnt", "cx16",
                                 "lahf-lm", "avx",   "avx2",   "bmi1",   "bmi2",   "f16c",
                                 "fma",     "abm",   "movbe",  "xsave"};

// Baseline x86-64, as qemu-x86_64 emulates it: its qemu64 model with each of turnedOff turned off.
std::string baselineCpu()
{
    std::string cpu = "qemu64";
    for (const char* feature : turnedOff) {
        cpu += std::string(",") + feature + "=off";
    }
    return cpu;
}

// One instruction of each feature that x86-64-v2 and -v3 add, listed apart from turnedOff, so that
// a feature missing there still has its control below, which then fails. AVX-512, which -v4 adds,
// has none: qemu-x86_64 emulates none of it, so that it is killed on every model, max too.
struct Instruction {
    const char* name;      // the feature's
    const char* mnemonic;  // as cpu_fixture takes it
};

const Instruction beyondTheBaseline[] = {
    {"Sse3", "movddup"},    {"Ssse3", "pshufb"},  {"Sse4_1", "ptest"},
    {"Sse4_2", "pcmpgtq"},  {"Popcnt", "popcnt"}, {"Cmpxchg16b", "cmpxchg16b"},
    {"LahfSahf", "lahf"},   {"Avx", "vpxor"},     {"Avx2", "vpaddd"},
    {"Bmi1", "andn"},       {"Bmi2", "shlx"},     {"F16c", "vcvtph2ps"},
    {"Fma", "vfmadd132ps"}, {"Lzcnt", "lzcnt"},   {"Movbe", "movbe"},
    {"Xsave", "xgetbv"},
};

const char* const noQemu = "qemu-x86_64 is not in PATH (Debian: apt-get install qemu-user)";

// The launch, started by qemu-x86_64 (at `qemu`) on the CPU that it emulates as `cpu`.
Launch onCpu(Launch launch, const std::string& qemu, const std::string& cpu)
{
    launch.wrapper = {qemu, "-cpu", cpu};
    return launch;
}

// The program and getLower's unit tests run on the baseline CPU: an instruction beyond the
// baseline ends them with SIGILL there, as the controls below show for each feature that
// x86-64-v2 and -v3 add (but LZCNT, which runs there as BSR, giving another answer).
TEST(ReportOnABaselineCpu, RunsTheProgramAndGetLowersTests)
{
    const std::string qemu = findInPath("qemu-x86_64");
    if (qemu.empty()) {
        GTEST_SKIP() << noQemu;
    }
    if (const std::string why = whyUnreadable("qemu-x86_64 cannot load it"); !why.empty()) {
        GTEST_SKIP() << why;
    }
    Launch launch = onCpu(ofProgram(), qemu, baselineCpu());
    const Outcome o = run(launch);
    ASSERT_NO_FATAL_FAILURE(expectEnd(o, exited(0), ""));
    EXPECT_EQ(o.out, report);

    launch.exe = LOWER_TEST;
    launch.limit = testTimeout;
    const Outcome unit = run(launch);
    SCOPED_TRACE("getLower's tests wrote:\n" + quotedTestOutput(unit.out));
    expectEnd(unit, exited(0), "");
    if (const std::string skipped = skippedTestsIn(unit.out); !skipped.empty()) {
        std::printf("Of getLower's tests, these skipped under qemu on the baseline CPU: %s\n",
                    skipped.c_str());
    }
}

class ReportOnABaselineCpuControl : public testing::TestWithParam<Instruction> {};

// The instruction, which cpu_fixture runs, started as the program is above, is killed by SIGILL on
// the baseline CPU, and runs on qemu's fullest one (max).
TEST_P(ReportOnABaselineCpuControl, KillsAnInstructionBeyondIt)
{
    const std::string qemu = findInPath("qemu-x86_64");
    if (qemu.empty()) {
        GTEST_SKIP() << noQemu;
    }
    Launch fixture;
    fixture.exe = CPU_FIXTURE;
    fixture.args = {GetParam().mnemonic};
    const Outcome withIt = run(onCpu(fixture, qemu, "max"));
    ASSERT_NO_FATAL_FAILURE(expectEnd(withIt, exited(0), ""));
    const Outcome without = run(onCpu(fixture, qemu, baselineCpu()));
    ASSERT_EQ(without.runnerFailure, "");
    EXPECT_TRUE(without.ending == Ending::Signalled && without.value == SIGILL)
        << howItEnded(without) << "; standard error: " << without.err;
}

INSTANTIATE_TEST_SUITE_P(Features, ReportOnABaselineCpuControl,
                         testing::ValuesIn(beyondTheBaseline), rowName<Instruction>);

// A CPU that qemu-x86_64 emulates, and the build of getLower that the library's loader must choose
// on it, by lower_test's name for it.
struct EmulatedCpu {
    const char* name;
    std::string (*cpu)();
    const char* build;
};

// qemu's fullest model with AVX-512 turned off: AVX2, and none of the x86-64-v4 level's additions.
std::string avx2Cpu()
{
    return "max,avx512f=off,avx512bw=off,avx512cd=off,avx512dq=off,avx512vl=off";
}

const EmulatedCpu emulatedCpus[] = {{"Baseline", baselineCpu, "baseline"},
                                    {"Avx2", avx2Cpu, "avx2"}};

class ReportOnAnEmulatedCpu : public testing::TestWithParam<EmulatedCpu> {};

// getLower's unit tests, the every-byte test among them, pass on the CPU through the build of
// getLower chosen for it, which lower_test names: the row's own where the library has that build
// (CASE_REPORT_CLONES_BUILT lists them), or else the baseline.
TEST_P(ReportOnAnEmulatedCpu, GetLowersTestsPassThroughTheBuildForIt)
{
    const std::string qemu = findInPath("qemu-x86_64");
    if (qemu.empty()) {
        GTEST_SKIP() << noQemu;
    }
    Launch launch = onCpu(ofProgram(), qemu, GetParam().cpu());
    launch.exe = LOWER_TEST;
    launch.limit = testTimeout;
    const Outcome unit = run(launch);
    SCOPED_TRACE("getLower's tests wrote:\n" + quotedTestOutput(unit.out));
    ASSERT_NO_FATAL_FAILURE(expectEnd(unit, exited(0), ""));
    const std::string built = "," CASE_REPORT_CLONES_BUILT ",";
    const std::string build = GetParam().build;
    const bool has = build == "baseline" || built.find("," + build + ",") != std::string::npos;
    const std::string line = "getLower's build on this CPU: " + (has ? build : "baseline") + " (";
    EXPECT_NE(unit.out.find(line), std::string::npos) << "no line that starts: " << line;
}

INSTANTIATE_TEST_SUITE_P(Cpus, ReportOnAnEmulatedCpu, testing::ValuesIn(emulatedCpus),
                         rowName<EmulatedCpu>);

}  // namespace
