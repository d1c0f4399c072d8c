// For tests that need a locale the machine may not have: localedef makes it into a folder of its
// own under the test's temporary directory, found through LOCPATH, and the folder is removed when
// the test is done.

#ifndef CASE_REPORT_PRIVATE_LOCALE_H
#define CASE_REPORT_PRIVATE_LOCALE_H

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Sets an environment variable, or unsets it where the value is nullopt, for as long as it lives,
// then puts back what was there before.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Locale `name`, made by `localedef --no-archive -c -i source -f charmap` into a new folder. If it
// could not be made, made() is false and why() says what went wrong: the package that brings
// missing locale sources, or localedef's own words where it said any. localedef's status 1 means
// that it warned but wrote the locale; its warnings are then kept for a test that finds the locale
// unusable all the same.
class PrivateLocale {
public:
    PrivateLocale(const std::string& source, const std::string& charmap, std::string name)
        : name_(std::move(name))
    {
        const std::string tmp = testing::TempDir();
        std::string dir = tmp + "case-report-locale-XXXXXX";
        if (mkdtemp(dir.data()) == nullptr) {
            why_ = "cannot make a folder in " + tmp + ": " + std::strerror(errno);
            return;
        }
        dir_ = dir;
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
        const std::string output = dir_ + "/" + name_;
        const char* const argv[] = {
            "localedef", "--no-archive",  "-c",           "-i",   source.c_str(),
            "-f",        charmap.c_str(), output.c_str(), nullptr};
        int errFds[2];
        if (pipe2(errFds, O_CLOEXEC) != 0) {
            why_ = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        // localedef's standard error goes into the pipe and its standard output nowhere.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, errFds[1], STDERR_FILENO);
        pid_t pid = -1;
        const int spawned =
            posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(errFds[1]);

        char buf[4096];
        for (ssize_t n; (n = read(errFds[0], buf, sizeof buf)) != 0;) {
            if (n > 0) {
                messages_.append(buf, static_cast<std::size_t>(n));
            } else if (errno != EINTR) {
                break;
            }
        }
        close(errFds[0]);
        while (!messages_.empty() && messages_.back() == '\n') {
            messages_.pop_back();
        }

        if (spawned != 0) {
            why_ = std::string("localedef could not be started: ") + std::strerror(spawned) +
                   " (on Debian it comes with libc-bin)";
            return;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                why_ = std::string("waitpid: ") + std::strerror(errno);
                return;
            }
        }
        if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1)) {
            return;
        }
        if (WIFEXITED(status)) {
            why_ = "localedef exited with status " + std::to_string(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            why_ = "localedef was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                   strsignal(WTERMSIG(status)) + ")";
        } else {
            why_ = "localedef ended with wait status " + std::to_string(status);
        }
        why_ += " making " + name_ + (messages_.empty() ? "" : ": " + messages_);
    }

    // Whether the locale's source and its character map are where localedef finds them, unless
    // I18NPATH tells it to look elsewhere first.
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
