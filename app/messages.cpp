#include "app/messages.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>

QString gameStarterTr(const char *text)
{
    return QCoreApplication::translate("GameStarter", text);
}

void showStarterMessage(QWidget *parent, const QString &title, const QString &text,
                        const QString &details)
{
    // Built by hand: QMessageBox::information() would make OK the default button.
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setInformativeText(details);
    // Texts hold values from config.xml and the player's output; as rich text they could make
    // the box load files.
    box.setTextFormat(Qt::PlainText);
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    box.exec();
}
