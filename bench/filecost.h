#pragma once

#include <string>
#include <vector>

namespace bench {

struct FileCase
{
    int items = 0;         // resolution items in the file (and modes in the probe's report)
    long creditsBytes = 0; // size of the credits text
};

// What one child process measured for one case, in milliseconds and KiB.
struct FileCaseSample
{
    bool ok = false;
    std::string error;
    long fileBytes = 0;
    double readMs = 0;    // the dialog's readSettingsDocument: file to DOM, limits checked
    double loadMs = 0;    // the rest of its construction: loadSettings, depth state, credits
    double applyMs = 0;   // applySystemReport alone: the document's list rebuilt
    double probeMs = 0;   // the dialog's probe step: apply plus rows and resolution box
    double saveMs = 0;    // the dialog's saveSettings: store the widgets, write the file
    double writeMs = 0;   // its writeSettingsDocument: serialise, verify, write atomically
    long baselineKiB = 0; // resident before the file is read (toolkit and one form)
    long readPeakKiB = 0; // peak resident set once the file has been read
    long peakKiB = 0;     // the child's maximum resident set
};

// Writes config.xml for the case into dir; returns its size, or -1.
long writeCaseFile(const std::string &dir, const FileCase &fileCase);

// Runs one case in a child process (this program with --file-case) and collects it.
FileCaseSample runFileCase(const std::string &self, const std::string &dir,
                           const FileCase &fileCase);

// The child's side: measures the case in the working directory and prints one line.
int fileCaseChild(int argc, char **argv);

} // namespace bench
