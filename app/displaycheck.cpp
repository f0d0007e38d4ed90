#include "app/displaycheck.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Qt says why a library it found would not load only at this category's debug level.
constexpr char kLibraryCategory[] = "qt.core.library";
const QString kCannotLoad = QStringLiteral("cannot load: ");

// A message handler and a category filter are plain functions: what they need lives here.
struct GuardState
{
    std::mutex mutex;
    QByteArray held;     // as Qt's own handler would have written them: to standard error
    QStringList reasons; // Qt's words for each library it could not load
    QtMessageHandler previousHandler = nullptr;
    QLoggingCategory::CategoryFilter previousFilter = nullptr;
    std::atomic<bool> libraryDebugWanted = false; // by the rules Qt was given
};

GuardState &guardState()
{
    static GuardState state;
    return state;
}

void hearLibraryFailures(QLoggingCategory *category)
{
    GuardState &state = guardState();
    if (state.previousFilter)
        state.previousFilter(category);
    if (qstrcmp(category->categoryName(), kLibraryCategory) != 0)
        return;
    state.libraryDebugWanted = category->isDebugEnabled();
    category->setEnabled(QtDebugMsg, true);
}

QString failureLine(const QStringList &reasons)
{
    QStringList given;
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const QString value = qEnvironmentVariable(name); !value.isEmpty())
            given << QString::fromLatin1(name) + u'=' + value;
    }
    QString line = QStringLiteral("gamestarter: no display to open the dialog on");
    if (!given.isEmpty())
        line += QStringLiteral(" (Qt could not open one with ") + given.join(QStringLiteral(", "));
    if (!reasons.isEmpty())
        line += (given.isEmpty() ? QStringLiteral(" (") : QStringLiteral(": ")) +
                reasons.join(QStringLiteral("; "));
    if (!given.isEmpty() || !reasons.isEmpty())
        line += u')';
    return line;
}

void holdOrFail(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    GuardState &state = guardState();
    const std::lock_guard lock(state.mutex);
    if (type == QtFatalMsg) {
        // Qt would abort after this; the probe's child dies with the launcher.
        const QByteArray line = failureLine(state.reasons).toLocal8Bit() + '\n';
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (type == QtDebugMsg && qstrcmp(context.category, kLibraryCategory) == 0) {
        if (const qsizetype at = text.indexOf(kCannotLoad); at >= 0) {
            const QString reason = text.mid(at + kCannotLoad.size()).trimmed();
            if (!state.reasons.contains(reason))
                state.reasons << reason;
        }
        if (!state.libraryDebugWanted)
            return;
    }
    state.held += qFormatLogMessage(type, context, text).toLocal8Bit() + '\n';
}

} // namespace

PlatformFailureGuard::PlatformFailureGuard()
{
    GuardState &state = guardState();
    state.previousHandler = qInstallMessageHandler(holdOrFail);
    state.previousFilter = QLoggingCategory::installFilter(hearLibraryFailures);
}

PlatformFailureGuard::~PlatformFailureGuard()
{
    release();
}

void PlatformFailureGuard::release()
{
    if (released)
        return;
    released = true;
    GuardState &state = guardState();
    QLoggingCategory::installFilter(state.previousFilter);
    qInstallMessageHandler(state.previousHandler);
    const std::lock_guard lock(state.mutex);
    std::fwrite(state.held.constData(), 1, std::size_t(state.held.size()), stderr);
    state.held.clear();
    state.reasons.clear();
}
