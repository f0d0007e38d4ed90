#include "app/messages.h"

#include <QMessageBox>

void showStarterMessage(QWidget *parent, const QString &title, const QString &text)
{
    // Built by hand: QMessageBox::information() would make OK the default button.
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    // Texts hold values from config.xml; as rich text they could make the box load files.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
