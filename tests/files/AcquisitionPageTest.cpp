// The Data Acquisition page's widgets: leaving an edit runs its check, the radios and the lock
// follow the model, browse fills the read-only name.
#include "files/CTabAcquisition.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "resources/TabAcquisitionIds.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace ids = lumetra::res::acquisition;

// Drives the real widgets with key and mouse events, so it covers the wiring between them and the
// model, whose rules have their own tests.
TEST(AcquisitionPageWidgets, EditsChecksRadiosAndBrowse) {
    lumetra::platform::ScriptedResponder boxes;
    boxes.expect("", lumetra::platform::BoxAnswer::Ok);
    CTabAcquisition page;
    page.ensureInitialised();
    page.show();
    // Focus and key events need a window that is really on screen, so the test stops here if it
    // never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    auto* days = page.itemAs<QLineEdit>(ids::kDurationDays);
    ASSERT_NE(days, nullptr);
    EXPECT_EQ(page.itemAs<QLineEdit>(ids::kDurationMinutes)->text(), "1");
    EXPECT_EQ(page.itemAs<QLineEdit>(ids::kSampling)->text(), "10");
    days->setFocus();
    // With the old text selected, the typed digits replace it instead of joining it.
    days->selectAll();
    QTest::keyClicks(days, "366");
    // QLineEdit reports the end of editing on Return as well as on loss of focus, so no other
    // widget has to take the focus.
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_EQ(days->text(), "365");
    ASSERT_FALSE(boxes.texts().empty());
    EXPECT_EQ(boxes.texts().front(), "Maximum value for days is 365");

    auto* lmt = page.itemAs<QRadioButton>(ids::kImagesLmt);
    QTest::mouseClick(lmt, Qt::LeftButton);
    EXPECT_TRUE(lmt->isChecked());
    EXPECT_FALSE(page.itemAs<QRadioButton>(ids::kMeasurementsOnly)->isChecked());
    EXPECT_FALSE(page.itemAs<QLineEdit>(ids::kSampling)->isEnabled());
    EXPECT_TRUE(page.itemAs<QLineEdit>(ids::kPeriodSeconds)->isEnabled());

    page.EnableControls(true);
    EXPECT_FALSE(lmt->isEnabled());
    EXPECT_FALSE(days->isEnabled());
    EXPECT_FALSE(page.itemAs<QLineEdit>(ids::kPeriodSeconds)->isEnabled());
    auto* browse = page.itemAs<QPushButton>(ids::kBrowse);
    EXPECT_TRUE(browse->isEnabled());

    // The scripted dialog answers the click with the chosen path and keeps the request for the
    // checks below.
    lumetra::platform::ScriptedFileDialog dialogs;
    dialogs.choose("/data/run.txt");
    QTest::mouseClick(browse, Qt::LeftButton);
    ASSERT_EQ(dialogs.requests().size(), 1u);
    EXPECT_TRUE(dialogs.requests()[0].save);
    EXPECT_TRUE(dialogs.requests()[0].promptOverwrite);
    EXPECT_EQ(dialogs.requests()[0].filter, "Txt Files (*.TXT)|*.TXT|All Files (*.*)|*.*||");
    auto* name = page.itemAs<QLineEdit>(ids::kFileName);
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_EQ(name->text(), "/data/run.txt");
    // The dialog was asked to confirm overwriting, so its name counts as agreed, unlike one loaded
    // from an archive.
    EXPECT_TRUE(page.model().fileNameAgreed());
    page.EnableControls(false);
    EXPECT_TRUE(days->isEnabled());
    // The Lmt radio is still selected, so unlocking brings the period back.
    EXPECT_TRUE(page.itemAs<QLineEdit>(ids::kPeriodSeconds)->isEnabled());
}
