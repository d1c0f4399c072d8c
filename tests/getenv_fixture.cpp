// The command of getenv_spy's control: it calls getenv("LD_PRELOAD") and
// secure_getenv("GETENV_FIXTURE_UNSET") directly, as a program that reads its environment would,
// writes each answer on a line of its own, "(unset)" for none, and exits 0.

#include <cstdio>
#include <cstdlib>

int main()
{
    const char* const preload = std::getenv("LD_PRELOAD");
    const char* const unset = secure_getenv("GETENV_FIXTURE_UNSET");
    std::printf("%s\n%s\n", preload != nullptr ? preload : "(unset)",
                unset != nullptr ? unset : "(unset)");
    return 0;
}
