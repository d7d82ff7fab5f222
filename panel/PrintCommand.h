// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "display/Canvas.h"
#include "display/Printout.h"
#include "display/ScopeScreen.h"
#include "panel/UserPrompts.h"

#include <QString>

inline constexpr const char* kPrintJobTitle = "Desky smlouvy";

// What the print command needs of a printer: the dialog, a job of one page and its canvas.
class PrintSink {
public:
    virtual ~PrintSink() = default;

    // Shows the print dialog; false when the user cancelled.
    virtual bool RunPrintDialog() = 0;
    virtual void SetJobTitle(const QString& title) = 0;
    // Starts the job and its page; false (with ErrorString set) when it cannot start.
    virtual bool BeginDoc() = 0;
    // The page's canvas; valid between a successful BeginDoc and EndDoc or AbortDoc.
    virtual Canvas& PageCanvas() = 0;
    // The printable width of the page in device pixels.
    virtual int PageWidth() = 0;
    // Finishes the page and hands the job to the printer; false (with ErrorString set) on failure.
    virtual bool EndDoc() = 0;
    // Drops a started job without printing it.
    virtual void AbortDoc() = 0;
    virtual QString ErrorString() const = 0;
};

// The "Print" command: dialog, job "Desky smlouvy", one page, end of job. A cancelled dialog
// prints nothing; a failure is shown in the error box with caption as its caption. Returns
// whether a page went to the printer.
bool PrintScreen(PrintSink& sink, const ScreenInputs& inputs, UserPrompts& prompts, const QString& caption);
