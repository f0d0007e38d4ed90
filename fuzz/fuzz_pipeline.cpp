// libFuzzer target: any bytes as config.xml, through the launcher's pure functions alone (read,
// reading guard, load into the dialog's state, probe, credits, store, save, read again), with
// the save's promises checked on every input. No widgets and no files, so it runs thousands
// of inputs a second; fuzz_settings runs the whole dialog on what this one keeps.
#include "fuzz/properties.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Qt's warnings would drown libFuzzer's own report; a fatal one still stops the run.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtFatalMsg) {
            std::fprintf(stderr, "%s\n", qPrintable(text));
            std::abort();
        }
    });
    return 0;
}

extern "C" size_t LLVMFuzzerMutate(std::uint8_t *data, size_t size, size_t maxSize);

// Where a run lets inputs grow past the usual 8 KiB, one mutation in four repeats a piece of
// the input, up to 256 bytes, until the input is a size drawn between its own and the largest
// allowed, evenly on a log scale: a long list, a long text, deep nesting, many escapes. Every
// other mutation is libFuzzer's own, and all of them follow the run's seed.
extern "C" size_t LLVMFuzzerCustomMutator(std::uint8_t *data, size_t size, size_t maxSize,
                                          unsigned int seed)
{
    constexpr size_t kUsualMaxSize = 8192;
    std::minstd_rand random(seed);
    if (maxSize <= kUsualMaxSize || size == 0 || size >= maxSize || random() % 4 != 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const size_t start = random() % size;
    const size_t length = 1 + random() % std::min<size_t>(size - start, 256);
    if (size + length > maxSize)
        return LLVMFuzzerMutate(data, size, maxSize);
    const double share = double(random()) / double(std::minstd_rand::max());
    const auto target = std::clamp<size_t>(
        size_t(double(size) * std::exp(std::log(double(maxSize) / double(size)) * share)),
        size + length, maxSize);
    std::vector<std::uint8_t> grown(data, data + start + length);
    const size_t rest = size - start - length;
    while (grown.size() + length + rest <= target)
        grown.insert(grown.end(), data + start, data + start + length);
    grown.insert(grown.end(), data + start + length, data + size);
    std::copy(grown.begin(), grown.end(), data);
    return grown.size();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const double start = fuzz::cpuSeconds();
    const QByteArray input = fuzz::bytesOf(data, size);
    const SystemReport report = fuzz::reportFor(input);
    const fuzz::Session first = fuzz::pureSession(input, report, true);
    if (!first.read)
        fuzz::checkRefusal(input);
    // A file that cannot be read is never written: the session has nothing to save.
    if (first.read) {
        const fuzz::Session again = fuzz::pureSession(first.saved, report, true);
        fuzz::checkSaves(input, first, again, report);
    }
    // The session on the input and the one on what it saved.
    fuzz::checkCpuBound(start, input, 2);
    return 0;
}
