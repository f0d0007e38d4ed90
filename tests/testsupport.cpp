/*
 * Fixtures and small helpers that the launcher's tests share, from throwaway folders and made-up
 * probe reports to focus walks and reads of /proc. Those that change process-wide state, the
 * working directory and the installed translator, do so in the constructor and undo it in the
 * destructor, so their scope decides how long the change lasts. The message box closer works from
 * a timer and so acts only while an event loop runs, the box's own included. The launcher is
 * started as a separate process, and its output is gathered piece by piece.
 */
#include "testsupport.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTranslator>

// The old directory is noted before the change, as the destructor goes back to it. Without a valid
// temporary folder the working directory stays as it was, so check isValid() before writing to
// relative paths.
TempWorkDir::TempWorkDir() : previous(QDir::currentPath())
{
    if (dir.isValid())
        QDir::setCurrent(dir.path());
}

TempWorkDir::~TempWorkDir()
{
    // Leaves the folder first: dir is destroyed after this body and removes it.
    QDir::setCurrent(previous);
}

// An unreadable file and an empty one both give empty bytes.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

MessageBoxCloser::MessageBoxCloser(QObject *parent) : QObject(parent)
{
    timer.setInterval(5);
    connect(&timer, &QTimer::timeout, this, &MessageBoxCloser::poll);
    timer.start();
}

MessageBoxCloser::~MessageBoxCloser() = default;

QStringList MessageBoxCloser::texts() const
{
    QStringList result;
    for (const Seen &s : seen)
        result << s.text;
    return result;
}

void MessageBoxCloser::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    auto *box = qobject_cast<QMessageBox *>(modal);
    // Other modal widgets are neither recorded nor closed, so noModalLeftOpen() can still find
    // them.
    if (!box)
        return;
    Seen s;
    s.title = box->windowTitle();
    s.text = box->text();
    s.informativeText = box->informativeText();
    s.buttonCount = int(box->buttons().size());
    s.hasDefaultButton = box->defaultButton() != nullptr;
    s.parentIsDialog = box->parentWidget() && box->parentWidget()->inherits("GameStarter");
    s.parentVisible = box->parentWidget() && box->parentWidget()->isVisible();
    s.textFormat = box->textFormat();
    // A label may have another format than the box reports. PlainText is recorded only if the box
    // and each label with text use it; otherwise the last label that differs decides.
    for (const QLabel *label : box->findChildren<QLabel *>()) {
        if (!label->text().isEmpty() && label->textFormat() != Qt::PlainText)
            s.textFormat = label->textFormat();
    }
    // Recorded before the callback, which can thus already read this box as the last entry of
    // seen.
    seen.append(s);
    if (whileOpen)
        whileOpen();
    box->done(QMessageBox::Ok);
}

bool noModalLeftOpen()
{
    return QApplication::activeModalWidget() == nullptr;
}

SystemQuery fakeQuery(const SystemReport &report)
{
    // The report is captured by value, so the query may outlive the caller's copy.
    return [report] { return report; };
}

std::vector<DisplayMode> displayModes(const QList<QSize> &sizes)
{
    std::vector<DisplayMode> modes;
    for (const QSize &size : sizes)
        modes.push_back({size.width(), size.height()});
    return modes;
}

QList<QSize> sizesOf(const std::vector<DisplayMode> &modes)
{
    QList<QSize> sizes;
    for (const DisplayMode &mode : modes)
        sizes << QSize(mode.width, mode.height);
    return sizes;
}

std::vector<std::string> utf8Names(const QStringList &names)
{
    std::vector<std::string> utf8;
    for (const QString &name : names)
        utf8.push_back(name.toStdString());
    return utf8;
}

QStringList namesOf(const SystemReport &report)
{
    QStringList names;
    for (const std::string &name : report.joystickNames)
        names << QString::fromStdString(name);
    return names;
}

SystemReport quietReport()
{
    SystemReport report;
    report.initialised = true;
    return report;
}

QString helperPath(const QString &name)
{
    return qEnvironmentVariable("GAMESTARTER_HELPERS") + QLatin1Char('/') + name;
}

LauncherProcess::~LauncherProcess()
{
    // Waits after the kill so that the child has ended before the QProcess member is destroyed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

void LauncherProcess::start()
{
    process.start(helperPath(QStringLiteral("runninghelper")));
}

QByteArray LauncherProcess::output()
{
    // Each read drains what has arrived so far, so text keeps the earlier pieces.
    text += process.readAllStandardOutput();
    return text;
}

class MarkingTranslator : public QTranslator
{
public:
    QStringList seen;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (!sourceText)
            return {};
        // Empty texts are recorded too, so a test can tell that none was looked up; they
        // stay empty.
        const_cast<MarkingTranslator *>(this)->seen
            << QString::fromUtf8(context) + QLatin1Char('|') + QString::fromUtf8(sourceText);
        if (!*sourceText)
            return {};
        // Source text "Quit" in context "Dialog" is recorded as "Dialog|Quit" and shown as
        // "[Dialog]Quit".
        return QLatin1Char('[') + QString::fromUtf8(context) + QLatin1Char(']') +
               QString::fromUtf8(sourceText);
    }
};

ContextMarker::ContextMarker() : translator(new MarkingTranslator)
{
    QCoreApplication::installTranslator(translator);
}

ContextMarker::~ContextMarker()
{
    // Installing does not pass ownership to Qt, so the translator is taken out and then deleted
    // here.
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

QStringList ContextMarker::lookups() const
{
    return translator->seen;
}

QByteArray smallPng(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString focusName(QWidget *widget)
{
    if (!widget)
        return QStringLiteral("<none>");
    // The tab bar is an inner child of the tab widget; the parent carries the name a test knows.
    if (qobject_cast<QTabBar *>(widget) && widget->parentWidget())
        return widget->parentWidget()->objectName();
    return widget->objectName();
}

QStringList walkWithTab(QWidget *start, int presses)
{
    QStringList names;
    start->setFocus(Qt::TabFocusReason);
    names << focusName(QApplication::focusWidget());
    for (int i = 0; i < presses; ++i) {
        // Each press goes to the widget focused at that moment, so the window must be active
        // beforehand or there is no target. Three presses give four names, the start included.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        names << focusName(QApplication::focusWidget());
    }
    return names;
}

QList<QByteArray> processStatus(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    // "pid (name) state ppid ...": the name may hold anything but ends at the last ')'.
    const QByteArray line = stat.readAll();
    // Skips the bracket and the blank after it: "42 (a) b) S 7 1" gives "S", "7", "1", so the
    // state is field 0 and the parent field 1.
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}

// The processes whose parent is pid, unreaped ones among them.
QList<pid_t> childrenOf(qint64 pid)
{
    QList<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const pid_t candidate = entry.toInt(&isPid);
        if (!isPid)
            continue;
        const QList<QByteArray> fields = processStatus(candidate);
        // A process can end between the listing and this read, which then yields too few fields.
        if (fields.size() > 1 && fields.at(1).toLongLong() == pid)
            children << candidate;
    }
    return children;
}
