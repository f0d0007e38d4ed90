#pragma once

#include <string>

// A folder the launcher could work in, and whether it holds a config.xml (any entry of that
// name that stat() reaches: what the file is, the read decides later).
struct FolderFacts
{
    std::string path; // empty when it could not be found out
    bool hasConfig = false;
};

// The folder to read config.xml and splash.png from and save config.xml to. Started from a
// file manager, the working folder is the home folder or /, while the game is beside the
// launcher: the launcher's own folder is taken when it has a config.xml and the working folder
// has none. Otherwise the working folder, so that a menu entry's Path= or a shell in the
// game's folder keeps working as before.
std::string chooseWorkingFolder(const FolderFacts &current, const FolderFacts &executable);

// Moves this process to the folder chooseWorkingFolder picks for it; where it cannot, it stays.
// Called before anything reads a relative path, the application object included.
void enterWorkingFolder();
