// Throughput of getLower next to a plain copy of the same text (the floor for any function that
// returns a new string), std::tolower through std::transform, and a 256-entry lookup table. After
// the usual report it prints each one's median time as a multiple of the plain copy's.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

std::string getLower(const std::string& str);

namespace {

// The contenders are kept out of line, as getLower is, so that each is timed as a call.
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

// The program's own sample for 13 bytes; otherwise printable ASCII from a fixed pseudo-random
// sequence, about a quarter of it capitals.
const std::string& sampleText(std::size_t size)
{
    static std::map<std::size_t, std::string> texts;
    std::string& text = texts[size];
    if (size == 13) {
        text = "A, b, C, d, E";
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

template <std::string (*Convert)(const std::string&)>
void measure(benchmark::State& state)
{
    const std::string& text = sampleText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string result = Convert(text);
        benchmark::DoNotOptimize(result.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(13)->Arg(4 << 10)->Arg(1 << 20)->Arg(64 << 20);
}

BENCHMARK(measure<plainCopy>)->Name("plainCopy")->Apply(sizes);
BENCHMARK(measure<getLower>)->Name("getLower")->Apply(sizes);
BENCHMARK(measure<transformTolower>)->Name("transformTolower")->Apply(sizes);
BENCHMARK(measure<lookupTable>)->Name("lookupTable")->Apply(sizes);

const char* const contenders[] = {"getLower", "transformTolower", "lookupTable"};

// Passes everything on to the console, and keeps each benchmark's median time (or, run without
// repetitions, its first) for the closing table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || run.run_type == Run::RT_Iteration) {
                double& time = times_[std::stoull(run.run_name.args)][run.run_name.function_name];
                if (median || time == 0) {
                    time = run.GetAdjustedRealTime();
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\nTime as a multiple of plainCopy's, same run (lower is faster):\n%10s",
                    "bytes");
        for (const char* name : contenders) {
            std::printf(" %17s", name);
        }
        std::printf("\n");
        for (const auto& [size, byName] : times_) {
            const auto copy = byName.find("plainCopy");
            if (copy == byName.end()) {
                continue;
            }
            std::printf("%10llu", size);
            for (const char* name : contenders) {
                const auto it = byName.find(name);
                if (it == byName.end()) {
                    std::printf(" %17s", "-");
                } else {
                    std::printf(" %17.2f", it->second / copy->second);
                }
            }
            std::printf("\n");
        }
    }

private:
    std::map<unsigned long long, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Ratios are only meaningful when both sides met the same machine: by default every benchmark
    // is repeated, the repetitions are shuffled among each other, and medians are compared.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
