// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/QtFilePrompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

// The open and save dialogs share this setup and differ only in the accept mode.
std::optional<QString> RunDialog(QWidget* parent, const FileDialogOptions& options, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, options.title);
    dialog.setAcceptMode(mode);
    // AnyFile lets even the open dialog return a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The filter is split at ";;" and empty pieces are dropped, so "Signals (*.sig);;All (*)"
    // gives two name filters.
    dialog.setNameFilters(options.filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts));
    dialog.setDefaultSuffix(options.defaultSuffix);
    const QFileInfo proposed(options.fileName);
    // An explicit folder wins. Otherwise an absolute proposed name supplies its directory, and a
    // relative one leaves the dialog's default directory.
    if (!options.folder.isEmpty())
        dialog.setDirectory(options.folder);
    else if (proposed.isAbsolute())
        dialog.setDirectory(proposed.absolutePath());
    if (!options.fileName.isEmpty())
        dialog.selectFile(proposed.isAbsolute() ? proposed.absoluteFilePath() : options.fileName);
    // A cancelled dialog or an empty selection gives nullopt; otherwise the first selected file is
    // returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

std::optional<QString> QtFilePrompts::RunOpenDialog(const FileDialogOptions& options) {
    return RunDialog(m_parent, options, QFileDialog::AcceptOpen);
}

std::optional<QString> QtFilePrompts::RunSaveDialog(const FileDialogOptions& options) {
    return RunDialog(m_parent, options, QFileDialog::AcceptSave);
}
