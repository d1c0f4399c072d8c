// Every temporary file and folder that the tests and the runner make, in the test's temporary
// folder (testing::TempDir(), which TEST_TMPDIR or TMPDIR sets), each of a unique name that
// starts with "case-report-" unless a stem is given, made with O_EXCL or by mkdtemp, so that no
// other run or user can have it, and the user's alone (0600 for a file, 0700 for a folder).

#ifndef CASE_REPORT_TEMP_FILES_H
#define CASE_REPORT_TEMP_FILES_H

#include <string>

namespace case_report_test {

// Makes a new empty file and sets `path` to its name. Returns a descriptor open for reading and
// writing, close-on-exec, or -1 with errno set if the file cannot be made.
int makeUniqueFile(std::string& path);

// Makes a new empty file, readable and writable and close-on-exec, and removes its name at once,
// so that nothing is left of it however the test ends: the descriptor is all there is. Returns -1
// with errno set if it cannot be made.
int makeAnonymousFile();

// Makes a new folder whose name starts with `stem`, and returns its path, or empty with errno set
// if it cannot be made. Its owner removes it.
std::string makeUniqueFolder(const std::string& stem = "case-report-");

// Why makeUniqueFile or makeAnonymousFile, or makeUniqueFolder, failed with errno `error`, naming
// the temporary folder: "cannot make a file in DIR: " (or "a folder") and the error's words.
std::string whyNoUniqueFile(int error);
std::string whyNoUniqueFolder(int error);

// A file made empty by the constructor and removed when this goes, or before the test program ends
// where SIGINT, SIGTERM or SIGHUP stops it (stopped.h says how, and when a file is left). The
// constructor throws std::runtime_error, naming the folder, if it cannot be made.
class TempFile {
public:
    TempFile();
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    std::string contents() const;  // all that the file holds now; empty if it cannot be read

private:
    std::string path_;
    int slot_ = -1;  // its record for a stop (stopped.h)
};

}  // namespace case_report_test

#endif
