// Command-line set-up shared by the benchmarks that print ratios: five
// repetitions and only their aggregates unless the command line asks for
// other repetitions, so a ratio does not hang on one noisy run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace corvane::bench {

// Initialises Google Benchmark; false when the command line holds an
// argument it does not know (it has then said so).
inline bool InitializeWithMedians(int argc, char** argv)
{
    static std::string repetitions = "--benchmark_repetitions=5";
    static std::string aggregates = "--benchmark_report_aggregates_only=true";
    static std::vector<char*> args;
    args.assign(argv, argv + argc);
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!given && !args.empty()) {
        args.insert(args.begin() + 1, repetitions.data());
        args.insert(args.begin() + 2, aggregates.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

} // namespace corvane::bench
