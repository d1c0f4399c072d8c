// Loaded with LD_PRELOAD: stands in for getenv and secure_getenv. When the call is made directly
// from the program's own executable, rather than from a library it uses, it writes one line naming
// the variable to standard error; then it answers as the C library would. It sees nothing else: a
// read of environ, or a getenv inside a library (setlocale's, say), passes it by.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include <dlfcn.h>
#include <link.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using Getenv = char* (*)(const char*);

struct Range {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};

// The loaded segments of the executable, which dl_iterate_phdr always reports first.
Range segments[16];
int segmentCount = -1;  // -1: not looked up yet

int recordExecutable(dl_phdr_info* info, std::size_t, void*)
{
    segmentCount = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum && segmentCount < 16; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD) {
            const std::uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
            segments[segmentCount++] = {begin, begin + ph.p_memsz};
        }
    }
    return 1;  // the first object is the only one wanted
}

bool inExecutable(const void* address)
{
    if (segmentCount < 0) {
        dl_iterate_phdr(recordExecutable, nullptr);
    }
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    for (int i = 0; i < segmentCount; ++i) {
        if (a >= segments[i].begin && a < segments[i].end) {
            return true;
        }
    }
    return false;
}

// One line, in one call, so that it cannot be interleaved with the program's own output.
void report(const char* function, const char* name)
{
    const char* const parts[] = {"getenv_spy: the program called ", function, "(\"",
                                 name != nullptr ? name : "(null)", "\")\n"};
    iovec pieces[std::size(parts)];
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        pieces[i] = {const_cast<char*>(parts[i]), std::strlen(parts[i])};
    }
    const ssize_t ignored = writev(STDERR_FILENO, pieces, static_cast<int>(std::size(parts)));
    static_cast<void>(ignored);
}

char* answer(const char* symbol, const char* name)
{
    const auto real = reinterpret_cast<Getenv>(dlsym(RTLD_NEXT, symbol));
    return real != nullptr ? real(name) : nullptr;
}

}  // namespace

extern "C" char* getenv(const char* name)
{
    if (inExecutable(__builtin_return_address(0))) {
        report("getenv", name);
    }
    return answer("getenv", name);
}

extern "C" char* secure_getenv(const char* name)
{
    if (inExecutable(__builtin_return_address(0))) {
        report("secure_getenv", name);
    }
    return answer("secure_getenv", name);
}
