// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "panel/SignalCommands.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;

// The signal-names dialog: four one-line text boxes for the names of signals 0..3 and an OK
// button. Enter in any box closes it with OK, Escape does nothing, the close box closes it with
// cancel. It opens centred on the screen the first time and later where it was last closed, with
// the focus where it was left.
class TFormEditNames : public QDialog, public NamesEditor {
    Q_OBJECT

public:
    explicit TFormEditNames(QWidget* parent = nullptr);

    std::array<QString, 4> Names() const;
    void SetNames(const std::array<QString, 4>& names);

    // Shows the dialog modally; QDialog::Accepted after OK or Enter, Rejected after the close box.
    int RunModal();

    // Shows names in the four boxes, runs the dialog and returns the boxes' texts however it closed.
    std::array<QString, 4> EditNames(const std::array<QString, 4>& names) override;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_shownBefore = false;
    QPoint m_lastPlace;
    QWidget* m_lastFocus = nullptr;
};
