#include "app/gamestarter.h"

#include "app/messages.h"
#include "app/probe.h"

#include <QComboBox>
#include <QListWidget>

GameStarter::GameStarter(QWidget *parent, SystemQuery query)
    : QDialog(parent), systemQuery(std::move(query))
{
    setupForm(form, this);
    readSettingsFile();
    loadSettings();
    on_fullscreen_clicked();
    probeSystem();
    showCredits();
}

GameStarter::~GameStarter()
{
    saveSettings();
}

void GameStarter::readSettingsFile()
{
    const settings::ReadStatus status =
        settings::readSettingsDocument(settings::kSettingsFileName, document);
    documentReadable = status == settings::ReadStatus::Ok;
    if (status == settings::ReadStatus::OpenFailed) {
        showStarterMessage(this, tr("Starter"), QStringLiteral("can't open config.xml"));
        close();
    }
    if (!documentReadable) {
        showStarterMessage(this, tr("Starter"), QStringLiteral("can't load object DOM config.xml"));
        close();
    }
}

void GameStarter::writeSettingsFile()
{
    // A file we could not read is the user's, not ours to replace.
    if (documentReadable)
        settings::writeSettingsDocument(settings::kSettingsFileName, document);
}

void GameStarter::probeSystem()
{
    const SystemReport report = systemQuery ? systemQuery() : SystemReport{};
    const ProbeOutcome outcome =
        applySystemReport(report, document, form.resolution->currentIndex());

    int row = 0;
    for (const QString &text : outcome.rowsBeforeMessage)
        form.infos->insertItem(row++, text);
    if (outcome.showMalformedMessage)
        showStarterMessage(this, QStringLiteral("Starter"),
                           QStringLiteral("Error:config.xml is malformed"));
    for (const QString &text : outcome.rowsAfterMessage)
        form.infos->insertItem(row++, text);

    if (outcome.replaced) {
        form.resolution->clear();
        form.resolution->addItems(outcome.resolutionItems);
        form.resolution->setCurrentIndex(outcome.resolutionIndex);
    }
}
