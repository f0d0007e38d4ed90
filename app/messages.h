#pragma once

#include <QString>

class QWidget;

// The launcher's one kind of message: a modal information box with a single OK button and
// no default button.
void showStarterMessage(QWidget *parent, const QString &title, const QString &text);
