// The tests of the probes (probes.h): each says that something can be used exactly where a
// direct attempt at it works, and names the cause where nothing can work. The direct attempts
// start a shell, the fixture of runner_fixture.cpp (dynamically linked and static) and files of
// their own (a script and bare ELF headers), with the preload library of getenv_spy.

#include "probes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <elf.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "runner.h"
#include "runner_test_support.h"
#include "test_support.h"

namespace {

using namespace case_report_test;
using namespace case_report_test::runner_tests;
using case_report_test::operator<<;

// What a probe says, and whether a direct attempt at what it probes worked.
struct ProbeFinding {
    std::string why;
    bool worked;
};

ProbeFinding straceFinding()
{
    const TempFile trace;
    const Outcome o = run(traced(shell("exit 0"), trace.path(), "exit_group"));
    return {whyNoStrace(), o.ending == Ending::Exited && o.value == 0 &&
                               trace.contents().rfind("exit_group(0)", 0) == 0};
}

ProbeFinding seccompFinding()
{
    Launch launch = ofFixture({"calls"});
    launch.refused = {{SYS_close_range, EXDEV}};
    const Outcome o = run(launch);
    return {whyNoSeccomp(), o.err.find("close_range: EXDEV\n") != std::string::npos};
}

ProbeFinding terminalFinding()
{
    const Outcome o =
        run(withStreams(shell("test -t 0 && test -t 1"), Stdin::Terminal, Stdout::Terminal));
    return {whyNoTerminal(), o.ending == Ending::Exited && o.value == 0};
}

ProbeFinding preloadFinding(const std::string& exe, const std::string& library)
{
    Launch launch = ofFixture({"loaded", library});
    launch.exe = exe;
    launch.env = {"LD_PRELOAD=" + library};
    return {whyNoPreload(exe, library), run(launch).err == "loaded\n"};
}

// The preload library copied into a folder whose name holds a space, removed afterwards.
ProbeFinding preloadThroughASpaceFinding()
{
    const std::string dir = makeUniqueFolder("case report ");
    if (dir.empty()) {
        return {whyNoUniqueFolder(errno), false};
    }
    const std::string library = dir + "/libspy.so";
    std::error_code error;
    std::filesystem::copy_file(GETENV_SPY, library, error);
    const ProbeFinding finding =
        error ? ProbeFinding{"cannot copy the library: " + error.message(), false}
              : preloadFinding(RUNNER_FIXTURE, library);
    std::filesystem::remove_all(dir, error);
    return finding;
}

// The preload tried into a file of its own holding `text`, executable, removed afterwards.
ProbeFinding preloadIntoAFileHolding(const std::string& text)
{
    const TempFile file;
    std::ofstream(file.path(), std::ios::binary) << text;
    if (chmod(file.path().c_str(), 0700) != 0) {
        return {"cannot make " + file.path() + " executable: " + std::strerror(errno), false};
    }
    return preloadFinding(file.path(), GETENV_SPY);
}

// A 64-bit ELF header and one PT_INTERP entry, whose loader's path runs past the file's end.
std::string elfWithItsLoaderCutShort()
{
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_phoff = sizeof header;
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 1;
    Elf64_Phdr interp{};
    interp.p_type = PT_INTERP;
    interp.p_offset = sizeof header + sizeof interp;
    interp.p_filesz = 28;
    std::string text(reinterpret_cast<const char*>(&header), sizeof header);
    text.append(reinterpret_cast<const char*>(&interp), sizeof interp);
    return text + "/lib64/ld";
}

// The preload tried into a path that names nothing.
ProbeFinding preloadIntoNothingFinding()
{
    const TempFile file;
    return preloadFinding(file.path() + ".missing", GETENV_SPY);
}

struct ProbeCase {
    const char* name;
    ProbeFinding (*find)();
    const char* cause;  // what the probe must name, where nothing can work; else null
};

class RunnerProbes : public testing::TestWithParam<ProbeCase> {};

// Each probe says "can" (nothing) exactly where a direct attempt works, and otherwise says why;
// where nothing can work, it names the row's cause. In a build that links its programs statically
// (CMAKE_EXE_LINKER_FLAGS=-static), runner_fixture is static too, which the preload probe names
// first, so that a row that tries another cause on it cannot show that cause.
TEST_P(RunnerProbes, AgreeWithADirectAttempt)
{
    const ProbeFinding finding = GetParam().find();
    EXPECT_EQ(finding.why.empty(), finding.worked) << "the probe says: " << finding.why;
    const std::string staticProgram = "is not dynamically linked";
    if (GetParam().cause != nullptr && finding.why.find(staticProgram) != std::string::npos &&
        std::string(GetParam().cause).find(staticProgram) == std::string::npos) {
        GTEST_SKIP() << "this build links runner_fixture statically, so that the probe says \""
                     << finding.why << "\" before the row's cause, \"" << GetParam().cause << "\"";
    }
    if (GetParam().cause != nullptr) {
        EXPECT_FALSE(finding.worked);
        EXPECT_NE(finding.why.find(GetParam().cause), std::string::npos) << finding.why;
    }
}

const ProbeCase probeCases[] = {
    {"Strace", straceFinding, nullptr},
    {"Seccomp", seccompFinding, nullptr},
    {"Terminal", terminalFinding, nullptr},
    {"PreloadIntoADynamicProgram", [] { return preloadFinding(RUNNER_FIXTURE, GETENV_SPY); },
     nullptr},
    {"PreloadIntoAStaticProgram", [] { return preloadFinding(RUNNER_FIXTURE_STATIC, GETENV_SPY); },
     "is not dynamically linked, so LD_PRELOAD cannot reach it"},
    {"PreloadThroughAPathWithASpace", preloadThroughASpaceFinding,
     "a space or a colon in a path separates LD_PRELOAD's entries"},
    {"PreloadIntoAScript", [] { return preloadIntoAFileHolding("#!/bin/sh\n"); },
     "is not an ELF file (a script?)"},
    // A whole header's length, so that only its class can tell.
    {"PreloadIntoA32BitElfFile",
     [] { return preloadIntoAFileHolding("\177ELF\001" + std::string(59, '\0')); },
     "is not a 64-bit ELF program"},
    {"PreloadIntoAnElfFileCutShort", [] { return preloadIntoAFileHolding("\177ELF\002"); },
     "ends within its ELF headers or its loader's path"},
    {"PreloadIntoAnElfFileWhoseLoaderIsCutShort",
     [] { return preloadIntoAFileHolding(elfWithItsLoaderCutShort()); },
     "ends within its ELF headers or its loader's path"},
    {"PreloadIntoNothing", preloadIntoNothingFinding, "cannot be read: No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(Runner, RunnerProbes, testing::ValuesIn(probeCases), rowName<ProbeCase>);

}  // namespace
