// The machine's side of the runner: PATH, ELF headers, and the probes of probes.h that start no
// process.

#include "machine.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include "probes.h"

namespace case_report_test {
namespace {

// What an executable's ELF headers say of the loader that it names, or why they cannot say.
struct ElfLoader {
    enum Kind {
        Named,       // a 64-bit ELF file whose PT_INTERP entry names one
        None,        // a 64-bit ELF file without PT_INTERP, as a static program is
        NotElf,      // no ELF magic at the start, as in a script
        Not64Bit,    // ELF of another class than 64-bit
        CutShort,    // ELF, 64-bit or of no class yet, ending within its headers or loader's path
        Unreadable,  // open or read failed
    } kind;
    std::string interpreter;  // with Named, the loader's path
    int error = 0;            // with Unreadable, the errno of open or read
};

// Reads up to `size` bytes at `offset`; how many it read, short only at the file's end, or -1
// with errno set.
ssize_t readAt(int fd, char* to, std::size_t size, std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, to + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno != EINTR) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return static_cast<ssize_t>(done);
}

// What the ELF headers of the file open at fd say of its loader, or why they cannot say.
ElfLoader readElfLoader(int fd)
{
    const auto unreadable = [] { return ElfLoader{ElfLoader::Unreadable, "", errno}; };
    Elf64_Ehdr header{};
    const ssize_t got = readAt(fd, reinterpret_cast<char*>(&header), sizeof header, 0);
    if (got < 0) {
        return unreadable();
    }
    if (got < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        return {ElfLoader::NotElf, "", 0};
    }
    if (got > EI_CLASS && header.e_ident[EI_CLASS] != ELFCLASS64) {
        return {ElfLoader::Not64Bit, "", 0};
    }
    if (got < static_cast<ssize_t>(sizeof header)) {
        return {ElfLoader::CutShort, "", 0};
    }
    for (Elf64_Half i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr entry{};
        const ssize_t n = readAt(fd, reinterpret_cast<char*>(&entry), sizeof entry,
                                 header.e_phoff + i * std::uint64_t{header.e_phentsize});
        if (n != static_cast<ssize_t>(sizeof entry)) {
            return n < 0 ? unreadable() : ElfLoader{ElfLoader::CutShort, "", 0};
        }
        if (entry.p_type == PT_INTERP) {
            std::string interpreter(entry.p_filesz, '\0');
            const ssize_t m = readAt(fd, interpreter.data(), interpreter.size(), entry.p_offset);
            if (m != static_cast<ssize_t>(interpreter.size())) {
                return m < 0 ? unreadable() : ElfLoader{ElfLoader::CutShort, "", 0};
            }
            return {ElfLoader::Named, interpreter.substr(0, interpreter.find('\0')), 0};
        }
    }
    return {ElfLoader::None, "", 0};
}

// What the ELF headers of the file at `path` say of its loader, or why they cannot say.
ElfLoader readElfLoader(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {ElfLoader::Unreadable, "", errno};
    }
    const ElfLoader found = readElfLoader(fd);
    close(fd);
    return found;
}

}  // namespace

std::string findInPath(const std::string& name)
{
    const char* const path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    // Each colon ends an entry, and the text after the last one is an entry too, empty or not.
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (end == dirs.size()) {
            return "";
        }
        start = end + 1;
    }
}

std::string elfInterpreter(const std::string& path)
{
    const ElfLoader found = readElfLoader(path);
    return found.kind == ElfLoader::Named ? found.interpreter : "";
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
    const ElfLoader found = readElfLoader(exe);
    switch (found.kind) {
    case ElfLoader::Named:
        break;
    case ElfLoader::None:
        return exe + " is not dynamically linked, so LD_PRELOAD cannot reach it";
    case ElfLoader::NotElf:
        return exe + " is not an ELF file (a script?)";
    case ElfLoader::Not64Bit:
        return exe + " is not a 64-bit ELF program";
    case ElfLoader::CutShort:
        return exe + " ends within its ELF headers or its loader's path";
    case ElfLoader::Unreadable:
        return exe + " cannot be read: " + std::strerror(found.error);
    }
    if (library.find_first_of(" :") != std::string::npos) {
        return "LD_PRELOAD cannot carry " + library +
               ": a space or a colon in a path separates LD_PRELOAD's entries";
    }
    return "";
}

}  // namespace case_report_test
