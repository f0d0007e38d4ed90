#pragma once

#include "app/launch.h"
#include "app/playerstart.h"
#include "forms/gamestarterform.h"
#include "probe/systemreport.h"
#include "settings/dialogstate.h"
#include "settings/settingsdocument.h"
#include "settings/settingsfiles.h"

#include <QDialog>

#include <optional>

// The launcher's one dialog: reads config.xml and probes the system while it is built, or when
// asked, starts the player on "Go !!", and stores the choices when it is destroyed.
class GameStarter : public QDialog
{
    Q_OBJECT

public:
    enum class ProbeStep
    {
        AtConstruction,
        WhenAsked
    };

    // systemQuery answers the probe step: the probe's child in the launcher, a fixed report in
    // tests. Without one the probe reads as a failed SDL start. With ProbeStep::WhenAsked the
    // step waits for probeSystem(), or for the save, which stores the hardware's list.
    explicit GameStarter(QWidget *parent = nullptr, const SystemQuery &systemQuery = {},
                         ProbeStep probeStep = ProbeStep::AtConstruction);
    ~GameStarter() override;

    // The probe step, once: lists joysticks and modes and replaces the resolution list. Later
    // calls do nothing.
    void probeSystem();

    // The player's arguments for the dialog's current state; changes nothing.
    PlayerArguments buildPlayerArguments() const;
    // The player "Go !!" started, for the watch of its first moments once the dialog is gone.
    const std::optional<StartedPlayer> &startedPlayer() const { return player; }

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
    // On X11, moves the window up where growing by growth would take it past the bottom of the
    // screen's available area.
    void keepUnfoldedOnScreen(int growth);
    // What the widgets hold now.
    settings::DialogState widgetState() const;
    // Every check box and radio button that a row of the option tables names.
    QList<QAbstractButton *> optionButtons() const;
    // Keeps the go button's tooltip showing the command "Go !!" would start.
    void connectCommandPreview();
    void updateCommandPreview();

    GameStarterForm form;
    SettingsDocument document;
    // The game's config.xml, or the player's own copy of it.
    settings::SettingsFiles settingsFiles = settings::SettingsFiles::forWorkingDirectory();
    // False after a failed read: the user's file, or its absence, is then left as it was.
    bool documentReadable = false;
    // Until the probe step has run.
    std::optional<SystemQuery> pendingProbe;
    std::optional<StartedPlayer> player;
    // The preview's connections end with this member, before the base class deletes the
    // widgets: none of their signals may reach a dialog that is partly gone.
    QObject previewConnections;
};
