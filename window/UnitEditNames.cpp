// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/UnitEditNames.h"

#include "window/BitBtn.h"
#include "window/Fonts.h"
#include "window/Pictures.h"

#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <limits>

namespace {

QFont DialogFont() {
    // If this family is missing, the SansSerif hint picks the fallback. The pixel size keeps the
    // text the same height on every screen.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, QRect geometry, const QString& caption, const QColor& colour) {
    auto* label = new QLabel(caption, parent);
    // Object names let the dialog's parts be found with findChild.
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(CupertinoFont(13));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, QRect geometry, const QColor& colour) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(geometry);
    edit->setFont(DialogFont());
    // Without this, QLineEdit stops typing at 32767 characters.
    edit->setMaxLength(std::numeric_limits<int>::max()); // a name has no length limit
    QPalette colours = edit->palette();
    // The Text role colours the typed text, matching the colour of the signal's label.
    colours.setColor(QPalette::Text, colour);
    edit->setPalette(colours);
    return edit;
}

} // namespace

// A title bar and a close box only, with no minimise or maximise. The fixed-size hint also keeps
// the frame from being resized where the platform honours it.
TFormEditNames::TFormEditNames(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FormEditNames"));
    setWindowTitle(QStringLiteral("FormEditNames"));
    setFixedSize(327, 144);
    setFont(DialogFont());
    setSizeGripEnabled(false);

    Label1 = MakeLabel(this, "Label1", {5, 13, 8, 16}, QStringLiteral("1"), QColor(255, 0, 0));
    Label2 = MakeLabel(this, "Label2", {5, 36, 8, 16}, QStringLiteral("2"), QColor(0, 0, 128));
    Label3 = MakeLabel(this, "Label3", {5, 62, 8, 16}, QStringLiteral("3"), QColor(0, 128, 0));
    Label4 = MakeLabel(this, "Label4", {5, 85, 8, 16}, QStringLiteral("4"), QColor(128, 128, 128));
    Edit1 = MakeEdit(this, "Edit1", {20, 10, 300, 21}, QColor(255, 0, 0));
    Edit2 = MakeEdit(this, "Edit2", {20, 35, 300, 21}, QColor(0, 0, 255));
    Edit3 = MakeEdit(this, "Edit3", {20, 60, 300, 21}, QColor(0, 128, 0));
    Edit4 = MakeEdit(this, "Edit4", {20, 85, 300, 21}, QColor(128, 128, 128));

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(125, 112, 75, 25);
    BitBtn1->setIcon(GlyphIcon(OkGlyph()));
    BitBtn1->setIconSize(QSize(16, 16));
    // As the default button, OK is pressed by Enter in any of the line edits.
    BitBtn1->setDefault(true);
    // OK is the only button. Rejecting happens only through the close box, since Escape is
    // swallowed below.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, BitBtn1);
    // Focus goes to the first box only before the first show. Later shows restore the widget that
    // last had the focus.
    Edit1->setFocus(Qt::OtherFocusReason);
}

// Reads the boxes as they stand, whether the dialog was accepted or not.
std::array<QString, 4> TFormEditNames::Names() const {
    return {Edit1->text(), Edit2->text(), Edit3->text(), Edit4->text()};
}

void TFormEditNames::SetNames(const std::array<QString, 4>& names) {
    Edit1->setText(names[0]);
    Edit2->setText(names[1]);
    Edit3->setText(names[2]);
    Edit4->setText(names[3]);
}

int TFormEditNames::RunModal() {
    return exec();
}

std::array<QString, 4> TFormEditNames::EditNames(const std::array<QString, 4>& names) {
    // Each call replaces whatever the boxes held from the previous run before the dialog shows.
    SetNames(names);
    RunModal();
    return Names();
}

void TFormEditNames::showEvent(QShowEvent* event) {
    // On the first show, the dialog is centred on its own screen, or on the primary screen if it
    // has none. For a 327x144 frame on an area centred at (960,520), the top-left goes to
    // (797,448).
    if (!m_shownBefore) {
        m_shownBefore = true;
        const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        }
    } else {
        // Later shows reuse the place and focus that done recorded.
        move(m_lastPlace);
        if (m_lastFocus != nullptr)
            m_lastFocus->setFocus(Qt::OtherFocusReason);
    }
    QDialog::showEvent(event);
}

void TFormEditNames::done(int result) {
    // Every close path, whether OK, Enter or the close box, passes through done, so each one
    // records where the dialog stood and which widget had the focus.
    m_lastPlace = pos();
    m_lastFocus = focusWidget();
    QDialog::done(result);
}

void TFormEditNames::keyPressEvent(QKeyEvent* event) {
    // Plain Escape is consumed here, before QDialog would reject. Escape with a modifier goes on
    // to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
