// A listing of a folder of /proc in async-signal-safe calls alone, which allocates nothing and
// takes no lock: the runner's child marks its descriptors with it between fork and exec
// (child.cpp), and the stop handler finds the processes that the test program started
// (stopped.cpp).

#ifndef CASE_REPORT_LISTING_H
#define CASE_REPORT_LISTING_H

#include <cstddef>
#include <cstdint>

#include <sys/syscall.h>
#include <unistd.h>

namespace case_report_test {

// getdents64's record, as the kernel lays it out.
struct LinuxDirent64 {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// The number that `name` spells in decimal digits alone (a descriptor in /proc/self/fd, a process
// in /proc), or -1 for any other name: an empty one, and one of more than ten digits, which no
// descriptor or process has, included.
inline long decimalName(const char* name)
{
    long number = 0;
    int digits = 0;
    for (const char* c = name; *c != '\0'; ++c, ++digits) {
        if (*c < '0' || *c > '9' || digits == 10) {
            return -1;
        }
        number = number * 10 + (*c - '0');
    }
    return digits > 0 ? number : -1;
}

// Calls visit(number) for each entry of the folder open at `dir` whose name is a decimal number,
// reading the listing with getdents64 into `room` (`size` bytes, aligned for its records). False,
// with errno set, where a read of the listing fails.
template <typename Visit>
bool forEachNumberedEntry(int dir, char* room, std::size_t size, Visit visit)
{
    for (;;) {
        const long n = syscall(SYS_getdents64, dir, room, size);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(room + at);
            if (const long number = decimalName(entry->name); number >= 0) {
                visit(number);
            }
            at += entry->reclen;
        }
    }
}

}  // namespace case_report_test

#endif
