// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/PanelState.h"
#include "panel/UserPrompts.h"

#include <QPoint>
#include <QString>

#include <array>
#include <optional>

// What a file dialog shows. The window's dialog sets its title, name filter and default suffix
// from here, starts in the folder and with the name of fileName, asks nothing before an existing
// file is overwritten and accepts the name of a file that does not exist.
struct FileDialogOptions {
    QString title;
    QString filter;        // name filters separated by ";;"
    QString defaultSuffix; // added to a name typed without extension
    QString fileName;      // proposed name: the initial one, then the path chosen last
    QString folder;        // initial folder; empty = the system's choice
};

// The open dialog of both loads: title "Signal File Load", no initial name.
FileDialogOptions SignalOpenDialogOptions();
// The save dialog: title "Signal FIle Save", initial name "Signal" in the working folder.
FileDialogOptions SignalSaveDialogOptions();

// The open and save dialogs of the signal files. Each remembers the path chosen last in it and
// proposes it next time.
class FilePrompts {
public:
    virtual ~FilePrompts() = default;

    FileDialogOptions openDialog = SignalOpenDialogOptions();
    FileDialogOptions saveDialog = SignalSaveDialogOptions();

    // Runs the open dialog; the chosen path, or nothing on cancel.
    std::optional<QString> AskOpenPath();
    // Runs the save dialog; the chosen path, or nothing on cancel.
    std::optional<QString> AskSavePath();

protected:
    // Shows one modal dialog with these options; the chosen path, or nothing on cancel.
    virtual std::optional<QString> RunOpenDialog(const FileDialogOptions& options) = 0;
    virtual std::optional<QString> RunSaveDialog(const FileDialogOptions& options) = 0;
};

// The names dialog.
class NamesEditor {
public:
    virtual ~NamesEditor() = default;

    // Shows names 0..3 modally and returns the four texts as they stand when the dialog closes,
    // whichever way it is closed.
    virtual std::array<QString, kAddressCount> EditNames(const std::array<QString, kAddressCount>& names) = 0;
};

// Which "Mem Signal k" and "Save Signal k" items the file menu shows: those of enabled address buttons.
struct FileMenuItems {
    std::array<bool, kAddressCount> memSignalVisible{};
    std::array<bool, kAddressCount> saveSignalVisible{};
};
FileMenuItems FileMenuVisibility(const std::array<bool, kAddressCount>& addressButtonEnabled);

// The screen point of the file menu's top-left corner for a press at client point press;
// windowTopLeft is the screen position of the window's outer frame.
QPoint FileMenuPoint(QPoint windowTopLeft, QPoint press);

// Each handler returns whether the screen must be redrawn.

// Copies slot tag (0..3) into the reference slot and shows it; any other tag does nothing.
bool CopyToReference(PanelState& state, int tag);
// Hides the reference trace; the reference slot keeps its record.
bool HideReference(PanelState& state);
// Edits names 0..3; the dialog's texts are taken over however it closes.
bool EditSignalNames(PanelState& state, NamesEditor& editor);

// Saves slot tag (0..3) to a single signal file, or with a negative tag slots 0..3 and the names
// to an all-signals file. A failure is shown as caption's error box; the previous file stays whole.
bool SaveSignals(PanelState& state, int tag, FilePrompts& files, UserPrompts& prompts,
                         const QString& caption);

// Loads a single signal file into the reference slot and shows it; a cancel shows the reference
// slot as it is. A failure is shown and leaves ReferenceShown as it was, with no redraw.
bool LoadSignal(PanelState& state, FilePrompts& files, UserPrompts& prompts, const QString& caption);

// What the window does after "Load All Siglans".
struct LoadAllOutcome {
    bool stopPolling = false; // set the stop button down and disable the polling timer, before the redraw
    bool redraw = false;
};

// Loads an all-signals file into slots 0..3 and the names; polling must then stop. A file that
// ends early loads silently as far as it goes. A cancel shows the reference slot as it is and
// does not stop polling. A file that cannot be opened is shown as an error and changes nothing.
LoadAllOutcome LoadAllSignals(PanelState& state, FilePrompts& files, UserPrompts& prompts,
                                      const QString& caption);
