#include "app/messages.h"

#include <QMessageBox>

void showStarterMessage(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}
