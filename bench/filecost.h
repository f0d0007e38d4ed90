#pragma once

#include <string>

namespace bench {

struct FileCase
{
    int items = 0;         // resolution items in the file (and modes in the probe's report)
    long creditsBytes = 0; // size of the credits text
};

// What one fresh process did with the launcher's dialog on one file, in milliseconds and KiB.
struct FileWorkSample
{
    bool ok = false;
    bool refused = false; // the read refused the file (beyond the limits)
    std::string error;
    double readMs = 0;    // the dialog's readSettingsDocument: file to DOM, limits checked
    double applyMs = 0;   // its applySystemReport: the document's list rebuilt from the report
    double buildMs = 0;   // the rest of its construction after the read: load, rows, boxes
    double saveMs = 0;    // its destructor up to the end of the write: store the widgets, write
    double writeMs = 0;   // of that, writeSettingsDocument: serialise, verify, write atomically
    double workMs = 0;    // read + build (apply included) + save
    double processMs = 0; // fork to exit, as the parent saw it
    long maxRssKiB = 0;   // the process's ru_maxrss
};

// Qt's DOM alone on the same file in a fresh process (bench/dom_floor.cpp).
struct DomFloorSample
{
    bool ok = false;
    std::string error;
    double workMs = 0;    // read the file, setContent, toString
    double processMs = 0; // fork to exit
    long maxRssKiB = 0;
};

// Writes config.xml for the case into dir; returns its size, or -1.
long writeCaseFile(const std::string &dir, const FileCase &fileCase);

// The most resolution items (with the smallest credits) that keep config.xml within maxBytes.
int itemsWithin(long maxBytes);

// The launcher's dialog on dir/config.xml in a fresh process (this program with --file-work),
// probed with a report of the file's own modes, so that the whole list is kept and saved.
FileWorkSample runFileWork(const std::string &self, const std::string &dir, int items);

// The DOM floor program on dir/config.xml in a fresh process.
DomFloorSample runDomFloor(const std::string &domFloor, const std::string &dir);

// The child's side of runFileWork: works in the current directory and prints one line.
int fileWorkChild(int argc, char **argv);

} // namespace bench
