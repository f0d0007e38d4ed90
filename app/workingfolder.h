#pragma once

#include <string>

// The launcher's own folder, and whether it holds a config.xml (any entry of that name that
// stat() reaches: what the file is, the read decides later).
struct FolderFacts
{
    std::string path; // empty when it could not be found out
    bool hasConfig = false;
};

// The folder to read config.xml and splash.png from and save config.xml to. A launcher shipped
// in a game's folder belongs to that game: its own folder is taken whenever it has a
// config.xml, wherever it was started from (a file manager starts it in the home folder or /,
// which may hold another program's config.xml). Otherwise the working folder, so that an
// installed launcher keeps working in the folder a menu entry's Path= or a shell names.
std::string chooseWorkingFolder(const std::string &current, const FolderFacts &executable);

// Moves this process to the folder chooseWorkingFolder picks for it; where it cannot, it stays.
// Called before anything reads a relative path, the application object included.
void enterWorkingFolder();
