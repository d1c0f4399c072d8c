// What the machine that runs the tests has, found without starting a process: programs found
// through PATH, the loader that an executable names, and temporary files. runner.h, which builds
// on these, includes this; what the machine allows is probes.h's.

#ifndef CASE_REPORT_MACHINE_H
#define CASE_REPORT_MACHINE_H

#include <string>

namespace case_report_test {

// The path of the first regular file named `name` that this process may execute in PATH's
// folders, in their order (/usr/bin:/bin where PATH is unset; each empty entry, a leading or
// trailing one and an empty PATH included, is the current folder, giving "./name", as the shell's
// search takes it), or empty if there is none.
std::string findInPath(const std::string& name);

// The path of the ELF interpreter (the dynamic loader) that the executable at `path` names in its
// PT_INTERP entry. Empty where it names none, as a statically linked program does not, and also
// where the file cannot be read, is not an ELF file, is not 64-bit ELF or ends within its headers
// or its loader's path: whyNoPreload tells these apart.
std::string elfInterpreter(const std::string& path);

// Makes a new empty file of a unique name in the test's temporary folder, with O_EXCL, so that no
// other run or user can have it, and sets `path` to its name. Returns a descriptor open for
// reading and writing, close-on-exec, or -1 with errno set if the file cannot be made.
int makeUniqueFile(std::string& path);

// Why makeUniqueFile failed with errno `error`, naming the folder: "cannot make a file in DIR: "
// and the error's words.
std::string whyNoUniqueFile(int error);

// A file of a unique name in the test's temporary folder, made empty by the constructor and
// removed when this goes, or before the test program ends where SIGINT, SIGTERM or SIGHUP stops it
// (stopped.h says how, and when a file is left). The constructor throws std::runtime_error, naming
// the folder, if it cannot be made.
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
