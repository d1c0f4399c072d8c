// The runner's pseudo-terminal and its typed-ahead input (terminal.h).

#include "terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include "setup_error.h"

namespace case_report_test::runner_parts {
namespace {

// The most input that the runner types ahead on a cooked terminal. Linux's line discipline echoes
// and holds 4095 bytes before anyone reads; beyond that, a long line is cut and later lines pass
// unechoed, so the limit errs on the short side: a line of 4095 bytes and its line feed would be
// held whole, yet is refused.
constexpr std::size_t typedAheadLimit = 4095;

// The offset of the first byte of `text` that a cooked terminal in its default mode acts on or
// echoes otherwise than as typed (a control character but tab and line feed), or npos if none.
std::size_t firstControlCharacter(const std::string& text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
            return at;
        }
    }
    return std::string::npos;
}

}  // namespace

void openTerminal(TerminalMode mode, Fd& primary, Fd& secondary)
{
    termios raw{};
    cfmakeraw(&raw);
    int p = -1;
    int s = -1;
    if (openpty(&p, &s, nullptr, mode == TerminalMode::Raw ? &raw : nullptr, nullptr) != 0) {
        fail("openpty");
    }
    primary = Fd(p);
    secondary = Fd(s);
    if (fcntl(p, F_SETFD, FD_CLOEXEC) != 0 || fcntl(s, F_SETFD, FD_CLOEXEC) != 0) {
        fail("fcntl");
    }
}

void refuseTypedAhead(const Launch& launch)
{
    if (launch.terminal == TerminalMode::Raw) {
        throw SetupError("Launch::input is typed ahead only on a cooked terminal, not a raw one");
    }
    if (launch.input.size() > typedAheadLimit) {
        throw tooMuchInput(launch.input.size(), "the runner types ahead on a cooked terminal",
                           typedAheadLimit);
    }
    if (const std::size_t at = firstControlCharacter(launch.input); at != std::string::npos) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(launch.input[at]));
        throw SetupError("Launch::input holds the control character " + std::string(hex) +
                         ", which a cooked terminal does not take as typed");
    }
}

void typeAhead(int primary, const std::string& text)
{
    writeAll(primary, text);
    std::string expected = text;
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) {
        expected.insert(at, "\r");
    }
    std::string echo;
    const auto deadline = std::chrono::steady_clock::now() + hangLimit;
    while (echo.size() < expected.size() && millisecondsUntil(deadline) > 0) {
        pollfd p{primary, POLLIN, 0};
        poll(&p, 1, millisecondsUntil(deadline));
        readReady(primary, echo);
    }
    if (echo != expected) {
        throw SetupError("the terminal echoed " + testing::PrintToString(echo) + " for " +
                         testing::PrintToString(text));
    }
}

}  // namespace case_report_test::runner_parts
