// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/PainterCanvas.h"
#include "panel/PrintCommand.h"

#include <QPainter>
#include <QPrinter>
#include <QString>
#include <functional>
#include <memory>

// The print command's printer: a QPrinter kept for the program's life (its settings carry over
// from one job to the next) and a dialog supplied by the window, so this layer needs no widgets.
class QtPrintSink : public PrintSink {
public:
    // Runs the print dialog on the printer; true when the user confirmed it.
    using DialogRunner = std::function<bool(QPrinter&)>;

    explicit QtPrintSink(DialogRunner runDialog);
    ~QtPrintSink() override;
    QtPrintSink(const QtPrintSink&) = delete;
    QtPrintSink& operator=(const QtPrintSink&) = delete;

    bool RunPrintDialog() override;
    void SetJobTitle(const QString& title) override;
    bool BeginDoc() override;
    Canvas& PageCanvas() override;
    int PageWidth() override;
    bool EndDoc() override;
    void AbortDoc() override;
    QString ErrorString() const override;

    QPrinter& Printer() { return m_printer; }

private:
    DialogRunner m_runDialog;
    QPrinter m_printer;
    QPainter m_painter;
    std::unique_ptr<PainterCanvas> m_canvas;
    QString m_error;
};
