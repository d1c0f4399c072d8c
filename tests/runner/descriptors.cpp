// The runner's descriptors (descriptors.h).

#include "descriptors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <poll.h>

#include "setup_error.h"
#include "temp_files.h"

namespace case_report_test::runner_parts {

Pipe makePipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    return {Fd(fds[0]), Fd(fds[1])};
}

void writeAll(int fd, const std::string& text)
{
    // A short write resumes at `done`, and an interrupted one adds 0 and is tried again; a
    // non-blocking descriptor that is full throws, since EAGAIN counts as a failure.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) {
            fail("write");
        }
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

Fd anonymousFile()
{
    Fd fd(makeAnonymousFile());
    if (fd.get() < 0) {
        throw SetupError(whyNoUniqueFile(errno));
    }
    return fd;
}

Fd reopen(const Fd& file, int flags)
{
    // Opening through /proc reaches the file even though it has no name left, and gives a separate
    // offset and flags, which dup would share.
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    Fd fd(open(self.c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0) {
        fail("open " + self);
    }
    return fd;
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Poll takes a negative timeout as no limit, so a passed deadline must become 0; 0.3 ms left
    // rounds up to 1.
    return left.count() > 0 ? static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)) : 0;
}

bool readReady(int fd, std::string& text)
{
    char buf[4096];
    for (;;) {
        // Asking poll before each read keeps a blocking descriptor from stalling here; an
        // interrupted read comes back to this question.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            return true;
        }
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            return false;
        }
    }
}

bool readToEnd(int fd, std::string& text, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        if (!readReady(fd, text)) {
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        const int left = millisecondsUntil(deadline);
        // What was ready has been read by now, even past the deadline. An interrupted poll returns
        // -1, not 0, so the loop goes round and works out the time left afresh.
        if (left == 0 || (poll(&p, 1, left) == 0)) {
            return false;
        }
    }
}

void readFile(int fd, std::string& text)
{
    char buf[4096];
    off_t at = 0;
    // Reading at an explicit position is what leaves the descriptor's offset alone; an interrupted
    // read moves `at` by 0 and appends nothing.
    for (ssize_t n; (n = pread(fd, buf, sizeof buf, at)) != 0; at += n > 0 ? n : 0) {
        if (n < 0 && errno != EINTR) {
            fail("pread");
        }
        text.append(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
}

namespace {

constexpr char fillerByte = '#';

}  // namespace

std::size_t fillPipe(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    // Without O_NONBLOCK the write that finds the pipe full would wait for a reader instead of
    // failing with EAGAIN. The flag belongs to the description, which other descriptors may share,
    // so it is put back below.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        fail("fcntl");
    }
    const std::string block(4096, fillerByte);
    std::size_t filled = 0;
    for (ssize_t n; (n = write(fd, block.data(), block.size())) != 0;) {
        if (n > 0) {
            filled += static_cast<std::size_t>(n);
        } else if (errno == EAGAIN) {
            break;
        } else if (errno != EINTR) {
            fail("write");
        }
    }
    if (fcntl(fd, F_SETFL, flags) != 0) {
        fail("fcntl");
    }
    return filled;
}

void takeOffFiller(std::size_t filled, std::string& out)
{
    // If `out` is shorter than `filled`, compare sees unequal lengths and this throws; with
    // `filled` 0 it matches and nothing is erased.
    if (out.compare(0, filled, std::string(filled, fillerByte)) != 0) {
        throw SetupError("the bytes that filled the pipe did not come back first");
    }
    out.erase(0, filled);
}

Held hold(int fd, const char* name)
{
    Held h;
    h.fd = fd;
    h.name = name;
    h.flags = fcntl(fd, F_GETFL);
    h.terminal = tcgetattr(fd, &h.mode) == 0;
    return h;
}

std::string changes(const Held& h)
{
    std::ostringstream text;
    // Status flags live in the description, so a change made through the command's own copy of the
    // descriptor shows here.
    const int flags = fcntl(h.fd, F_GETFL);
    if (flags != h.flags) {
        text << h.name << "'s file status flags went from 0x" << std::hex << h.flags << " to 0x"
             << flags << std::dec << "; ";
    }
    termios mode{};
    // The fields are compared one by one, as a termios may hold padding bytes that differ without
    // meaning. A terminal whose settings can no longer be read counts as unchanged.
    if (h.terminal && tcgetattr(h.fd, &mode) == 0 &&
        (mode.c_iflag != h.mode.c_iflag || mode.c_oflag != h.mode.c_oflag ||
         mode.c_cflag != h.mode.c_cflag || mode.c_lflag != h.mode.c_lflag ||
         std::memcmp(mode.c_cc, h.mode.c_cc, sizeof mode.c_cc) != 0 ||
         cfgetispeed(&mode) != cfgetispeed(&h.mode) ||
         cfgetospeed(&mode) != cfgetospeed(&h.mode))) {
        text << h.name << "'s terminal settings changed; ";
    }
    return text.str();
}

}  // namespace case_report_test::runner_parts
