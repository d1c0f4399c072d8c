// The probes: why each thing that a test needs cannot be used on this machine, in words that name
// the real cause, or empty if it can, so that a test skips saying why. Those that look at the
// machine alone are made in machine.cpp, beside the ELF reader; those that start a process, each
// a run of true through run() of runner.h, in probes.cpp, and each of these is probed at its
// first call, and the answer kept for the others.

#ifndef CASE_REPORT_PROBES_H
#define CASE_REPORT_PROBES_H

#include <string>

#include "runner.h"

namespace case_report_test {

// A pseudo-terminal: openpty fails, as errno tells.
std::string whyNoTerminal();
// `launch`, for want of a pseudo-terminal, as whyNoTerminal() says; empty if it hands over none
// (Stdin::Terminal, Stdout::Terminal) or one can be had.
std::string whyNoTerminalFor(const Launch& launch);
// LD_PRELOAD of `library` into `exe`: exe cannot be read (as errno tells), is not an ELF file, is
// not 64-bit ELF, ends within its headers or its loader's path, or names no loader (is statically
// linked); or library's path holds a space or a colon. It reads exe's headers and starts nothing.
// Neither the ELF machine nor its byte order is looked at: a little-endian 64-bit ELF file for
// another machine, naming a loader, is taken as one that can be preloaded into, and a big-endian
// one is misread.
std::string whyNoPreload(const std::string& exe, const std::string& library);

// strace: it is not in PATH, or a run of true through it fails (ptrace refused, say).
const std::string& whyNoStrace();
// A seccomp filter: a run of true under one that refuses a call that true never makes fails.
const std::string& whyNoSeccomp();

}  // namespace case_report_test

#endif
