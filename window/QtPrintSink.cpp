// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/QtPrintSink.h"

#include <QFile>
#include <stdexcept>
#include <utility>

QtPrintSink::QtPrintSink(DialogRunner runDialog)
    : m_runDialog(std::move(runDialog)), m_printer(QPrinter::HighResolution) {}

// A sink destroyed while a document is still open aborts it, so the painter is never left active
// on the printer and a partly written PDF file is removed.
QtPrintSink::~QtPrintSink() {
    if (m_painter.isActive())
        AbortDoc();
}

// Without a dialog runner, the dialog counts as cancelled.
bool QtPrintSink::RunPrintDialog() { return m_runDialog && m_runDialog(m_printer); }

void QtPrintSink::SetJobTitle(const QString& title) { m_printer.setDocName(title); }

bool QtPrintSink::BeginDoc() {
    m_error.clear();
    // PdfFormat means the printer writes to a file rather than a device. With no file name there
    // is nowhere to write, so the job is refused before the painter starts.
    const bool toFile = m_printer.outputFormat() == QPrinter::PdfFormat;
    if (toFile && m_printer.outputFileName().isEmpty()) {
        m_error = QStringLiteral("No printer is installed and no output file was chosen");
        return false;
    }
    if (!m_painter.begin(&m_printer)) {
        m_error = toFile ? QStringLiteral("Cannot write the file %1").arg(m_printer.outputFileName())
                         : QStringLiteral("Cannot start the print job on %1").arg(m_printer.printerName());
        return false;
    }
    // The canvas exists only between a successful begin and EndDoc or AbortDoc, which is why
    // PageCanvas throws outside a job.
    m_canvas = std::make_unique<PainterCanvas>(m_painter);
    return true;
}

Canvas& QtPrintSink::PageCanvas() {
    if (!m_canvas)
        throw std::logic_error("no print job is open");
    return *m_canvas;
}

int QtPrintSink::PageWidth() { return m_printer.width(); }

bool QtPrintSink::EndDoc() {
    // The canvas is dropped before the painter ends, so nothing can draw on an ended painter.
    m_canvas.reset();
    if (!m_painter.isActive()) {
        m_error = QStringLiteral("No print job is open");
        return false;
    }
    // A painter that ends cleanly can still leave the printer in its Error state; either case
    // fails the job.
    if (!m_painter.end() || m_printer.printerState() == QPrinter::Error) {
        m_error = QStringLiteral("The print job could not be finished");
        return false;
    }
    return true;
}

void QtPrintSink::AbortDoc() {
    m_canvas.reset();
    if (!m_painter.isActive())
        return;
    const bool aborted = m_printer.abort();
    m_painter.end();
    // If the printer could not abort a file job, the half-written PDF file is deleted instead.
    if (!aborted && m_printer.outputFormat() == QPrinter::PdfFormat)
        QFile::remove(m_printer.outputFileName());
}

QString QtPrintSink::ErrorString() const { return m_error; }
