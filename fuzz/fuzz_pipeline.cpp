// libFuzzer target: any bytes as config.xml, through the launcher's pure functions alone (read,
// reading guard, load into the dialog's state, probe, credits, store, save, read again), with
// the save's promises checked on every input. No widgets and no files, so it runs thousands
// of inputs a second; fuzz_settings runs the whole dialog on what this one keeps.
#include "fuzz/properties.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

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
