// A program of another project's that uses getLower: it checks what getLower returns for a text
// with a NUL among capitals and bytes from 128 to 255, says what it found, and exits 0 only if
// every byte is right.

#include <case_report/lower.h>

#include <iostream>
#include <string>

int main()
{
    using namespace std::string_literals;
    const std::string str = "A\0BC \x80\xC3\x89\xFF Z"s;
    const std::string want = "a\0bc \x80\xC3\x89\xFF z"s;
    if (getLower(str) != want) {
        std::cerr << "consumer: getLower gave the wrong bytes\n";
        return 1;
    }
    std::cout << "consumer: getLower gave the right bytes\n";
    return 0;
}
