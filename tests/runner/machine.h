// What the machine that runs the tests has, found without starting a process: programs found
// through PATH, and the loader that an executable names. runner.h, which builds on these,
// includes this; what the machine allows is probes.h's, and temporary files are temp_files.h's.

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

}  // namespace case_report_test

#endif
