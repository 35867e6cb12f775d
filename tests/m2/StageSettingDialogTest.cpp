/*
 * Drives the stage settings dialog by setting its fields and calling its handlers directly, then
 * checks the field texts, the model and whether the dialog closed. Where a warning is expected, a
 * timer closes it and keeps its text, because a modal warning would otherwise hold up the test.
 * The fields must be initialised before they are read or changed.
 */
#include "m2/CStageSettingDlg.h"
#include "shell/CWarningDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Closes each warning the dialog shows and keeps its text.
class WarningCloser : public QObject {
public:
    // Must exist before the action that warns. The timer keeps firing inside the warning's own
    // event loop, and the handler under test returns only after accept(), so texts is complete by
    // then.
    WarningCloser() {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The cast gives null when no modal window is open or when it is of another type, and
            // that tick does nothing.
            if (auto* w = qobject_cast<CWarningDialog*>(QApplication::activeModalWidget())) {
                texts.push_back(w->itemAs<QLabel>(CWarningDialog::kTextId)->text().toStdString());
                w->accept();
            }
        });
        m_timer.start();
    }
    std::vector<std::string> texts;

private:
    QTimer m_timer;
};

QLineEdit* edit(CStageSettingDlg& d, int id) {
    return d.itemAs<QLineEdit>(id);
}

TEST(StageSettingDialog, FieldsFollowEachOtherAsTheUserLeavesThem) {
    WarningCloser closer;
    CStageSettingDlg dialog;
    dialog.ensureInitialised();
    EXPECT_EQ(edit(dialog, CStageSettingDlg::kSpacingId)->text(), "14.0");
    EXPECT_FALSE(edit(dialog, CStageSettingDlg::kSpacingId)->isEnabled());

    dialog.OnBnClickedSpecifiedDistance();
    edit(dialog, CStageSettingDlg::kSpacingId)->setText("14.02");
    // setText() does not move the focus, so the handler for leaving the field is called by hand.
    // 406.4 / 14.02 is 28.99, so 28 whole spacings make 29 steps.
    dialog.OnKillFocusSpacing();
    EXPECT_EQ(edit(dialog, CStageSettingDlg::kStepsId)->text(), "29");

    dialog.OnBnClickedSpecifiedSteps();
    edit(dialog, CStageSettingDlg::kStepsId)->setText("1");
    dialog.OnKillFocusSteps();
    EXPECT_EQ(closer.texts, std::vector<std::string>{"Minimum number of steps is 2."});
    EXPECT_EQ(edit(dialog, CStageSettingDlg::kStepsId)->text(), "2");
    EXPECT_EQ(edit(dialog, CStageSettingDlg::kSpacingId)->text(), "406.40");

    edit(dialog, CStageSettingDlg::kStartId)->setText("100");
    dialog.OnKillFocusStart();
    EXPECT_EQ(edit(dialog, CStageSettingDlg::kStartId)->text(), "180.23");
    edit(dialog, CStageSettingDlg::kStartId)->setText("180.2299");
    dialog.OnKillFocusStart();
    // Read from the model, which keeps all four decimals of the typed value.
    EXPECT_EQ(dialog.m_model.start, 180.2299);
}

TEST(StageSettingDialog, OkRefusesAReversedRangeAndStartClosesAnyway) {
    WarningCloser closer;
    CStageSettingDlg dialog;
    dialog.m_model.start = 500;
    dialog.m_model.stop = 300;
    dialog.show();
    dialog.ensureInitialised();
    // With the focus on a field, OK would only move on to the next one, so the button gets the
    // focus first.
    dialog.itemAs<QPushButton>(IDOK)->setFocus();
    dialog.OnBnClickedOk();
    EXPECT_EQ(closer.texts, std::vector<std::string>{
                                "Maximum Distance must be higher than the Minimum Distance."});
    EXPECT_TRUE(dialog.isVisible());
    // The range is still reversed here. Start closes the dialog without that check and leaves a
    // flag for the caller.
    dialog.OnBnClickedStart();
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_TRUE(dialog.m_model.startAfterClose);
}

// No WarningCloser runs here, so a warning would block the test; the default range raises none.
TEST(StageSettingDialog, EnterWalksThroughTheFieldsBeforeItConfirms) {
    CStageSettingDlg dialog;
    dialog.show();
    dialog.ensureInitialised();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    dialog.OnBnClickedSpecifiedDistance();
    auto* spacing = edit(dialog, CStageSettingDlg::kSpacingId);
    spacing->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(dialog.focusWidget(), spacing);
    dialog.OnBnClickedOk();
    // Lets the focus change take effect before it is checked or the next OK is sent.
    QApplication::processEvents();
    EXPECT_EQ(dialog.focusWidget(), edit(dialog, CStageSettingDlg::kStartId));
    EXPECT_TRUE(dialog.isVisible());
    dialog.OnBnClickedOk();
    QApplication::processEvents();
    dialog.OnBnClickedOk();
    QApplication::processEvents();
    EXPECT_EQ(dialog.focusWidget(), dialog.item(IDOK));
    // The fourth OK is the first to arrive with the focus on the button, so only this one confirms
    // and closes.
    dialog.OnBnClickedOk();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), IDOK);
}

} // namespace
