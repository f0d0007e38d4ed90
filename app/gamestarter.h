#pragma once

#include "app/launch.h"
#include "app/systemreport.h"
#include "forms/gamestarterform.h"
#include "settings/binding.h"
#include "settings/dialogstate.h"
#include "settings/settingsdocument.h"

#include <QDialog>

#include <optional>

class QStringListModel;

// The launcher's one dialog: reads config.xml and probes the system while it is built,
// starts the player on "Go !!", and stores the choices when it is destroyed.
class GameStarter : public QDialog
{
    Q_OBJECT

public:
    // systemQuery answers the probe; tests pass a fake one.
    explicit GameStarter(QWidget *parent = nullptr, SystemQuery systemQuery = querySdlSystem);
    ~GameStarter() override;

    // The player's arguments for the dialog's current state; changes nothing.
    PlayerArguments buildPlayerArguments() const;

private slots:
    void on_moreOptions_clicked();
    void on_go_clicked();
    void on_fullscreen_clicked();

private:
    void readSettingsFile();
    void writeSettingsFile();
    void loadSettings();
    void saveSettings();
    void showCredits();
    void probeSystem();
    void setResolutionItems(const QStringList &items);
    // What the widgets hold now.
    settings::DialogState widgetState() const;
    // Keeps the go button's tooltip showing the command "Go !!" would start.
    void connectCommandPreview();
    void disconnectCommandPreview();
    void updateCommandPreview();

    GameStarterForm form;
    SettingsDocument document;
    SystemQuery systemQuery;
    // What the two boxes hold, kept beside them: the state is then taken without reading
    // every item back, and a list that did not change is not put in again.
    QStringList resolutionItems;
    QStringList depthItems;
    // The shared model the first long resolution list went into, the load's or the probe's;
    // none while the box keeps its own.
    QStringListModel *resolutionModel = nullptr;
    // The resolution list as the load read it, for the probe to compare with its modes
    // instead of reading the document's list again.
    std::optional<settings::ResolutionList> loadedResolutions;
    // The load's index of the settings, kept for the store while it is true to the document.
    std::optional<settings::SettingIndex> settingIndex;
    // False after a failed read: the user's file, or its absence, is then left as it was.
    bool documentReadable = false;
};
