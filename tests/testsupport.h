#pragma once

#include "probe/systemreport.h"

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

#include <sys/types.h>

class QWidget;

// A fresh temporary working directory for the lifetime of the object.
class TempWorkDir
{
public:
    TempWorkDir();
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir &) = delete;
    TempWorkDir &operator=(const TempWorkDir &) = delete;

    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }

private:
    QTemporaryDir dir;
    QString previous;
};

QByteArray readBytes(const QString &path);
bool writeBytes(const QString &path, const QByteArray &bytes);

// Closes every modal message box as soon as it appears and records its title and text,
// so no test can hang on one.
class MessageBoxCloser : public QObject
{
    Q_OBJECT
public:
    explicit MessageBoxCloser(QObject *parent = nullptr);
    ~MessageBoxCloser() override;

    struct Seen
    {
        QString title;
        QString text;
        QString informativeText;
        int buttonCount = 0;
        bool hasDefaultButton = false;
        bool parentIsDialog = false;
        bool parentVisible = false;
        Qt::TextFormat textFormat = Qt::AutoText;
    };
    QList<Seen> seen;
    QStringList texts() const;
    // Runs while a box is open, just before it is closed.
    std::function<void()> whileOpen;

private:
    void poll();
    QTimer timer;
};

// True when no modal widget is left open.
bool noModalLeftOpen();

SystemQuery fakeQuery(const SystemReport &report);
// A report's parts in the toolkit's types, and back, for tests that write them as such.
std::vector<DisplayMode> displayModes(const QList<QSize> &sizes);
QList<QSize> sizesOf(const std::vector<DisplayMode> &modes);
std::vector<std::string> utf8Names(const QStringList &names);
QStringList namesOf(const SystemReport &report);
// The answer of a machine with nothing to report: initialised, no joystick, no mode list.
SystemReport quietReport();

// Installs and removes a translator that marks every text with its context, so tests can tell
// which texts pass through the translation lookup, and under which context.
class MarkingTranslator;
class ContextMarker
{
public:
    ContextMarker();
    ~ContextMarker();
    ContextMarker(const ContextMarker &) = delete;
    ContextMarker &operator=(const ContextMarker &) = delete;
    // Source texts looked up, in order, as "context|text".
    QStringList lookups() const;

private:
    MarkingTranslator *translator;
};

// A PNG file of one colour and that size, as bytes.
QByteArray smallPng(QSize size);

// The widget that the focus stands for: a tab widget is focused through its tab bar.
QString focusName(QWidget *widget);
// The focus from start on, then after each of that many presses of Tab.
QStringList walkWithTab(QWidget *start, int presses);

// The fields of /proc/PID/stat after the process's name, from its state on; empty when there
// is no such process.
QList<QByteArray> processStatus(qint64 pid);

// The processes whose parent is pid, unreaped ones among them.
QList<pid_t> childrenOf(qint64 pid);

// The path of a helper program built beside the tests.
QString helperPath(const QString &name);

// The launcher as main runs it (the helper program runninghelper), once start() is called with
// the process set up; killed if it still runs when this goes. output() is all it has printed.
class LauncherProcess
{
public:
    LauncherProcess() = default;
    ~LauncherProcess();
    LauncherProcess(const LauncherProcess &) = delete;
    LauncherProcess &operator=(const LauncherProcess &) = delete;

    void start();
    QByteArray output();

    QProcess process;

private:
    QByteArray text;
};
