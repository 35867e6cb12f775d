// What data logging costs the processing thread for one logged frame: the row of a new frame's
// results formatted and appended to the log (opened and closed each time, as the log is kept).
#include "files/DataLog.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

static void BM_DataLogRow(benchmark::State& state) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("lumetra-bench-log-" + std::to_string(::getpid()) + ".txt");
    lumetra::files::createLogFile(path.string(), "header\r\n ");
    CImageRecord record;
    record.m_definition = 2;
    std::uint64_t frame = 0;
    for (auto _ : state) {
        ++frame;
        record.m_diameterX = 400.0f + static_cast<float>(frame % 97);
        record.m_centroidX = static_cast<float>(frame % 2048);
        const std::string row = lumetra::files::logRowText(
            1'700'000'000 + static_cast<std::time_t>(frame / 30), frame * 33, record, false);
        benchmark::DoNotOptimize(lumetra::files::appendLogRow(path.string(), row));
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_DataLogRow);
