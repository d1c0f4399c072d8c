// Throughput of getLower next to a plain copy of the same text (the floor for any function that
// returns a new string), two one-pass peers, std::tolower through std::transform, and a 256-entry
// lookup table. After a console report (that format only) it prints each one's median time as a
// multiple of the plain copy's, and getLower's as a multiple of each one-pass peer's.

#include "case_report/lower.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "report.h"

namespace {

// Kept out of line, so that each contender is timed as a call. getLower, in the library, whose
// object no link-time optimisation reaches, is always called out of line.
__attribute__((noinline)) std::string plainCopy(const std::string& str)
{
    return str;
}

__attribute__((noinline)) std::string transformTolower(const std::string& str)
{
    std::string tmp = str;
    std::transform(tmp.begin(), tmp.end(), tmp.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tmp;
}

constexpr std::array<unsigned char, 256> lowerTable = [] {
    std::array<unsigned char, 256> table{};
    for (std::size_t b = 0; b < table.size(); ++b) {
        table[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    }
    return table;
}();

__attribute__((noinline)) std::string lookupTable(const std::string& str)
{
    std::string tmp = str;
    for (char& ch : tmp) {
        ch = static_cast<char>(lowerTable[static_cast<unsigned char>(ch)]);
    }
    return tmp;
}

// The one-pass peers read each byte of the text once and write it once, lowered, where getLower
// copies the text and then lowers the copy. Each returns a std::string, as a real lowering function
// does, so that a text of up to 15 bytes stays in the string's own short buffer (libstdc++'s) and
// makes no allocation, just as getLower's copy makes none. Both are compiled here, for whatever CPU
// the benchmark's flags name (baseline x86-64 unless told otherwise), with no choice at run time.

// Reserves the length, then appends each byte, lowered: nothing is written first, but each append
// checks the capacity, so the loop stays byte by byte.
__attribute__((noinline)) std::string appendLower(const std::string& str)
{
    std::string out;
    out.reserve(str.size());
    for (const char ch : str) {
        const auto c = static_cast<unsigned char>(ch);
        out.push_back(static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0)));
    }
    return out;
}

// Makes the string at its full length first (the standard string has no way to grow without
// writing its bytes, before C++23), then writes each byte once, lowered, in a loop that the simd
// hint lets GCC vectorise at -O2 too, as getLower's.
__attribute__((noinline)) std::string sizedLower(const std::string& str)
{
    const std::size_t n = str.size();
    std::string out(n, '\0');
    const char* const in = str.data();
    char* const to = out.data();
#pragma omp simd
    for (std::size_t x = 0; x < n; ++x) {
        const auto c = static_cast<unsigned char>(in[x]);
        to[x] = static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26 ? 32 : 0));
    }
    return out;
}

// The program's own sample for its own length; otherwise printable ASCII from a fixed pseudo-random
// sequence, about a quarter of it capitals.
const std::string& sampleText(std::size_t size)
{
    static std::map<std::size_t, std::string> texts;
    std::string& text = texts[size];
    if (size == case_report_test::reportText(0).size()) {
        text = case_report_test::reportText(0);
    } else if (text.size() != size) {
        text.resize(size);
        std::uint32_t state = 12345;
        for (char& ch : text) {
            state = state * 1103515245U + 12345U;
            ch = static_cast<char>(' ' + (state >> 16) % 95);
        }
    }
    return text;
}

template <auto Convert>
void measure(benchmark::State& state)
{
    const std::string& text = sampleText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const std::string result = Convert(text);
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(static_cast<std::int64_t>(case_report_test::reportText(0).size()))
        ->Arg(64)
        ->Arg(4 << 10)
        ->Arg(64 << 10)
        ->Arg(1 << 20)
        ->Arg(64 << 20);
}

// BENCHMARK names its registrations with __COUNTER__, which newer Clang calls an extension under
// -Wpedantic; that one warning is silenced here, for these lines only.
#ifdef __clang__
#if __has_warning("-Wc2y-extensions")
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wc2y-extensions"
#endif
#endif
BENCHMARK(measure<plainCopy>)->Name("plainCopy")->Apply(sizes);
BENCHMARK(measure<getLower>)->Name("getLower")->Apply(sizes);
BENCHMARK(measure<appendLower>)->Name("appendLower")->Apply(sizes);
BENCHMARK(measure<sizedLower>)->Name("sizedLower")->Apply(sizes);
BENCHMARK(measure<transformTolower>)->Name("transformTolower")->Apply(sizes);
BENCHMARK(measure<lookupTable>)->Name("lookupTable")->Apply(sizes);
#ifdef __clang__
#if __has_warning("-Wc2y-extensions")
#pragma clang diagnostic pop
#endif
#endif

