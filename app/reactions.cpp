// The dialog's answers to the user: unfold, depth follows fullscreen, and "Go !!".
#include "app/gamestarter.h"

#include "app/messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProcess>

void GameStarter::on_moreOptions_clicked()
{
    if (height() != 240)
        return;
    // The form fixes the width to fit the platform font (minimum = maximum); keep it. Once
    // the pages are wholly shown, the form gives them back their Tab stops.
    // Synchronous repaints make the unfolding visible as it happens.
    for (int h = 240; h <= 379; h += 10) {
        resize(maximumWidth(), h);
        repaint();
    }
}

void GameStarter::on_fullscreen_clicked()
{
    form.depth->setDisabled(!form.fullscreen->isChecked());
}

PlayerArguments GameStarter::buildPlayerArguments() const
{
    return playerArgumentsFor(widgetState(), document);
}

void GameStarter::on_go_clicked()
{
    const PlayerArguments arguments = buildPlayerArguments();
    // By full path, so the player found is the one started; one argument per entry, so
    // nothing in config.xml can split, join or add arguments.
    const QString program = findPlayerProgram(playerSearchDirectories());
    if (program.isEmpty() || !QProcess::startDetached(program, processArguments(arguments))) {
        showStarterMessage(this, tr("Starter"),
                           tr("cannot execute 'zandrelplayer %1'.").arg(argumentString(arguments)));
    }
    close();
}
