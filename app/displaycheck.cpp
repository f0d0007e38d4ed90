#include "app/displaycheck.h"

#include <QByteArray>
#include <QList>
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

struct HeldMessage
{
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    QByteArray category;
    QString text;
};

// A message handler and a category filter are plain functions: what they need lives here.
struct GuardState
{
    std::mutex mutex;
    QList<HeldMessage> held;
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
    state.held.append({type, context.file, context.line, context.function, context.category, text});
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
    QList<HeldMessage> held;
    {
        const std::lock_guard lock(state.mutex);
        held.swap(state.held);
        state.reasons.clear();
    }
    for (const HeldMessage &message : std::as_const(held)) {
        const QMessageLogContext context(
            message.file.isNull() ? nullptr : message.file.constData(), message.line,
            message.function.isNull() ? nullptr : message.function.constData(),
            message.category.isNull() ? nullptr : message.category.constData());
        if (state.previousHandler)
            state.previousHandler(message.type, context, message.text);
    }
}
