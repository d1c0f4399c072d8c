// What the machine that runs the tests has and allows: programs found through PATH, the loader
// that an executable names, whether strace, seccomp filters, a pseudo-terminal and LD_PRELOAD can
// be used here, and temporary files. runner.h includes this; the tables include runner.h alone.
// The probes start their attempts through run() of runner.h, which finds a wrapper through
// findInPath, so the two go together in one library.

#ifndef CASE_REPORT_MACHINE_H
#define CASE_REPORT_MACHINE_H

#include <string>

namespace case_report_test {

// The full path of the executable that `name` names in PATH, or empty if there is none.
std::string findInPath(const std::string& name);

// The path of the ELF interpreter (the dynamic loader) that the executable at `path` names, or
// empty if it names none, as a statically linked program does not, or is no 64-bit ELF file that
// can be read.
std::string elfInterpreter(const std::string& path);

// Why each thing cannot be used on this machine, in words that name the real cause, or empty if it
// can: strace (missing, or refused ptrace); seccomp filters; a pseudo-terminal; LD_PRELOAD of
// `library` into `exe` (static, or a path that holds a space or colon).
const std::string& whyNoStrace();
const std::string& whyNoSeccomp();
std::string whyNoTerminal();
std::string whyNoPreload(const std::string& exe, const std::string& library);

// Makes a new empty file of a unique name in the test's temporary folder, with O_EXCL, so that no
// other run or user can have it, and sets `path` to its name. Returns a descriptor open for
// reading and writing, close-on-exec, or -1 with errno set if the file cannot be made.
int makeUniqueFile(std::string& path);

// A file of a unique name in the test's temporary folder, removed when this goes. The
// constructor throws std::runtime_error, naming the folder, if it cannot be made.
class TempFile {
public:
    TempFile();
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::string& path() const { return path_; }
    std::string contents() const;

private:
    std::string path_;
};

}  // namespace case_report_test

#endif
