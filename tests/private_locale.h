// For tests that need a locale the machine may not have: localedef, started through the runner of
// runner.h, makes it into a folder of its own under the test's temporary directory, found through
// LOCPATH, and the folder is removed when the test is done. A test program that includes this
// links the runner.

#ifndef CASE_REPORT_PRIVATE_LOCALE_H
#define CASE_REPORT_PRIVATE_LOCALE_H

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "runner.h"
#include "test_support.h"

// LeakSanitizer's switches, where the build has it, and null otherwise.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace case_report_test {

// The C library's newlocale (glibc 2.36) does not free the copy of LOCPATH it makes, which
// LeakSanitizer would report at exit. Leak checking pauses for as long as this lives, around the
// calls that load a locale through newlocale (std::locale's constructor among them), and only in
// builds that have LeakSanitizer.
class NewlocaleLeakIgnored {
public:
    NewlocaleLeakIgnored()
    {
        if (__lsan_disable != nullptr) {
            __lsan_disable();
        }
    }
    ~NewlocaleLeakIgnored()
    {
        if (__lsan_enable != nullptr) {
            __lsan_enable();
        }
    }
    NewlocaleLeakIgnored(const NewlocaleLeakIgnored&) = delete;
    NewlocaleLeakIgnored& operator=(const NewlocaleLeakIgnored&) = delete;
};

// Locale `name`, made by `localedef --no-archive -c -i source -f charmap` into a new folder. If it
// could not be made, made() is false and why() says what went wrong: a folder that could not be
// made; a missing locale source or character map, or a missing localedef, with the package that
// brings it; or how localedef ended, with its own words where it said any. localedef's status 1
// means that it warned but wrote the locale; its warnings are then kept for a test that finds the
// locale unusable all the same.
class PrivateLocale {
public:
    PrivateLocale(const std::string& source, const std::string& charmap, std::string name)
        : name_(std::move(name))
    {
        dir_ = makeUniqueFolder("case-report-locale-");
        if (dir_.empty()) {
            why_ = whyNoUniqueFolder(errno);
            return;
        }
        make(source, charmap);
    }
    ~PrivateLocale()
    {
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }
    PrivateLocale(const PrivateLocale&) = delete;
    PrivateLocale& operator=(const PrivateLocale&) = delete;

    bool made() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    const std::string& warnings() const { return messages_; }
    const std::string& name() const { return name_; }
    const std::string& locpath() const { return dir_; }  // the value for LOCPATH

private:
    void make(const std::string& source, const std::string& charmap)
    {
        if (!sourcesPresent(source, charmap)) {
            why_ = "the locale source " + source + " or the character map " + charmap +
                   " is missing from /usr/share/i18n (Debian: apt-get install locales)";
            return;
        }
        Launch localedef;
        localedef.exe = findInPath("localedef");
        if (localedef.exe.empty()) {
            why_ = "localedef is not in PATH (on Debian it comes with libc-bin)";
            return;
        }
        localedef.args = {"--no-archive", "-c", "-i", source, "-f", charmap, dir_ + "/" + name_};
        if (const char* i18n = std::getenv("I18NPATH")) {
            localedef.env = {std::string("I18NPATH=") + i18n};
        }
        localedef.limit = testTimeout;
        const Outcome o = run(localedef);
        messages_ = withoutClosingLineFeeds(o.err);
        if (o.ending != Ending::Exited || (o.value != 0 && o.value != 1)) {
            why_ = "localedef making " + name_ + ": " + howItEnded(o) +
                   (messages_.empty() ? "" : ": " + messages_);
        }
    }

    // Whether the locale's source and its character map are in /usr/share/i18n, where localedef
    // looks for them; true, unchecked, where I18NPATH is set.
    static bool sourcesPresent(const std::string& source, const std::string& charmap)
    {
        if (std::getenv("I18NPATH") != nullptr) {
            return true;
        }
        const std::string i18n = "/usr/share/i18n/";
        std::error_code ignored;
        return std::filesystem::exists(i18n + "locales/" + source, ignored) &&
               (std::filesystem::exists(i18n + "charmaps/" + charmap + ".gz", ignored) ||
                std::filesystem::exists(i18n + "charmaps/" + charmap, ignored));
    }

    std::string name_;
    std::string dir_;
    std::string why_;
    std::string messages_;  // what localedef wrote to standard error
};

}  // namespace case_report_test

#endif
