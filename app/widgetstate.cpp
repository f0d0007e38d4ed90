// The dialog's half of the settings binding: its widgets to a DialogState and back.
#include "app/gamestarter.h"

#include "forms/creditsbrowser.h"
#include "settings/binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QStringListModel>

settings::DialogState GameStarter::widgetState() const
{
    settings::DialogState state;
    state.resolutionItems = resolutionItems;
    state.depthItems = depthItems;
    state.resolutionIndex = form.resolution->currentIndex();
    state.depthIndex = form.depth->currentIndex();
    for (std::size_t i = 0; i < settings::kSwitches.size(); ++i)
        state.switches[i] = (form.*settings::kSwitches[i].widget)->isChecked();
    for (const std::size_t i : settings::kStereoSaveOrder) {
        const QRadioButton *button = form.*settings::kStereoModes[i].widget;
        if (button->isChecked()) {
            state.stereoMode = button->objectName();
            break;
        }
    }
    return state;
}

void GameStarter::loadSettings()
{
    // Programmatic changes, not clicks: the slots of the reactions do not run.
    settings::LoadedSettings loaded = settings::loadSettingsFrom(document);
    loadedResolutions = std::move(loaded.resolutions);
    settingIndex.emplace(std::move(loaded.index));
    const settings::DialogState &state = loaded.state;
    setResolutionItems(state.resolutionItems);
    form.resolution->setCurrentIndex(state.resolutionIndex);
    form.depth->addItems(state.depthItems);
    depthItems = state.depthItems;
    form.depth->setCurrentIndex(state.depthIndex);
    for (std::size_t i = 0; i < settings::kSwitches.size(); ++i)
        (form.*settings::kSwitches[i].widget)->setChecked(state.switches[i]);
    for (const settings::StereoMode &mode : settings::kStereoModes) {
        QRadioButton *button = form.*mode.widget;
        if (button->objectName() == state.stereoMode) {
            button->setChecked(true);
            break;
        }
    }
}

namespace {

// Past this many items the resolution box gets a model that shares the list.
constexpr qsizetype kShortResolutionList = 64;

} // namespace

void GameStarter::setResolutionItems(const QStringList &items)
{
    // A list can be long: a model that shares it costs nothing, where the box's own model
    // makes an item object for each entry. But a box takes a new model with some 190,000
    // instructions, many times what its own model costs for the few items of a real file: so
    // a short list goes into the box's own model, and a long one into a shared model, given
    // once and refilled after.
    if (resolutionModel) {
        resolutionModel->setStringList(items);
    } else if (items.size() <= kShortResolutionList) {
        form.resolution->clear();
        form.resolution->addItems(items);
    } else {
        form.resolution->setModel(resolutionModel = new QStringListModel(items, form.resolution));
    }
    resolutionItems = items;
}

void GameStarter::saveSettings()
{
    if (!settingIndex)
        settingIndex.emplace(document);
    settings::storeDialogState(widgetState(), *settingIndex);
    writeSettingsFile();
}

void GameStarter::showCredits()
{
    // The form makes the credits page a CreditsBrowser.
    static_cast<CreditsBrowser *>(form.credit)
        ->setTextWhenShown(settings::takeCreditsText(document));
}
