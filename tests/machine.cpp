// The machine's side of the runner: PATH, ELF headers, the probes and temporary files of
// machine.h.

#include "machine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <elf.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runner.h"

namespace case_report_test {
namespace {

// A run of true, which does nothing and succeeds, for probing what a machine allows.
Launch trueLaunch()
{
    // PATH is searched first because the place of true differs between systems; /bin/true is only
    // the fallback when the search finds nothing.
    const std::string path = findInPath("true");
    Launch probe;
    probe.exe = path.empty() ? "/bin/true" : path;
    return probe;
}

// Why `probe` shows that something cannot be used, in words, or nothing if it ran cleanly.
std::string whyProbeFailed(const Outcome& probe)
{
    if (!probe.runnerFailure.empty()) {
        return probe.runnerFailure;
    }
    // Exit status 0 is not enough: anything written to standard error also counts as a failure,
    // and that text becomes the reason.
    if (probe.ending == Ending::Exited && probe.value == 0 && probe.err.empty()) {
        return "";
    }
    std::string why = probe.err.empty() ? howItEnded(probe) : probe.err;
    // Trailing newlines go, since callers append the reason to a sentence of their own.
    while (!why.empty() && why.back() == '\n') {
        why.pop_back();
    }
    return why;
}

}  // namespace

std::string findInPath(const std::string& name)
{
    const char* const path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty entry means the current folder: with PATH ":/bin", true is tried as ./true,
        // then as /bin/true.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st {};
        // The regular-file check is needed because a folder can pass X_OK too. stat follows
        // symbolic links, so a link to a program counts.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

std::string elfInterpreter(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64) {
        return "";
    }
    for (Elf64_Half i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr entry{};
        // Entries are stepped by the size the header states, not by sizeof: with e_phoff 64 and
        // e_phentsize 56, entry 2 is read at 64 + 2 * 56 = 176.
        file.seekg(
            static_cast<std::streamoff>(header.e_phoff + i * std::size_t{header.e_phentsize}));
        if (!file.read(reinterpret_cast<char*>(&entry), sizeof entry)) {
            return "";
        }
        if (entry.p_type == PT_INTERP) {
            std::string interpreter(entry.p_filesz, '\0');
            file.seekg(static_cast<std::streamoff>(entry.p_offset));
            if (!file.read(interpreter.data(), static_cast<std::streamsize>(interpreter.size()))) {
                return "";
            }
            // p_filesz counts the terminating NUL, so the string is cut there: 28 bytes give the
            // 27 characters of /lib64/ld-linux-x86-64.so.2.
            return interpreter.substr(0, interpreter.find('\0'));
        }
    }
    return "";
}

const std::string& whyNoStrace()
{
    // Probed on the first call only; the static keeps the answer for the rest of the process, so
    // the returned reference stays valid.
    static const std::string why = [] {
        if (findInPath("strace").empty()) {
            return std::string("strace is not in PATH (Debian: apt-get install strace)");
        }
        const std::string failed = whyProbeFailed(run(traced(trueLaunch(), "/dev/null", "none")));
        return failed.empty() ? failed : "strace cannot trace here: " + failed;
    }();
    return why;
}

const std::string& whyNoSeccomp()
{
    static const std::string why = [] {
        Launch probe = trueLaunch();
        // The refusal is there only so that the launch has to install a filter; true itself runs
        // as usual.
        probe.refused = {{SYS_acct, EPERM}};  // a call that true never makes
        const std::string failed = whyProbeFailed(run(probe));
        return failed.empty() ? failed : "no seccomp filter can be installed here: " + failed;
    }();
    return why;
}

std::string whyNoTerminal()
{
    int primary = -1;
    int secondary = -1;
    if (openpty(&primary, &secondary, nullptr, nullptr, nullptr) != 0) {
        return std::string("no pseudo-terminal can be opened here: ") + std::strerror(errno);
    }
    close(primary);
    close(secondary);
    return "";
}

std::string whyNoPreload(const std::string& exe, const std::string& library)
{
    // LD_PRELOAD is acted on by the dynamic loader, so a program that names none would ignore it.
    if (elfInterpreter(exe).empty()) {
        return exe + " is not dynamically linked, so LD_PRELOAD cannot reach it";
    }
    if (library.find_first_of(" :") != std::string::npos) {
        return "LD_PRELOAD cannot carry " + library +
               ": a space or a colon in a path separates LD_PRELOAD's entries";
    }
    return "";
}

int makeUniqueFile(std::string& path)
{
    // mkostemp overwrites the six X's in place, so `path` must hold the template before the call
    // and holds the real name after it.
    path = testing::TempDir() + "case-report-XXXXXX";
    return mkostemp(path.data(), O_CLOEXEC);
}

TempFile::TempFile()
{
    const int fd = makeUniqueFile(path_);
    if (fd < 0) {
        // Saved first, because building the message may change errno.
        const int error = errno;
        throw std::runtime_error("cannot make a file in " + testing::TempDir() + ": " +
                                 std::strerror(error));
    }
    // Only the name is kept; the empty file stays on disk for others to open by path.
    close(fd);
}

TempFile::~TempFile()
{
    unlink(path_.c_str());
}

std::string TempFile::contents() const
{
    std::ifstream file(path_, std::ios::binary);
    std::ostringstream text;
    // An empty file inserts nothing and sets failbit on `text`, yet str() still returns the empty
    // string.
    text << file.rdbuf();
    return text.str();
}

}  // namespace case_report_test
