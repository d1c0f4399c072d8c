// Unit tests of the library's getLower (case_report_lower, with the builds for wider CPUs that it
// has).

#include "case_report/lower.h"

#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <locale>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <elf.h>
#include <link.h>

#include "private_locale.h"
#include "report.h"
#include "test_support.h"

// The text is taken by reference to const and the result comes back by value.
static_assert(std::is_same_v<decltype(&getLower), std::string (*)(const std::string&)>);

namespace {

using namespace std::string_literals;

// The byte that getLower must produce for b: A-Z lowered, everything else as it was.
char expectedByte(unsigned char b)
{
    return static_cast<char>(b >= 65 && b <= 90 ? b + 32 : b);
}

TEST(GetLower, ConvertsTableOfTexts)
{
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {std::string(case_report_test::reportText(0)),
         std::string(case_report_test::reportText(1))},
        {"A", "a"},
        {"Z", "z"},
        {"@", "@"},    // the byte before A
        {"[", "["},    // the byte after Z
        {"`{", "`{"},  // the bytes around a-z
        {"already lower, 123 !?", "already lower, 123 !?"},
        {"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG",
         "the quick brown fox jumps over the lazy dog"},
        {"A\0B\0C"s, "a\0b\0c"s},  // the length, not a NUL, ends the text
        {"\0"s, "\0"s},
        {"\xC3\x89TAT \xC3\x89T\xC3\x89",
         "\xC3\x89tat \xC3\x89t\xC3\x89"},                         // UTF-8 É stays as it is
        {"\x80\xFF\xC1\xDA\xE1\xFA", "\x80\xFF\xC1\xDA\xE1\xFA"},  // 128, 255; A, Z, a, z plus 128
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        EXPECT_EQ(getLower(c.input), c.expected);
    }
}

// Every length from 0 to 300, then the lengths past them at which a loop that takes blocks of 256
// bytes or more, or treats what is left after them apart, goes wrong: each power of two from 512 to
// 4096, a byte either side, and lengths that leave pieces of many smaller sizes after such blocks
// (777 is 512 + 256 + 8 + 1, 5119 is 4096 + 1023).
std::vector<std::size_t> loopLengths()
{
    const std::size_t longer[] = {511,  512,  513,  777,  1023, 1024, 1025, 1553,
                                  2047, 2048, 2049, 3071, 4095, 4096, 4097, 5119};
    std::vector<std::size_t> lengths;
    for (std::size_t len = 0; len <= 300; ++len) {
        lengths.push_back(len);
    }
    for (const std::size_t len : longer) {
        lengths.push_back(len);
    }
    return lengths;
}

// Texts of each of loopLengths(), each filled with consecutive byte values from seven starting
// points, so that the vector body and every remainder meet capitals, their neighbours and high
// bytes: each result byte must be the single-byte rule's answer, and the caller's text must come
// back untouched. Stops at the first fault, naming the length and the position.
void expectEveryLengthLowered()
{
    for (const std::size_t len : loopLengths()) {
        for (std::size_t shift = 0; shift < 256; shift += 37) {
            std::string input(len, '\0');
            for (std::size_t i = 0; i < len; ++i) {
                input[i] = static_cast<char>((i + shift) % 256);
            }
            const std::string before = input;

            const std::string result = getLower(input);

            ASSERT_EQ(input, before) << "len " << len;
            ASSERT_EQ(result.size(), len);
            for (std::size_t i = 0; i < len; ++i) {
                ASSERT_EQ(result[i], expectedByte(static_cast<unsigned char>(input[i])))
                    << "len " << len << ", position " << i;
            }
        }
    }
}

TEST(GetLower, MapsEveryByteAtManyLengthsAndLeavesInputAlone)
{
    expectEveryLengthLowered();
}

// Puts the classic "C" locale back, for the C library and as the C++ global locale, however the
// test that made it ends.
class ClassicLocaleRestorer {
public:
    ClassicLocaleRestorer() = default;
    ~ClassicLocaleRestorer()
    {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }
    ClassicLocaleRestorer(const ClassicLocaleRestorer&) = delete;
    ClassicLocaleRestorer& operator=(const ClassicLocaleRestorer&) = delete;
};

// getLower must not consult the locale: under an 8-bit locale whose case tables differ from ASCII
// (Turkish, where I lowers to a dotless i and bytes of 128 and above have cases of their own), set
// both as the C library's locale and as the C++ global one, every byte value must still follow the
// ASCII rule, at every length that the vector loop treats apart, long texts among them. The
// locale is made with localedef into a private folder, since a machine seldom has one installed.
TEST(GetLower, IgnoresAnEightBitLocale)
{
    const case_report_test::PrivateLocale turkish("tr_TR", "ISO-8859-9", "tr_TR.ISO-8859-9");
    if (!turkish.made()) {
        GTEST_SKIP() << turkish.why();
    }
    const case_report_test::ScopedEnv locpath("LOCPATH", turkish.locpath());
    const ClassicLocaleRestorer restorer;
    if (std::setlocale(LC_ALL, turkish.name().c_str()) == nullptr) {
        GTEST_SKIP() << "the C library cannot load " << turkish.name() << ", made by localedef"
                     << (turkish.warnings().empty() ? "" : ": " + turkish.warnings());
    }
    try {
        const case_report_test::NewlocaleLeakIgnored leakOfGlibc;
        std::locale::global(std::locale(turkish.name()));
    } catch (const std::runtime_error& e) {
        GTEST_SKIP() << "the C++ library cannot load " << turkish.name() << ": " << e.what();
    }
    ASSERT_NE(std::tolower('I', std::locale()), 'i')
        << "the C++ global locale lowers I as ASCII does, so this test cannot tell";
    ASSERT_NE(std::tolower('I'), 'i')
        << "the C locale lowers I as ASCII does, so this test cannot tell";

    expectEveryLengthLowered();
}

