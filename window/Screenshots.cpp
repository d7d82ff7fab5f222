// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Screenshots.h"

#include "window/Oscpnl.h"
#include "window/QtPortChoicePrompt.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMenu>
#include <QPainter>
#include <QTimer>

#include <cstdio>

namespace {

// The window with its open pop-up menu painted where it stands, on a canvas holding both.
QImage GrabWithOpenMenu(TFormLcdOSC& window) {
    const QImage client = window.Grab();
    QMenu* open = nullptr;
    // If several menus are visible, the last one found is used.
    for (QMenu* menu : window.findChildren<QMenu*>())
        if (menu->isVisible())
            open = menu;
    if (open == nullptr)
        return client;
    const QImage menuImage = open->grab().toImage();
    // A pop-up menu stands at screen coordinates. Subtracting the window's screen origin places it
    // relative to the grabbed client area.
    const QPoint menuAt = open->pos() - window.mapToGlobal(QPoint(0, 0));
    // The canvas covers both images. For example, a 400x300 client with a 120x80 menu at (350,280)
    // gives a 470x360 area. A menu above or left of the window makes the top-left negative, which
    // the draw offsets below undo.
    const QRect area = QRect(QPoint(0, 0), client.size()).united(QRect(menuAt, menuImage.size()));
    QImage shot(area.size(), QImage::Format_ARGB32);
    // Transparent fill, so the parts covered by neither image stay see-through.
    shot.fill(Qt::transparent);
    QPainter painter(&shot);
    painter.drawImage(-area.topLeft(), client);
    painter.drawImage(menuAt - area.topLeft(), menuImage);
    painter.end();
    open->close();
    return shot;
}

} // namespace

PortChoice ScreenshotPortChoicePrompt::AskPort(const PortChoiceQuestion& question) {
    PortChoiceDialog dialog(question, m_parent);
    dialog.show();
    // Processing events lets the dialog lay out and paint before it is grabbed.
    QCoreApplication::processEvents();
    const bool saved = dialog.grab().toImage().save(m_file, "PNG");
    if (!saved)
        std::fprintf(stderr, "zorvel-panel: cannot write %s\n", qPrintable(m_file));
    // The exit is queued so AskPort can first return its answer. The loop then ends with 1 if the
    // file could not be written.
    QTimer::singleShot(0, [saved] { QCoreApplication::exit(saved ? 0 : 1); });
    return PortChoice::KeepSearching();
}

void ScheduleScreenshots(TFormLcdOSC& window, const QString& file, const QString& menuFile, int delayMs) {
    // Both check boxes must exist under these object names, since the lookup result is used
    // directly.
    window.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowScales"))->setChecked(true);
    window.findChild<QCheckBox*>(QStringLiteral("CheckBoxShowMse"))->setChecked(true);
    // The timer is tied to the window, so it cannot fire after the window is gone. The file names
    // are copied because the caller's strings need not outlive the call.
    QTimer::singleShot(delayMs, &window, [&window, file, menuFile] {
        bool saved = window.Grab().save(file, "PNG");
        if (saved && !menuFile.isEmpty()) {
            // The file menu as a right press on the screen opens it, over the window.
            window.FormMouseDown(Qt::RightButton, 220, 60);
            // Processing events lets the menu open before it is grabbed.
            QCoreApplication::processEvents();
            saved = GrabWithOpenMenu(window).save(menuFile, "PNG");
        }
        if (!saved)
            std::fprintf(stderr, "zorvel-panel: cannot write the screenshots\n");
        // The status is 0 only if every requested picture was saved. The menu picture is skipped
        // once the first save fails.
        QCoreApplication::exit(saved ? 0 : 1);
    });
}
