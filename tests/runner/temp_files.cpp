// The temporary files and folders of temp_files.h.

#include "temp_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "stopped.h"

namespace case_report_test {

int makeUniqueFile(std::string& path)
{
    // mkostemp overwrites the six trailing X's in place, so on success the caller's string holds
    // the real name.
    path = testing::TempDir() + "case-report-XXXXXX";
    return mkostemp(path.data(), O_CLOEXEC);
}

int makeAnonymousFile()
{
    // No record is made here: holding stops until the unlink is done keeps one taken by this
    // thread from leaving the name behind.
    const StopsHeld held;
    std::string path;
    const int fd = makeUniqueFile(path);
    if (fd >= 0) {
        unlink(path.c_str());
    }
    return fd;
}

std::string makeUniqueFolder(const std::string& stem)
{
    std::string path = testing::TempDir() + stem + "XXXXXX";
    return mkdtemp(path.data()) != nullptr ? path : std::string();
}

std::string whyNoUniqueFile(int error)
{
    return "cannot make a file in " + testing::TempDir() + ": " + std::strerror(error);
}

std::string whyNoUniqueFolder(int error)
{
    return "cannot make a folder in " + testing::TempDir() + ": " + std::strerror(error);
}

TempFile::TempFile()
{
    const StopsHeld held;
    // If this fails, the throw leaves no object, so the destructor never runs and there is no
    // record to end.
    const int fd = makeUniqueFile(path_);
    if (fd < 0) {
        throw std::runtime_error(whyNoUniqueFile(errno));
    }
    close(fd);
    slot_ = recordFile(path_);
}

TempFile::~TempFile()
{
    const StopsHeld held;
    // The record outlasts the name, so a stop that another thread takes between these two calls
    // still has the path to remove.
    unlink(path_.c_str());
    forgetFile(slot_);
}

std::string TempFile::contents() const
{
    std::ifstream file(path_, std::ios::binary);
    std::ostringstream text;
    // An empty or unopened file inserts nothing and sets only the stream's failbit, so the result
    // is an empty string.
    text << file.rdbuf();
    return text.str();
}

}  // namespace case_report_test
