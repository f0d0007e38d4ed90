#include "app/gamestarter.h"

#include "app/commandpreview.h"
#include "app/messages.h"
#include "app/probe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <array>

GameStarter::GameStarter(QWidget *parent, SystemQuery query)
    : QDialog(parent), systemQuery(std::move(query))
{
    setupForm(form, this);
    readSettingsFile();
    loadSettings();
    on_fullscreen_clicked();
    probeSystem();
    showCredits();
    connectCommandPreview();
}

GameStarter::~GameStarter()
{
    saveSettings();
    disconnectCommandPreview();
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
        applySystemReport(report, document, form.resolution->currentIndex(),
                          loadedResolutions ? &*loadedResolutions : nullptr);
    // The probe may have replaced the list; what the load read of it holds no longer.
    loadedResolutions.reset();
    if (outcome.listRebuilt)
        settingIndex.reset();

    form.infos->insertItems(0, outcome.rowsBeforeMessage);
    if (outcome.showMalformedMessage)
        showStarterMessage(this, QStringLiteral("Starter"),
                           QStringLiteral("Error:config.xml is malformed"));
    form.infos->insertItems(int(outcome.rowsBeforeMessage.size()), outcome.rowsAfterMessage);

    if (outcome.replaced) {
        if (outcome.resolutionItems != resolutionItems)
            setResolutionItems(outcome.resolutionItems);
        form.resolution->setCurrentIndex(outcome.resolutionIndex);
    }
}

namespace {

// Every widget whose state goes into the player's command line.
auto previewLists(const GameStarterForm &f)
{
    return std::to_array<QComboBox *>({f.resolution, f.depth});
}

constexpr std::size_t kPreviewButtons = settings::kSwitches.size() + settings::kStereoModes.size();

std::array<QAbstractButton *, kPreviewButtons> previewSwitches(const GameStarterForm &f)
{
    std::array<QAbstractButton *, kPreviewButtons> buttons = {};
    auto next = buttons.begin();
    for (const settings::SwitchOption &option : settings::kSwitches)
        *next++ = f.*option.widget;
    for (const settings::StereoMode &mode : settings::kStereoModes)
        *next++ = f.*mode.widget;
    return buttons;
}

} // namespace

void GameStarter::connectCommandPreview()
{
    for (QComboBox *list : previewLists(form))
        connect(list, &QComboBox::currentIndexChanged, this, &GameStarter::updateCommandPreview);
    for (QAbstractButton *button : previewSwitches(form))
        connect(button, &QAbstractButton::toggled, this, &GameStarter::updateCommandPreview);
    updateCommandPreview();
}

void GameStarter::disconnectCommandPreview()
{
    // The base class deletes the widgets after this part of the object is gone; none of
    // their signals may reach it then.
    for (QComboBox *list : previewLists(form))
        list->disconnect(this);
    for (QAbstractButton *button : previewSwitches(form))
        button->disconnect(this);
}

void GameStarter::updateCommandPreview()
{
    form.go->setToolTip(commandToolTip(commandPreview(buildPlayerArguments())));
}
