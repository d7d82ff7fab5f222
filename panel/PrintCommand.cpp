// SPDX-License-Identifier: GPL-3.0-or-later
#include "panel/PrintCommand.h"

#include <exception>

namespace {
// The sink's own error text when it has one, else a generic reason, always ending in a full stop.
QString ReasonOf(const PrintSink& sink) {
    const QString reason = sink.ErrorString();
    return WithFullStop(reason.isEmpty() ? QStringLiteral("The print job failed") : reason);
}
} // namespace

bool PrintScreen(PrintSink& sink, const ScreenInputs& inputs, UserPrompts& prompts, const QString& caption) {
    // Nothing has started when the dialog is cancelled, so there is nothing to abort and no error
    // to show.
    if (!sink.RunPrintDialog())
        return false;
    sink.SetJobTitle(QString::fromLatin1(kPrintJobTitle));
    if (!sink.BeginDoc()) {
        prompts.ShowError(caption, ReasonOf(sink));
        return false;
    }
    // Drawing happens after BeginDoc succeeded, so a thrown error first drops the started job with
    // AbortDoc; its text is read in the local 8-bit encoding.
    try {
        DrawPrintout(sink.PageCanvas(), inputs, sink.PageWidth());
    } catch (const std::exception& error) {
        sink.AbortDoc();
        prompts.ShowError(caption, WithFullStop(QString::fromLocal8Bit(error.what())));
        return false;
    }
    if (!sink.EndDoc()) {
        prompts.ShowError(caption, ReasonOf(sink));
        return false;
    }
    return true;
}
