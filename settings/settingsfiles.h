#pragma once

// Where one game folder's settings are read from and saved to.
#include "settings/settingsdocument.h"

#include <QString>

namespace settings {

// The folder of the players' own copies: $XDG_CONFIG_HOME/gamestarter, or
// ~/.config/gamestarter where XDG_CONFIG_HOME is unset, empty or not an absolute path.
QString playerCopyFolder();

// The file name of a game folder's copy: the folder's own name, made safe, to be recognised,
// then a hash of its canonical path, so that two game folders never share a copy.
QString playerCopyName(const QString &canonicalGameFolder);

struct SaveOutcome
{
    QString written; // the file that holds the choices now; empty when none does
    // Which files could not be written, and why, on one line: where none holds the choices,
    // or where config.xml may be written and did not take them, or the player's copy did not.
    QString failure;
};

// The player's choices in a settings document, the values the dialog writes: resolution and
// its list, depth, the switches and stereo_mode, as a document of their own.
QDomDocument choicesOf(const QDomDocument &doc);

// Lays the choices of a player's copy (or of a whole settings document) over doc: the value
// of each element both have, and the resolution list. False, with doc as it was, where a
// value is none the dialog writes or a position lies outside its list.
bool layChoicesOver(const QDomDocument &choices, QDomDocument &doc);

// The game's config.xml, and the player's own copy of their choices: config.xml is read as it
// is at each start, and the copy's choices laid over it, so that a game update is seen and the
// player's choices stay. The choices go into config.xml where it may be written, and into the
// copy too where config.xml is shared (rewritten in place) or did not take them, or where the
// player has a copy already.
class SettingsFiles
{
public:
    SettingsFiles(const QString &gameFolder, const QString &copyFolder);
    // The working directory's, with the copy's folder from the environment.
    static SettingsFiles forWorkingDirectory();

    const QString &gameFile() const { return game; }
    const QString &playerCopy() const { return copy; }

    // Reads config.xml and lays the copy's choices over it. A copy that does not read or fit
    // is set aside (renamed to playerCopy() + ".set-aside"), with a line for the player in
    // *note. Remembers where each of the two paths led, for the save.
    ReadStatus read(QDomDocument &doc, QString *note = nullptr);

    // Saves the document into config.xml (writeSettingsFile), and the choices into the
    // player's copy as told above, making its folder first where need be. Each goes only
    // through the links its path had at the read; where config.xml leads elsewhere, or is
    // gone, nothing is saved.
    SaveOutcome save(const QDomDocument &doc) const;

private:
    QString game;
    QString copyFolder;
    QString copy;
    files::FileIdentity gameAtRead;
    files::FileIdentity copyAtRead;
    QString gameUnsavable; // why config.xml as read must not be saved, if it must not
};

} // namespace settings
