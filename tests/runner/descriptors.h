// The runner's descriptors: an owner that closes one, pipes, files with no name, reads that wait
// for nothing or until a deadline, the filler of a pipe whose reader pauses, and what a description
// handed to the command looked like, to tell afterwards what it changed. Every descriptor made here
// is close-on-exec. What fails throws SetupError (setup_error.h), unless its contract says it does
// not.

#ifndef CASE_REPORT_DESCRIPTORS_H
#define CASE_REPORT_DESCRIPTORS_H

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include <termios.h>
#include <unistd.h>

namespace case_report_test::runner_parts {

// A descriptor owned by the parent, closed when it goes or at reset(); -1 holds none. Move-only.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    void reset()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe();

// Writes the whole of `text` to fd, which must take it all (a full pipe, in blocking mode, waits).
void writeAll(int fd, const std::string& text);

// A new file, already unlinked, as makeAnonymousFile (temp_files.h) makes it; the error names the
// temporary folder.
Fd anonymousFile();

// Another open of the file that `file` opens: a description of its own with these flags, at
// offset 0.
Fd reopen(const Fd& file, int flags);

// The time left until the deadline as poll takes it, in whole milliseconds rounded up, so that a
// wait of that long never ends before the deadline; 0 once it has passed.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline);

// Adds what fd has ready to `text`, without waiting; false once fd is at its end or a read fails
// (as one of a terminal whose other side has closed does, with EIO). Throws nothing but a failed
// allocation's std::bad_alloc.
bool readReady(int fd, std::string& text);

// Adds what fd gives to `text` up to its end or a failed read, waiting until the deadline at most;
// false if neither came by then. Throws nothing but a failed allocation's std::bad_alloc.
bool readToEnd(int fd, std::string& text, std::chrono::steady_clock::time_point deadline);

// Adds the whole of the regular file that fd opens, from its start, to `text`; fd's offset is left
// as it was.
void readFile(int fd, std::string& text);

// Fills the pipe whose write end is fd until it takes no more, and returns how many bytes that
// took. Where it returns, the description's file status flags are as they were.
std::size_t fillPipe(int fd);

// Takes the `filled` bytes that fillPipe wrote off the start of `out`, what was read from the
// pipe; throws SetupError, `out` unchanged, if they are not there.
void takeOffFiller(std::size_t filled, std::string& out);

// What the runner keeps of a description that it hands over: its file status flags, and its
// settings where it is a terminal. `name` must outlive it.
struct Held {
    int fd = -1;
    const char* name = "";
    int flags = 0;
    bool terminal = false;
    termios mode{};
};

// Takes what a Held keeps of fd, which must stay open until changes(); never throws.
Held hold(int fd, const char* name);

// How the description differs now from what `h` kept, in words, each change ending in "; ":
// "NAME's file status flags went from 0xA to 0xB; ", "NAME's terminal settings changed; "; empty
// if neither changed. Never throws but for a failed allocation.
std::string changes(const Held& h);

}  // namespace case_report_test::runner_parts

#endif
