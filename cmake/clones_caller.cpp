// Configure's check of getLower's clones: main.cpp, compiled as the library is, called from this
// other file. It exits 0 if every byte value came back as the rule says.

#include "lower.h"

#include <string>

int main()
{
    std::string text(512, '\0');
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char>(i);
    }
    const std::string lowered = getLower(text);
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (lowered[i] != static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b)) {
            return 1;
        }
    }
    return lowered.size() == text.size() ? 0 : 1;
}
