#include "app/gamestarter.h"

#include "app/applyreport.h"
#include "app/commandpreview.h"
#include "app/messages.h"
#include "settings/binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <algorithm>
#include <utility>

#include <cstdio>

namespace {

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

void setItems(QComboBox *box, const QStringList &items, int current)
{
    box->clear();
    box->addItems(items);
    box->setCurrentIndex(current);
}

} // namespace

GameStarter::GameStarter(QWidget *parent, const SystemQuery &systemQuery, ProbeStep probeStep)
    : QDialog(parent), pendingProbe(systemQuery)
{
    setupForm(form, this);
    readSettingsFile();
    loadSettings();
    on_fullscreen_clicked();
    if (probeStep == ProbeStep::AtConstruction)
        probeSystem();
    showCredits();
    connectCommandPreview();
}

GameStarter::~GameStarter()
{
    saveSettings();
}

void GameStarter::readSettingsFile()
{
    QString note;
    const settings::ReadStatus status = settingsFiles.read(document, &note);
    if (!note.isEmpty())
        std::fprintf(stderr, "gamestarter: %s\n", note.toLocal8Bit().constData());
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
    if (!documentReadable)
        return;
    // Where neither the game's file nor the player's copy takes the choices, or one that
    // should did not, the player is told why, if only on standard error: the dialog is gone.
    const settings::SaveOutcome saved = settingsFiles.save(document);
    if (saved.written.isEmpty())
        std::fprintf(stderr, "gamestarter: the choices were not saved: %s\n",
                     saved.failure.toLocal8Bit().constData());
    else if (!saved.failure.isEmpty())
        std::fprintf(stderr, "gamestarter: %s; the choices were saved in %s\n",
                     saved.failure.toLocal8Bit().constData(),
                     saved.written.toLocal8Bit().constData());
}

void GameStarter::loadSettings()
{
    // Programmatic changes, not clicks: the slots of the reactions do not run.
    const settings::DialogState state = settings::dialogStateFrom(document);
    setItems(form.resolution, state.resolutionItems, state.resolutionIndex);
    setItems(form.depth, state.depthItems, state.depthIndex);
    for (std::size_t i = 0; i < settings::kSwitches.size(); ++i)
        findChild<QCheckBox *>(settings::tagString(settings::kSwitches[i].tag))
            ->setChecked(state.switches[i]);
    // An empty name would find any radio button.
    if (!state.stereoMode.isEmpty())
        findChild<QRadioButton *>(state.stereoMode)->setChecked(true);
}

settings::DialogState GameStarter::widgetState() const
{
    settings::DialogState state;
    state.resolutionItems = itemsOf(form.resolution);
    state.depthItems = itemsOf(form.depth);
    state.resolutionIndex = form.resolution->currentIndex();
    state.depthIndex = form.depth->currentIndex();
    for (std::size_t i = 0; i < settings::kSwitches.size(); ++i)
        state.switches[i] =
            findChild<QCheckBox *>(settings::tagString(settings::kSwitches[i].tag))->isChecked();
    for (const std::size_t i : settings::kStereoSaveOrder) {
        const QString name = settings::tagString(settings::kStereoModes[i].name);
        if (findChild<QRadioButton *>(name)->isChecked()) {
            state.stereoMode = name;
            break;
        }
    }
    return state;
}

void GameStarter::saveSettings()
{
    // The stored list follows the hardware even when the dialog was closed before the probe.
    probeSystem();
    settings::storeDialogState(widgetState(), document);
    writeSettingsFile();
}

void GameStarter::showCredits()
{
    form.credit->setTextWhenShown(settings::takeCreditsText(document));
}

void GameStarter::probeSystem()
{
    if (!pendingProbe)
        return;
    const SystemQuery systemQuery = *std::exchange(pendingProbe, std::nullopt);
    const SystemReport report = systemQuery ? systemQuery() : SystemReport{};
    const ProbeOutcome outcome =
        applySystemReport(report, document, form.resolution->currentIndex());

    form.infos->insertItems(0, outcome.rowsBeforeMessage);
    if (outcome.showMalformedMessage)
        showStarterMessage(this, QStringLiteral("Starter"),
                           QStringLiteral("Error:config.xml is malformed"));
    form.infos->insertItems(int(outcome.rowsBeforeMessage.size()), outcome.rowsAfterMessage);

    if (outcome.replaced)
        setItems(form.resolution, outcome.resolutionItems, outcome.resolutionIndex);
}

void GameStarter::on_moreOptions_clicked()
{
    // The form sets the folded size as the minimum and the unfolded one as the maximum, both
    // fitted to the font; the width stays.
    const int folded = minimumHeight();
    const int unfolded = maximumHeight();
    if (height() != folded)
        return;
    keepUnfoldedOnScreen(unfolded - folded);
    // Synchronous repaints make the unfolding visible as it happens. Once the pages are wholly
    // shown, the form gives them back their Tab stops.
    constexpr int kSteps = 13;
    for (int step = 0; step <= kSteps; ++step) {
        resize(width(), folded + (unfolded - folded) * step / kSteps);
        repaint();
    }
}

void GameStarter::keepUnfoldedOnScreen(int growth)
{
    // A Wayland client cannot place its window; the compositor keeps it where it likes.
    if (QGuiApplication::platformName().startsWith(u"wayland"))
        return;
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    const QRect frame = frameGeometry();
    const int overflow = frame.bottom() + growth - room.bottom();
    if (overflow > 0)
        move(frame.x(), std::max(room.top(), frame.y() - overflow));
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
    const QStringList searched = playerSearchDirectories();
    const QString program = findPlayerProgram(searched);
    const QStringList received = processArguments(arguments);
    // Checked before the start, which would only say that it failed, not which argument.
    const QString tooLong =
        program.isEmpty()
            ? QString()
            : argumentsPastLimits(program, received, environmentBytes(), systemArgumentLimits());
    StartedPlayer started;
    started.command = shellQuoted(QStringList{program} + received);
    const int error =
        program.isEmpty() || !tooLong.isEmpty()
            ? -1
            : startPlayer(program, received, playerLogPath(QDir::currentPath()), &started);
    if (error == 0)
        player = started;
    else
        showStarterMessage(this, tr("Starter"), startFailureText(arguments, tooLong),
                           tooLong.isEmpty() ? startFailureReason(program, error, searched,
                                                                  brokenInterpreterOf(program))
                                             : QString());
    close();
}

QList<QAbstractButton *> GameStarter::optionButtons() const
{
    QList<QAbstractButton *> buttons;
    for (const settings::SwitchOption &option : settings::kSwitches)
        buttons << findChild<QCheckBox *>(settings::tagString(option.tag));
    for (const settings::StereoMode &mode : settings::kStereoModes)
        buttons << findChild<QRadioButton *>(settings::tagString(mode.name));
    return buttons;
}

void GameStarter::connectCommandPreview()
{
    const auto update = [this] { updateCommandPreview(); };
    for (QComboBox *list : {form.resolution, form.depth})
        connect(list, &QComboBox::currentIndexChanged, &previewConnections, update);
    for (QAbstractButton *button : optionButtons())
        connect(button, &QAbstractButton::toggled, &previewConnections, update);
    updateCommandPreview();
}

void GameStarter::updateCommandPreview()
{
    form.go->setToolTip(commandToolTip(commandPreview(buildPlayerArguments())));
}