const char* const contenders[] = {"getLower", "appendLower", "sizedLower", "transformTolower",
                                  "lookupTable"};
const char* const peers[] = {"appendLower", "sizedLower"};

// Hands every report on to the display reporter that the flags choose (--benchmark_format,
// --benchmark_color), and keeps each benchmark's median time, or its one time when it was not
// repeated, for the closing tables of ratios.
class RatioReporter : public benchmark::BenchmarkReporter {
public:
    explicit RatioReporter(benchmark::BenchmarkReporter& display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_.ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!run.error_occurred && (median || run.run_type == Run::RT_Iteration)) {
                double& time = times_[std::stoull(run.run_name.args)][run.run_name.function_name];
                if (median || time == 0) {
                    time = run.GetAdjustedRealTime();
                }
            }
        }
        display_.ReportRuns(runs);
    }

    void Finalize() override { display_.Finalize(); }

    // The tables are for people: they follow the console format only, and only when something ran.
    // The first keeps five figures a row, one for each contender, as CI reads it.
    void printRatios() const
    {
        if (times_.empty() || dynamic_cast<benchmark::ConsoleReporter*>(&display_) == nullptr) {
            return;
        }
        std::ostream& out = display_.GetOutputStream();
        const bool copied = std::any_of(times_.begin(), times_.end(), [](const auto& bySize) {
            return bySize.second.count("plainCopy") != 0;
        });
        if (!copied) {
            out << "\nNo ratios to plainCopy's: it did not run, so there is nothing to compare "
                   "with.\n";
        } else {
            out << "\nTime as a multiple of plainCopy's, same run (lower is faster):\n";
            printTable(out, "plainCopy", contenders);
        }
        out << "\ngetLower's time as a multiple of each one-pass peer's, same run (below 1: "
               "getLower is faster):\n";
        printTable(out, nullptr, peers);
    }

private:
    // A row for each length that ran: with a base, each contender's median divided by the base's,
    // and only where the base ran; without one, getLower's divided by each contender's. "-" stands
    // for a figure whose two sides did not both run.
    template <std::size_t N>
    void printTable(std::ostream& out, const char* base, const char* const (&names)[N]) const
    {
        out << std::setw(10) << "bytes";
        for (const char* name : names) {
            out << ' ' << std::setw(17) << name;
        }
        out << '\n' << std::fixed << std::setprecision(2);
        for (const auto& [size, byName] : times_) {
            const auto divisor = byName.find(base != nullptr ? base : "getLower");
            if (base != nullptr && divisor == byName.end()) {
                continue;
            }
            out << std::setw(10) << size;
            for (const char* name : names) {
                const auto it = byName.find(name);
                out << ' ' << std::setw(17);
                if (it == byName.end() || divisor == byName.end()) {
                    out << "-";
                } else if (base != nullptr) {
                    out << it->second / divisor->second;
                } else {
                    out << divisor->second / it->second;
                }
            }
            out << '\n';
        }
    }

    benchmark::BenchmarkReporter& display_;
    std::map<unsigned long long, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Ratios mean something only when both sides met the same machine, so by default every
    // benchmark is repeated, the repetitions are shuffled among each other, and medians are
    // compared. A default gives way to the user's environment variable, and to the user's flag,
    // which comes later on the command line and so wins.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    const std::pair<const char*, char*> defaults[] = {
        {"BENCHMARK_REPETITIONS", repetitions},
        {"BENCHMARK_ENABLE_RANDOM_INTERLEAVING", interleave},
        {"BENCHMARK_REPORT_AGGREGATES_ONLY", aggregates},
    };
    for (const auto& [variable, flag] : defaults) {
        if (std::getenv(variable) == nullptr) {
            args.insert(args.begin() + 1, flag);
        }
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    RatioReporter reporter(*benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
