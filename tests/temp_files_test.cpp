// The tests of the temporary files and folders (temp_files.h), TempFile's and PrivateLocale's, and
// of those that run() makes for a launch's files: where they are made, whose they are, that a
// folder that cannot take them is named, and that none is left behind.

#include "temp_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "private_locale.h"
#include "probes.h"
#include "runner.h"
#include "runner_test_support.h"
#include "test_support.h"

namespace {

using namespace case_report_test;
using namespace case_report_test::runner_tests;

// A folder that cannot be used for the run's files is named in the failure.
TEST(Runner, NamesATemporaryFolderItCannotUse)
{
    const std::string folder = "/nonexistent/case-report-" + std::to_string(getpid()) + "/";
    const ScopedEnv tmpdir("TMPDIR", folder);
    const ScopedEnv testTmpdir("TEST_TMPDIR", folder);
    Launch launch = shell("true");
    launch.out = Stdout::File;
    EXPECT_EQ(run(launch).runnerFailure,
              "cannot make a file in " + folder + ": No such file or directory");
    try {
        const TempFile file;
        ADD_FAILURE() << "a file was made in " << folder;
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot make a file in " + folder + ": No such file or directory");
    }
}

// TempFile's files and PrivateLocale's folders get names of their own in the test's temporary
// folder, are the test user's with no access for others, and are gone once their owner is.
TEST(Runner, TemporaryFilesAndFoldersAreUniqueAndRemoved)
{
    std::vector<std::string> paths;
    {
        const TempFile first;
        const TempFile second;
        // A locale source that does not exist: the folder is made, and nothing is started (with
        // I18NPATH set, localedef would be left to look for the source).
        const ScopedEnv i18nPath("I18NPATH", std::nullopt);
        const PrivateLocale firstLocale("xx_NONE", "NONE", "xx_NONE");
        const PrivateLocale secondLocale("xx_NONE", "NONE", "xx_NONE");
        paths = {first.path(), second.path(), firstLocale.locpath(), secondLocale.locpath()};
        EXPECT_NE(paths[0], paths[1]);
        EXPECT_NE(paths[2], paths[3]);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const std::string& path = paths[i];
            EXPECT_EQ(path.rfind(testing::TempDir() + "case-report-", 0), 0u) << path;
            struct stat st {};
            ASSERT_EQ(lstat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
            EXPECT_EQ(st.st_uid, geteuid()) << path;
            EXPECT_EQ(st.st_mode & (S_IFMT | 07777), i < 2 ? S_IFREG | 0600u : S_IFDIR | 0700u)
                << path;
        }
    }
    for (const std::string& path : paths) {
        struct stat st {};
        EXPECT_NE(lstat(path.c_str(), &st), 0) << path << " is left behind";
    }
}

// No run leaves a file of its own in the temporary folder, whatever files it hands over, nor a run
// whose exec fails after they are made.
TEST(Runner, LeavesNoFileInTheTemporaryFolder)
{
    const std::string folder = makeUniqueFolder();
    ASSERT_FALSE(folder.empty()) << whyNoUniqueFolder(errno);
    Launch missing = withStreams(shell("true"), Stdin::File, Stdout::File);
    missing.exe = "/nonexistent/program";
    const std::string exited = "it exited with status 0";
    // Where no filter can be installed, the run with a failing close fails at the filter, also
    // after its files are made.
    const std::string filtered =
        whyNoSeccomp().empty() ? exited : "it could not be started: seccomp: ";
    const struct {
        Launch launch;
        std::string ended;  // how howItEnded's words start
    } runs[] = {
        {withStreams(shell("cat"), Stdin::File, Stdout::File), exited},
        {withStreams(shell("true"), Stdin::DevNull, Stdout::FileHoldingData), exited},
        {withStreams(shell("true"), Stdin::DevNull, Stdout::AppendedFile), exited},
        {withStreams(shell("true"), Stdin::DevNull, Stdout::FileFailingClose), filtered},
        {missing, "it could not be started: execve /nonexistent/program: "},
    };
    {
        const ScopedEnv tmpdir("TMPDIR", folder);
        const ScopedEnv testTmpdir("TEST_TMPDIR", folder);
        for (const auto& r : runs) {
            const std::string ended = howItEnded(run(r.launch));
            EXPECT_EQ(ended.rfind(r.ended, 0), 0u) << ended;
        }
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        left.push_back(entry.path().filename());
    }
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    EXPECT_EQ(left, std::vector<std::string>{}) << "left in " << folder;
}

}  // namespace
