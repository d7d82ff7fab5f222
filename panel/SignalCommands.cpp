// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/SignalCommands.h"

#include "storage/SignalFile.h"

namespace {

constexpr const char* kSignalFilter = "Signal File (*.sig)"; // the one filter entry of both dialogs

// Slot tags are 0..kAddressCount - 1; callers such as SaveSignals give negative tags their own
// meaning.
bool IsAddress(int tag) { return tag >= 0 && tag < kAddressCount; }

void ShowFileError(UserPrompts& prompts, const QString& caption, const QString& error) {
    prompts.ShowError(caption, WithFullStop(error));
}

} // namespace

FileDialogOptions SignalOpenDialogOptions() {
    // No proposed name and no folder, so the first open dialog starts where the system chooses.
    return {QStringLiteral("Signal File Load"), QString::fromLatin1(kSignalFilter), QStringLiteral("sig"), {}, {}};
}

FileDialogOptions SignalSaveDialogOptions() {
    return {QStringLiteral("Signal FIle Save"), QString::fromLatin1(kSignalFilter), QStringLiteral("sig"),
            QStringLiteral("Signal"), QStringLiteral(".")};
}

// A chosen path becomes the options' fileName, so the next dialog proposes it; a cancel keeps the
// previous proposal.
std::optional<QString> FilePrompts::AskOpenPath() {
    auto path = RunOpenDialog(openDialog);
    if (path)
        openDialog.fileName = *path;
    return path;
}

std::optional<QString> FilePrompts::AskSavePath() {
    auto path = RunSaveDialog(saveDialog);
    if (path)
        saveDialog.fileName = *path;
    return path;
}

// Both item sets simply follow the enabled address buttons.
FileMenuItems FileMenuVisibility(const std::array<bool, kAddressCount>& addressButtonEnabled) {
    return {addressButtonEnabled, addressButtonEnabled};
}

// The window's screen position plus the client point, moved 20 pixels down: a window at (100, 50)
// and a press at (10, 5) give (110, 75).
QPoint FileMenuPoint(QPoint windowTopLeft, QPoint press) {
    return {windowTopLeft.x() + press.x(), windowTopLeft.y() + press.y() + 20};
}

bool CopyToReference(PanelState& state, int tag) {
    // An out-of-range tag changes nothing and returns false, so no redraw follows.
    if (!IsAddress(tag))
        return false;
    state.ReferenceSlot() = state.Slots[static_cast<std::size_t>(tag)];
    state.ReferenceShown = true;
    return true;
}

bool HideReference(PanelState& state) {
    state.ReferenceShown = false;
    return true;
}

bool EditSignalNames(PanelState& state, NamesEditor& editor) {
    // The editor receives a copy of the names; whatever it returns replaces all of them, and the
    // screen is always redrawn.
    std::array<QString, kAddressCount> names;
    for (std::size_t k = 0; k < names.size(); ++k)
        names[k] = state.SignalNames[k];
    const auto edited = editor.EditNames(names);
    for (std::size_t k = 0; k < edited.size(); ++k)
        state.SignalNames[k] = edited[k];
    return true;
}

bool SaveSignals(PanelState& state, int tag, FilePrompts& files, UserPrompts& prompts,
                         const QString& caption) {
    // A tag past the last address returns before any dialog; a negative tag selects the
    // all-signals file.
    if (tag >= kAddressCount)
        return false;
    const auto path = files.AskSavePath();
    if (!path)
        return false;
    const FileResult result = tag < 0 ? SaveAllSignalsFile(*path, state.Slots, state.SignalNames)
                                      : SaveSignalFile(*path, state.Slots[static_cast<std::size_t>(tag)]);
    if (!result.Ok())
        ShowFileError(prompts, caption, result.error);
    // Always false: saving changes nothing on the screen, whether it succeeded or failed.
    return false;
}

bool LoadSignal(PanelState& state, FilePrompts& files, UserPrompts& prompts, const QString& caption) {
    // A cancel skips the load and falls through to show the reference slot as it stands.
    if (const auto path = files.AskOpenPath()) {
        const FileResult result = LoadSignalFile(*path, state.ReferenceSlot());
        if (!result.Ok()) {
            ShowFileError(prompts, caption, result.error);
            return false;
        }
    }
    state.ReferenceShown = true;
    return true;
}

LoadAllOutcome LoadAllSignals(PanelState& state, FilePrompts& files, UserPrompts& prompts,
                                      const QString& caption) {
    LoadAllOutcome outcome;
    if (const auto path = files.AskOpenPath()) {
        // Only a file that cannot be opened is reported; content that ends early is not checked
        // here.
        const AllSignalsLoad load = LoadAllSignalsFile(*path, state.Slots, state.SignalNames);
        if (!load.Opened()) {
            ShowFileError(prompts, caption, load.openError);
            return outcome;
        }
        // Polling stops only after a file was opened; a cancel still redraws and shows the
        // reference slot but leaves polling running.
        outcome.stopPolling = true;
    }
    state.ReferenceShown = true;
    outcome.redraw = true;
    return outcome;
}

