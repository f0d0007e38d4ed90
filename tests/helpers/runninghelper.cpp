// Runs the launcher as main does, and prints "running" once the event loop has started and the
// probe step has run, so a test knows when to act on the process. Then the application's
// desktop file name on a line "desktop file name: NAME", one line "SDL mapped: yes" or
// "SDL mapped: no" for this process, one line "checked: NAME" per check box and radio button
// that is on, the command "Go !!" would start on a line "command: COMMAND", and one line
// "info: TEXT" per row of the info list.
// Lines on standard input act as a player would: "click NAME" clicks that button, "escape"
// presses Escape in the dialog, "close boxes" from then on prints every message box, the dialog's
// and any shown after it, as "box: TITLE", "box text: TEXT" and "box details: DETAILS" (each
// line break as "\n"), and closes it; "focus" prints the line "focus: NAME" of the widget that
// has the focus (that of a tab widget for its tab bar, "none" for no widget).
#include "app/run.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include <link.h>
#include <unistd.h>

namespace {

bool sdlMapped()
{
    const auto visit = [](dl_phdr_info *info, size_t, void *) {
        return info->dlpi_name && std::strstr(info->dlpi_name, "libSDL2") ? 1 : 0;
    };
    return dl_iterate_phdr(visit, nullptr) != 0;
}

QWidget *dialog()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->inherits("GameStarter"))
            return window;
    }
    return nullptr;
}

QByteArray oneLine(const QString &text)
{
    return text.toLocal8Bit().replace('\n', "\\n");
}

void closeBoxes()
{
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        std::printf("box: %s\nbox text: %s\nbox details: %s\n", oneLine(box->windowTitle()).data(),
                    oneLine(box->text()).data(), oneLine(box->informativeText()).data());
        std::fflush(stdout);
        box->done(QMessageBox::Ok);
    });
    poll->start(20);
}

void act(const QByteArray &line)
{
    if (line == "close boxes") {
        closeBoxes();
        return;
    }
    QWidget *window = dialog();
    if (!window)
        return;
    if (line.startsWith("click ")) {
        if (auto *button = window->findChild<QAbstractButton *>(QString::fromLatin1(line.mid(6))))
            button->click();
    } else if (line == "escape") {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QCoreApplication::sendEvent(target, &release);
    } else if (line == "focus") {
        QWidget *focused = QApplication::focusWidget();
        if (focused && focused->inherits("QTabBar"))
            focused = focused->parentWidget();
        std::printf("focus: %s\n", focused ? qPrintable(focused->objectName()) : "none");
        std::fflush(stdout);
    }
}

void takeCommands()
{
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, qApp);
    QObject::connect(input, &QSocketNotifier::activated, [input] {
        static QByteArray pending;
        char buffer[256];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input->setEnabled(false);
            return;
        }
        pending.append(buffer, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            act(line);
        }
    });
}

// The dialog once the probe step has run: it always leaves a row in the info list.
bool probed()
{
    const QWidget *window = dialog();
    const auto *infos =
        window ? window->findChild<QListWidget *>(QStringLiteral("infos")) : nullptr;
    return !infos || infos->count() > 0;
}

void announceRunning()
{
    auto *wait = new QTimer(qApp);
    QObject::connect(wait, &QTimer::timeout, [wait] {
        if (!probed())
            return;
        wait->deleteLater();
        std::puts("running");
        std::printf("desktop file name: %s\n",
                    QGuiApplication::desktopFileName().toLocal8Bit().constData());
        std::printf("SDL mapped: %s\n", sdlMapped() ? "yes" : "no");
        if (QWidget *window = dialog()) {
            for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
                if (button->isChecked())
                    std::printf("checked: %s\n", qPrintable(button->objectName()));
            }
            if (const auto *go = window->findChild<QPushButton *>(QStringLiteral("go")))
                std::printf("command: %s\n", qPrintable(go->toolTip()));
            if (const auto *infos = window->findChild<QListWidget *>(QStringLiteral("infos"))) {
                for (int i = 0; i < infos->count(); ++i)
                    std::printf("info: %s\n", qPrintable(infos->item(i)->text()));
            }
        }
        std::fflush(stdout);
        takeCommands();
    });
    wait->start(5);
}

} // namespace

// Runs as the application object is built, so the timer fires once its event loop runs.
Q_COREAPP_STARTUP_FUNCTION(announceRunning)

int main(int argc, char **argv)
{
    return runGameStarter(argc, argv);
}