// The widest build of getLower that this CPU takes, as named in CASE_REPORT_CLONES_BUILT (the
// targets besides the baseline, widest first, comma-separated): the first whose features
// __builtin_cpu_supports reports, or "baseline"; empty for a name that this function does not
// know.
std::string buildChosenHere(const std::string& clones)
{
    std::string::size_type start = 0;
    while (start < clones.size()) {
        std::string::size_type end = clones.find(',', start);
        if (end == std::string::npos) {
            end = clones.size();
        }
        const std::string clone = clones.substr(start, end - start);
        bool supported = false;
        if (clone == "arch=x86-64-v4") {
            supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512cd") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
        } else if (clone == "avx2") {
            supported = __builtin_cpu_supports("avx2");
        } else {
            return "";
        }
        if (supported) {
            return clone;
        }
        start = end + 1;
    }
    return "baseline";
}

// The loaded object (this program or a shared library) whose segments hold `address`: its file and
// its load bias, as dl_iterate_phdr gives them.
struct LoadedObject {
    std::string file;
    ElfW(Addr) bias = 0;
    ElfW(Addr) address = 0;
};

int findObject(dl_phdr_info* info, std::size_t, void* data)
{
    auto* const object = static_cast<LoadedObject*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const ElfW(Addr) start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && object->address >= start &&
            object->address < start + segment.p_memsz) {
            object->file = info->dlpi_name[0] != '\0' ? info->dlpi_name : "/proc/self/exe";
            object->bias = info->dlpi_addr;
            return 1;
        }
    }
    return 0;
}

// The names that the symbol table of the loaded code at `code` gives it, read from its file;
// empty where the file has no symbol table (it was stripped) or cannot be read.
std::vector<std::string> symbolNamesAt(const void* code)
{
    LoadedObject object;
    object.address = reinterpret_cast<ElfW(Addr)>(code);
    std::vector<std::string> names;
    if (dl_iterate_phdr(findObject, &object) == 0) {
        return names;
    }
    std::ifstream in(object.file, std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ElfW(Ehdr) header;
    if (image.size() < sizeof header) {
        return names;
    }
    std::memcpy(&header, image.data(), sizeof header);
    if (header.e_shoff == 0 ||
        header.e_shoff + header.e_shnum * sizeof(ElfW(Shdr)) > image.size()) {
        return names;
    }
    std::vector<ElfW(Shdr)> sections(header.e_shnum);
    std::memcpy(sections.data(), image.data() + header.e_shoff,
                sections.size() * sizeof(ElfW(Shdr)));
    for (const ElfW(Shdr) & table : sections) {
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size() ||
            table.sh_offset + table.sh_size > image.size()) {
            continue;
        }
        const ElfW(Shdr)& strings = sections[table.sh_link];
        for (std::size_t at = 0; at + sizeof(ElfW(Sym)) <= table.sh_size; at += sizeof(ElfW(Sym))) {
            ElfW(Sym) symbol;
            std::memcpy(&symbol, image.data() + table.sh_offset + at, sizeof symbol);
            if (ELF64_ST_TYPE(symbol.st_info) == STT_FUNC &&
                symbol.st_value == object.address - object.bias &&
                symbol.st_name < strings.sh_size &&
                strings.sh_offset + strings.sh_size <= image.size()) {
                names.emplace_back(image.c_str() + strings.sh_offset + symbol.st_name);
            }
        }
    }
    return names;
}

// The build of getLower that a call of it runs, as named in CASE_REPORT_CLONES_BUILT or
// "baseline", from the names of the code that its address leads to: the loader has resolved the
// address to the build that it chose. Empty where the names say nothing of getLower.
std::string buildThatRuns()
{
    std::string (*const call)(const std::string&) = &getLower;
    for (const std::string& name : symbolNamesAt(reinterpret_cast<const void*>(call))) {
        if (name.find("getLower") == std::string::npos) {
            continue;
        }
        // GCC names the x86-64-v4 build .arch_x86_64_v4, Clang .arch_x86-64-v4.0, and so on.
        if (name.find(".arch_x86") != std::string::npos) {
            return "arch=x86-64-v4";
        }
        if (name.find(".avx2") != std::string::npos) {
            return "avx2";
        }
        return "baseline";
    }
    return "";
}

// Says, on standard output and as the XML report's property getLowerBuild, which build of getLower
// this run's tests went through, so that a run under an emulated CPU shows the path it tested; and
// holds the build that a call runs, as its address shows, to the widest that this CPU takes.
TEST(GetLower, NamesTheBuildThatThisCpuRuns)
{
    const std::string chosen = buildChosenHere(CASE_REPORT_CLONES_BUILT);
    ASSERT_NE(chosen, "") << "lower_test does not know a target among \"" CASE_REPORT_CLONES_BUILT
                             "\", the library's";
    std::printf("getLower's build on this CPU: %s (the library's builds besides the baseline: "
                "\"%s\"; the CPU has avx2: %s, avx512bw: %s)\n",
                chosen.c_str(), CASE_REPORT_CLONES_BUILT,
                __builtin_cpu_supports("avx2") ? "yes" : "no",
                __builtin_cpu_supports("avx512bw") ? "yes" : "no");
    RecordProperty("getLowerBuild", chosen);
    const std::string runs = buildThatRuns();
    if (runs.empty()) {
        GTEST_SKIP() << "no symbol table names the code that getLower's address leads to (was "
                        "lower_test or the library stripped?)";
    }
    EXPECT_EQ(runs, chosen) << "the build of getLower that a call runs, against the widest that "
                               "this CPU takes among the library's";
}

}  // namespace
