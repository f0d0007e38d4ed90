#pragma once

#include <QString>

class QWidget;

// text as the launcher's own messages are translated: under the context "GameStarter".
QString gameStarterTr(const char *text);

// The launcher's one kind of message: a modal information box with a single OK button and
// no default button. details, where there are any, go on below the text.
void showStarterMessage(QWidget *parent, const QString &title, const QString &text,
                        const QString &details = {});
