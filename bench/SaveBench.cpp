#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileWriter.h"

// A save of a file with one name, as the program saves an equation, beside the least a
// safe save must do: write a new file, sync it, rename it over the old one and sync the
// folder. The writer's figure over the reference's is its own cost.

namespace {

const std::vector<std::uint8_t> Contents(64 << 10, 0x5A);

} // namespace

static void BM_SaveByRename(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("f.qzt").toStdString();
    ReplaceFileContents(file, Contents);
    for (auto _ : state)
        if (ReplaceFileContents(file, Contents)) state.SkipWithError("the save failed");
}
BENCHMARK(BM_SaveByRename)->Unit(benchmark::kMicrosecond);

static void BM_PlainWriteSyncRename(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string file = dir.filePath("f.qzt").toStdString(), fresh = file + ".new";
    for (auto _ : state) {
        const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const bool done = fd >= 0 && ::write(fd, Contents.data(), Contents.size()) == ssize_t(Contents.size()) &&
                          ::fsync(fd) == 0 && ::close(fd) == 0 && ::rename(fresh.c_str(), file.c_str()) == 0;
        const int folder = ::open(dir.path().toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!done || folder < 0 || ::fsync(folder) != 0) state.SkipWithError("the reference failed");
        ::close(folder);
    }
}
BENCHMARK(BM_PlainWriteSyncRename)->Unit(benchmark::kMicrosecond);
