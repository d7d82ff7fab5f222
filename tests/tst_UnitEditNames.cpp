// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/UnitEditNames.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Runs the dialog modally and, once it is up and holds the keyboard, plays the user's part.
int RunWith(TFormEditNames& dialog, std::function<void()> user) {
    // The zero-delay timer only fires once the event loop inside RunModal is running, so the steps
    // run with the dialog already shown; `user` is copied into the lambda while the dialog is
    // captured by reference.
    QTimer::singleShot(0, &dialog, [&dialog, user] {
        // Keys sent before the dialog holds the keyboard could go to another window, so the user's
        // steps run only after the window is active; if it never becomes active, they are skipped.
        if (QTest::qWaitForWindowActive(&dialog))
            user();
        // done(-1) ends the run with -1, which is neither Accepted nor Rejected, so any check of
        // the result then fails instead of hanging.
        if (dialog.isVisible()) // a failed step must not leave the test waiting
            dialog.done(-1);
    });
    // The result of RunWith is whatever RunModal returns once the dialog closes, whether through
    // the user's steps or through done(-1) above.
    return dialog.RunModal();
}

} // namespace

// Each slot builds its own dialog, so no state carries over from one slot to the next.
class TestUnitEditNames : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void frameAndColours();
    void enterInAnyBoxClosesWithOk_data();
    void enterInAnyBoxClosesWithOk();
    void escapeDoesNothingAndCloseBoxCancels();
    void reopensWhereItWasWithTheFocusItHad();
};

// One row per control, found by object name: its rectangle in dialog coordinates, its text and the
// colour of its text.
void TestUnitEditNames::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("Label1") << "Label1" << QRect(5, 13, 8, 16) << "1" << QColor(255, 0, 0);
    QTest::newRow("Label2") << "Label2" << QRect(5, 36, 8, 16) << "2" << QColor(0, 0, 128);
    QTest::newRow("Label3") << "Label3" << QRect(5, 62, 8, 16) << "3" << QColor(0, 128, 0);
    QTest::newRow("Label4") << "Label4" << QRect(5, 85, 8, 16) << "4" << QColor(128, 128, 128);
    QTest::newRow("Edit1") << "Edit1" << QRect(20, 10, 300, 21) << "" << QColor(255, 0, 0);
    QTest::newRow("Edit2") << "Edit2" << QRect(20, 35, 300, 21) << "" << QColor(0, 0, 255);
    QTest::newRow("Edit3") << "Edit3" << QRect(20, 60, 300, 21) << "" << QColor(0, 128, 0);
    QTest::newRow("Edit4") << "Edit4" << QRect(20, 85, 300, 21) << "" << QColor(128, 128, 128);
    // The button's colour is never compared; the empty QColor only fills the column.
    QTest::newRow("BitBtn1") << "BitBtn1" << QRect(125, 112, 75, 25) << "OK" << QColor();
}

// The control's type chooses the checks: labels compare caption and WindowText colour, edits
// compare Text colour and must start empty, and anything else must be a default push button with
// an icon.
void TestUnitEditNames::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QColor, colour);
    TFormEditNames dialog;
    // findChild searches the whole widget tree by objectName, so a control placed inside a nested
    // layout widget is still found.
    QWidget* control = dialog.findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->geometry(), geometry);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        QCOMPARE(label->text(), caption);
        QCOMPARE(label->palette().color(QPalette::WindowText), colour);
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QCOMPARE(edit->palette().color(QPalette::Text), colour);
        QVERIFY(edit->text().isEmpty());
    } else {
        auto* button = qobject_cast<QPushButton*>(control);
        QVERIFY(button != nullptr);
        QCOMPARE(button->text(), caption);
        QVERIFY(button->isDefault());
        QVERIFY(!button->icon().isNull());
    }
}

