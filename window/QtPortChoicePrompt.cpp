// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/QtPortChoicePrompt.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Description, manufacturer and USB id of an adapter, as far as they are known.
QString AdapterText(const SerialPortEntry& port) {
    // Parts are taken in order and empty or repeated ones are skipped: a description equal to the
    // manufacturer with no USB id gives one part, and all empty gives "-".
    QStringList parts;
    for (const QString& part : {port.description, port.manufacturer, port.UsbId()})
        if (!part.isEmpty() && !parts.contains(part))
            parts << part;
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

QString StateText(const SerialPortEntry& port) {
    // A busy port shows its holder in parentheses when the holder is known.
    if (!port.busy)
        return QStringLiteral("free");
    return port.heldBy.isEmpty() ? QStringLiteral("busy") : QStringLiteral("busy (%1)").arg(port.heldBy);
}

} // namespace

PortChoiceDialog::PortChoiceDialog(const PortChoiceQuestion& question, QWidget* parent)
    : QDialog(parent), m_ports(question.ports) {
    setObjectName(QStringLiteral("PortChoiceDialog"));
    setWindowTitle(QStringLiteral("Choose the port of the scopes"));
    auto* layout = new QVBoxLayout(this);

    auto* situation = new QLabel(question.situation, this);
    situation->setObjectName(QStringLiteral("Situation"));
    situation->setWordWrap(true);
    layout->addWidget(situation);

    // With no ports, the heading explains what to do, and the list is hidden further down.
    auto* heading = new QLabel(m_ports.empty() ? QStringLiteral("No serial ports found. Plug in the scopes' adapter "
                                                                 "and press F2 again, or try the simulated scopes.")
                                               : QStringLiteral("The serial ports present:"),
                               this);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("Ports"));
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Device"), QStringLiteral("Adapter"), QStringLiteral("Serial number"),
                             QStringLiteral("State")});
    // Column 0 holds the system location, which is the device name later passed to Choose.
    for (const SerialPortEntry& port : m_ports) {
        auto* item = new QTreeWidgetItem(m_list, {port.systemLocation, AdapterText(port),
                                                  port.serialNumber.isEmpty() ? QStringLiteral("-") : port.serialNumber,
                                                  StateText(port)});
        // The by-id link, when known, appears as a tooltip on the device column.
        if (!port.byIdLink.isEmpty())
            item->setToolTip(0, port.byIdLink);
    }
    m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_list->setVisible(!m_ports.empty());
    layout->addWidget(m_list);

    // %1 is the question's port name.
    auto* note = new QLabel(QStringLiteral("The choice is kept for %1 and used at the next start; --port and "
                                           "ZORVEL_COMn still come first. F2 opens this dialog again, F5 searches "
                                           "for scopes again.")
                                .arg(question.portName),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(this);
    m_usePort = buttons->addButton(QStringLiteral("Use this port"), QDialogButtonBox::AcceptRole);
    m_usePort->setObjectName(QStringLiteral("UsePort"));
    // "Use this port" stays disabled until a row is current; currentItemChanged turns it on.
    m_usePort->setEnabled(false);
    QPushButton* simulated = buttons->addButton(QStringLiteral("Simulated scopes"), QDialogButtonBox::ActionRole);
    simulated->setObjectName(QStringLiteral("UseSimulated"));
    // Each button reaches Choose through its own clicked connection, not through the box's
    // accepted or rejected signals.
    QPushButton* keep = buttons->addButton(QStringLiteral("Keep searching"), QDialogButtonBox::RejectRole);
    keep->setObjectName(QStringLiteral("KeepSearching"));
    layout->addWidget(buttons);

    // A null current item, such as when no row is selected, disables the button again.
    connect(m_list, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { m_usePort->setEnabled(item != nullptr); });
    // A double-click chooses the port at once, without the button.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        Choose(PortChoice::Device(item->text(0)));
    });
    connect(m_usePort, &QPushButton::clicked, this, [this] {
        // A click with no current row does nothing and leaves the dialog open.
        if (const QTreeWidgetItem* item = m_list->currentItem())
            Choose(PortChoice::Device(item->text(0)));
    });
    connect(simulated, &QPushButton::clicked, this, [this] { Choose(PortChoice::Simulated()); });
    connect(keep, &QPushButton::clicked, this, [this] { Choose(PortChoice::KeepSearching()); });
    // The dialog is at least 560 pixels wide, and taller if its contents need it.
    resize(sizeHint().expandedTo(QSize(560, 0)));
}

void PortChoiceDialog::Choose(PortChoice choice) {
    // The choice is stored before the dialog closes, so Choice() can read it after exec returns.
    // Keep searching rejects the dialog, and any other choice accepts it.
    m_choice = std::move(choice);
    if (m_choice.kind == PortChoice::Kind::KeepSearching)
        reject();
    else
        accept();
}

PortChoice QtPortChoicePrompt::AskPort(const PortChoiceQuestion& question) {
    PortChoiceDialog dialog(question, m_parent);
    // The exec result is ignored; the answer is only what Choose stored. Closing with Escape or
    // the title bar bypasses Choose, so Choice() returns whatever m_choice held before.
    dialog.exec();
    return dialog.Choice();
}
