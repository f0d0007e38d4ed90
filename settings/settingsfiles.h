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
    QString failure; // then which files could not be written, and why, on one line
};

// The game's config.xml, and the player's own copy of it for a player who may not write the
// game's: a copy saved after config.xml last changed is read in its place, and the copy is
// written when config.xml cannot be. A game update that replaces config.xml makes it newer
// than the copy, so the update's file is read, and the next save that needs a copy makes a
// new one from it.
class SettingsFiles
{
public:
    SettingsFiles(const QString &gameFolder, const QString &copyFolder);
    // The working directory's, with the copy's folder from the environment.
    static SettingsFiles forWorkingDirectory();

    const QString &gameFile() const { return game; }
    const QString &playerCopy() const { return copy; }

    // Whether the player's copy is a regular file saved after config.xml last changed.
    bool copyIsCurrent() const;

    // Reads the player's copy where it is current, else config.xml. A current copy that does
    // not read is passed over, with a line for the player in *note. Remembers which file each
    // of the two paths led to, for the save.
    ReadStatus read(QDomDocument &doc, QString *note = nullptr);

    // Saves the document into config.xml (writeSettingsFile); where that fails, into the
    // player's copy, making its folder first where need be. config.xml is never changed then.
    // Each is written only where its path still leads to the file it led to at the read (for a
    // copy there was none of, to none): where config.xml leads elsewhere, nothing is saved.
    SaveOutcome save(const QDomDocument &doc) const;

private:
    QString game;
    QString copyFolder;
    QString copy;
    files::FileIdentity gameAtRead;
    files::FileIdentity copyAtRead;
};

} // namespace settings