// Checks the title, the fixed size and the frame's buttons, then that names pass through SetNames
// and Names unchanged.
void TestUnitEditNames::frameAndColours() {
    TFormEditNames dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("FormEditNames"));
    QCOMPARE(dialog.size(), QSize(327, 144));
    // Equal minimum and maximum sizes mean the user cannot resize the dialog.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    // A pipe, an empty name and letters beyond Latin-1 must all come back exactly as they were
    // given.
    dialog.SetNames({"a", "b|c", "", "Ďábel"});
    QCOMPARE(dialog.Names(), (std::array<QString, 4>{"a", "b|c", "", "Ďábel"}));
}

// The box column indexes the four edits from 0; the rows cover Edit1, Edit3 and Edit4.
void TestUnitEditNames::enterInAnyBoxClosesWithOk_data() {
    QTest::addColumn<int>("box");
    QTest::newRow("Edit1") << 0;
    QTest::newRow("Edit3") << 2;
    QTest::newRow("Edit4") << 3;
}

void TestUnitEditNames::enterInAnyBoxClosesWithOk() {
    QFETCH(int, box);
    TFormEditNames dialog;
    dialog.SetNames({"one", "two", "three", "four"});
    QLineEdit* edits[] = {dialog.Edit1, dialog.Edit2, dialog.Edit3, dialog.Edit4};
    const int result = RunWith(dialog, [&] {
        edits[box]->setFocus();
        // End puts the cursor after the text that is already there, so X is appended: for box 2,
        // "three" becomes "threeX".
        QTest::keyClick(edits[box], Qt::Key_End);
        QTest::keyClicks(edits[box], QStringLiteral("X"));
        // Return in an edit has to reach the default OK button and accept the dialog.
        QTest::keyClick(edits[box], Qt::Key_Return);
    });
    QCOMPARE(result, int(QDialog::Accepted));
    std::array<QString, 4> expected = {"one", "two", "three", "four"};
    // The expected names are the preset ones with X added only to the edited box.
    expected[static_cast<std::size_t>(box)] += QLatin1Char('X');
    QCOMPARE(dialog.Names(), expected);
}

void TestUnitEditNames::escapeDoesNothingAndCloseBoxCancels() {
    TFormEditNames dialog;
    bool stillOpenAfterEscape = false;
    const int result = RunWith(dialog, [&] {
        // keyClicks sends its events straight to Edit2, so no setFocus is needed first.
        QTest::keyClicks(dialog.Edit2, QStringLiteral("kept"));
        QTest::keyClick(dialog.Edit2, Qt::Key_Escape);
        // Visibility is read here, after Escape and before close(), because after close() the
        // dialog is hidden in any case.
        stillOpenAfterEscape = dialog.isVisible();
        dialog.close();
    });
    QVERIFY(stillOpenAfterEscape);
    QCOMPARE(result, int(QDialog::Rejected));
    // Closing with the close box rejects the dialog but does not undo what was typed.
    QCOMPARE(dialog.Names()[1], QStringLiteral("kept"));
}

// The first run must centre the dialog on the primary screen and give Edit1 the focus; the second
// run must reopen at the place and with the focus the first run left.
void TestUnitEditNames::reopensWhereItWasWithTheFocusItHad() {
    TFormEditNames dialog;
    QPoint firstPlace;
    QWidget* firstFocus = nullptr;
    RunWith(dialog, [&] {
        firstPlace = dialog.frameGeometry().center();
        firstFocus = QApplication::focusWidget();
        dialog.move(dialog.pos() + QPoint(40, -30));
        dialog.Edit3->setFocus();
        QTest::keyClick(dialog.Edit3, Qt::Key_Return);
    });
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One pixel of slack allows for halving an odd screen or frame size.
    QVERIFY(qAbs(firstPlace.x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(firstPlace.y() - screen.center().y()) <= 1);
    QCOMPARE(firstFocus, dialog.Edit1);

    QPoint secondPlace;
    QWidget* secondFocus = nullptr;
    RunWith(dialog, [&] {
        secondPlace = dialog.frameGeometry().center();
        secondFocus = QApplication::focusWidget();
        dialog.accept();
    });
    QCOMPARE(secondPlace, firstPlace + QPoint(40, -30));
    QCOMPARE(secondFocus, dialog.Edit3);
}

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(TestUnitEditNames)
#include "tst_UnitEditNames.moc"
