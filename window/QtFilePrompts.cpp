#include "window/QtFilePrompts.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

std::optional<QString> RunDialog(QWidget* parent, const FileDialogSpec& spec, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, spec.title);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setNameFilters(spec.filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts));
    dialog.setDefaultSuffix(spec.defaultSuffix);
    const QFileInfo proposed(spec.fileName);
    if (!spec.folder.isEmpty())
        dialog.setDirectory(spec.folder);
    else if (proposed.isAbsolute())
        dialog.setDirectory(proposed.absolutePath());
    if (!spec.fileName.isEmpty())
        dialog.selectFile(proposed.isAbsolute() ? proposed.absoluteFilePath() : spec.fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

} // namespace

std::optional<QString> QtFilePrompts::RunOpenDialog(const FileDialogSpec& spec) {
    return RunDialog(m_parent, spec, QFileDialog::AcceptOpen);
}

std::optional<QString> QtFilePrompts::RunSaveDialog(const FileDialogSpec& spec) {
    return RunDialog(m_parent, spec, QFileDialog::AcceptSave);
}
