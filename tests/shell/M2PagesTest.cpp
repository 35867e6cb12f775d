// The M2 accessory's settings pages in the view, over the frame's M2 state.
#include "camera/CCameraList.h"
#include "m2/CTabM2Measure.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "resources/TabM2MeasureIds.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "support/CausticCases.h"
#include "support/FrameSurroundings.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using lumetra::platform::ScriptedResponder;
using namespace lumetra::res::m2measure;

namespace {

// The program runs here without a camera: a small image is placed on the frame by hand, and the
// tests look at the results page over the M2 session. fitMovingStage() fills the session from the
// fixture and runs the fit; text() then reads what the page shows.
class M2Pages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // The surroundings and HOME point into the temporary directory before the program starts,
        // so that what it looks up there while starting is not the user's own.
        surroundings.enter(home);
        qputenv("HOME", home.filePath("home").toUtf8());
        // Both installers must run before InitInstance, which creates the main frame. The commands
        // are installed afterwards because they need that frame.
        lumetra::assembly::installAcquisitionBeforeFrame();
        lumetra::assembly::installM2PagesBeforeFrame();
        // An empty starter means that no camera search begins.
        CLumetraView::setCameraSearchStarter({});
        ASSERT_TRUE(theApp.InitInstance({}));
        frame = theApp.m_pMainFrame;
        lumetra::assembly::installCommandsOnFrame(*frame);
        CImageRecord image;
        image.Resize(4, 4);
        image.m_pixelSize = 5.5f;
        frame->acquisition().m_currentImage = image;
        view = frame->GetActiveView();
        results = qobject_cast<CTabM2Measure*>(view->page(CLumetraView::kM2Results));
        ASSERT_NE(results, nullptr);
    }
    void TearDown() override {
        surroundings.leave();
        EXPECT_TRUE(responder.unexpected().empty())
            << "unexpected box: " << responder.unexpected().front();
    }

    // The fixture's accessory image with its Moving Stage calibration, fitted on the frame.
    void fitMovingStage() {
        // The three lists run in parallel: entry i of each belongs to the same position. The
        // diameter lists must be at least as long as the positions, which set the loop's length.
        const auto& p = cases.list("lens.positions");
        const auto& dx = cases.list("lens.x.diameters");
        const auto& dy = cases.list("lens.y.diameters");
        std::vector<CM2DiametersData> records(p.size());
        for (std::size_t i = 0; i < p.size(); ++i) {
            records[i].m_dPosition = p[i];
            records[i].m_dDiameterX = dx[i];
            records[i].m_dDiameterY = dy[i];
        }
        // The fixture's order is fixed: first waist X and Y, the distance moved, second waist X
        // and Y, then the reference position.
        const auto& cal = cases.list("lens.calibration");
        M2CalibrationState& s = frame->m2Session().calibration();
        s.m_waist1X = cal[0];
        s.m_waist1Y = cal[1];
        s.m_moveDistance = cal[2];
        s.m_waist2X = cal[3];
        s.m_waist2Y = cal[4];
        s.m_referencePosition = cal[5];
        s.m_wavelength = 532;
        s.m_focalLength = 200;
        s.m_lensSensorDistance = 120;
        s.m_calibrationActive = true;
        // The accessor returns a reference, so this writes into the session. The calibration and
        // the mode flags are in place before the fit, which is calculated last.
        frame->m2Session().stageCalibration() = 1;
        frame->acquisition().m_m2AccessoryMode = 1;
        frame->m2Session().results().m_resultsShown = 1;
        double mX = 1.0, mY = 1.0;
        frame->m2Session().calculateWithLens(records, mX, mY);
    }

    // Tries a label, then a line edit. A control that is neither gives a text with its id, so the
    // comparison fails with a readable message instead of using a null pointer.
    QString text(int id) const {
        if (auto* label = results->itemAs<QLabel>(id)) {
            return label->text();
        }
        if (auto* line = results->itemAs<QLineEdit>(id)) {
            return line->text();
        }
        return QStringLiteral("<no control %1>").arg(id);
    }

    // Members are destroyed in reverse order, so the directory declared first is removed last,
    // after the objects that may still use it.
    QTemporaryDir home;
    ScriptedResponder responder;
    lumetra::test::FrameSurroundings surroundings;
    CMainFrame* frame = nullptr;
    CLumetraView* view = nullptr;
    CTabM2Measure* results = nullptr;
    CausticCases cases;
};

TEST_F(M2Pages, ResultsPageStartsEmptyWithItsBoldReadOuts) {
    // A dash stands for a value not yet calculated. The id streamed after each check tells which
    // control failed.
    for (int id : kResultTexts) {
        EXPECT_EQ(text(id), "-") << id;
    }
    for (int id : {kM2X, kM2Y, kM2LabelX, kM2LabelY}) {
        auto* box = results->itemAs<QLineEdit>(id);
        ASSERT_NE(box, nullptr) << id;
        EXPECT_FALSE(box->isEnabled()) << id;
        EXPECT_TRUE(box->font().bold()) << id;
        EXPECT_EQ(box->font().family(), "Arial") << id;
    }
    EXPECT_EQ(text(kM2LabelX), QStringLiteral("M\u00b2:"));
    for (int id : {kGroupX, kGroupY, kGroupBppM2X, kGroupBppM2Y, kGroupAstigmatism,
                   CTabM2Measure::kGroupXBefore, CTabM2Measure::kGroupAstigAfter}) {
        EXPECT_NE(results->item(id), nullptr) << id;
    }
}

// In the main window at 1600 x 1000 and at full width every column of the results is in sight,
// the astigmatism's included.
TEST_F(M2Pages, ResultsPageKeepsEveryColumnInSight) {
    for (const QSize size : {QSize(1600, 1000), QSize(1900, 1150), QSize(1280, 800)}) {
        SCOPED_TRACE(std::to_string(size.width()) + " x " + std::to_string(size.height()));
        frame->showNormal();
        frame->resize(size);
        // The OR keeps the pages already visible and adds the results page; the second argument
        // selects it.
        view->ShowTabs(view->m_nVisiblePages | CLumetraView::kM2Results, CLumetraView::kM2Results);
        // The layout needs its pending events handled before positions are read, or the old size
        // would be measured.
        QTest::qWait(50);
        QApplication::processEvents();
        ASSERT_TRUE(results->isVisible());
        auto* scroll = results->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const QRect seen = scroll->viewport()->rect();
        for (int id : {kGroupX, kGroupY, kGroupAstigmatism}) {
            QWidget* group = results->item(id);
            // The group's corner is mapped into the viewport's coordinates so that both rectangles
            // share an origin. QRect's right() is the last pixel inside: a group 100 wide at 0
            // ends at 99, as does a viewport 100 wide, and fits.
            const QRect at(group->mapTo(scroll->viewport(), QPoint(0, 0)), group->size());
            EXPECT_GE(at.left(), seen.left()) << id;
            EXPECT_LE(at.right(), seen.right())
                << id << " ends at " << at.right() << " of " << seen.right();
        }
    }
}

// The calibrated fit of the fixture's two caustics, as the page shows it.
TEST_F(M2Pages, ResultsPageShowsTheCalibratedFit) {
    fitMovingStage();
    // Formatting is checked along with the values. The beam parameter product is M² times
    // wavelength over pi: 1.2 x 0.532 / 3.1416 = 0.203, shown as 0.20. The difference in z is
    // taken before rounding: the shown positions give -19.59 + 87.98 = 68.39, while the page shows
    // 68.384.
    const struct {
        int id;
        const char* text;
    } expected[] = {
        {kM2X, "1.200"},           {kM2Y, "1.600"},        {kD0AfterX, "160.00"},
        {kD0AfterY, "200.00"},     {kZ0AfterX, "194.38"},  {kZ0AfterY, "189.38"},
        {kZ0BeforeX, "-19.59"},    {kZ0BeforeY, "-87.98"}, {kD0BeforeX, "1000.25"},
        {kD0BeforeY, "1041.53"},   {kBppX, "0.20"},        {kBppY, "0.27"},
        {kDeltaZBefore, "68.384"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(text(e.id), e.text) << e.id;
    }
}

// Enter and Escape reach the page and leave it open; its OK and Cancel do nothing.
TEST_F(M2Pages, EnterAndEscapeNeverCloseTheResultsPage) {
    view->ShowTabs(view->m_nVisiblePages | CLumetraView::kM2Results, CLumetraView::kM2Results);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_TRUE(results->isVisible());
    // A plain QDialog would hide itself on Escape, accept() or reject(). This page sits in a tab,
    // where that would leave an empty place.
    QTest::keyClick(results, Qt::Key_Return);
    QTest::keyClick(results, Qt::Key_Escape);
    results->accept();
    results->reject();
    // Events still waiting are handled first, so a delayed close would show up in the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(results->isVisible());
}

// Saved results shown again: the texts come back as they were and their lens calibration is in
// force on the frame; with an image in the buffer the step runs on it at once.
TEST_F(M2Pages, SetResultsRestoresTheCalibrationOfTheImage) {
    fitMovingStage();
    CImageRecord saved = frame->acquisition().m_currentImage;
    saved.m_lensCal1 = 2.0; // saved z scales
    saved.m_lensCal2 = 3.0;
    // GetResults writes into the record it is given: the 2.0 planted above is replaced by the
    // value of the current image.
    results->GetResults(saved);
    EXPECT_EQ(saved.m_lensCal1, frame->acquisition().m_currentImage.m_lensCal1);
    // A copy, not a reference, so it outlives the clearing below and can be compared with the
    // restored texts.
    const auto texts = frame->m2Session().results().texts();

    frame->m2Session().clearCalibration();
    // The page must be empty here, so that the texts found later can only come from SetResults.
    EXPECT_EQ(text(kM2X), "-");
    frame->m2Session().stageCalibration() = 0;
    frame->m2Session().showSaved() = 1;
    // The scales are set again because GetResults overwrote them. They must come back as the saved
    // z scales, 2 for X and 3 for Y.
    saved.m_lensCal1 = 2.0;
    saved.m_lensCal2 = 3.0;
    // One image in the buffer lets SetResults run the step at once; the counter must then show
    // exactly one.
    frame->acquisition().m_imageBuffer.Add(frame->acquisition().m_currentImage);
    int steps = 0;
    QObject::connect(frame, &CMainFrame::m2StepShown, frame, [&] { ++steps; });

    results->SetResults(saved);
    EXPECT_EQ(frame->m2Session().results().texts(), texts);
    EXPECT_EQ(text(kM2Y), "1.600");
    const M2CalibrationState& c = frame->m2Session().calibration();
    EXPECT_TRUE(c.m_calibrationActive);
    EXPECT_EQ(c.m_wavelength, 532.0f);
    EXPECT_EQ(c.m_focalLength, 200.0);
    EXPECT_EQ(c.m_lensSensorDistance, 120.0);
    // The sixth calibration value of the fixture, back in force after having been cleared, carried
    // by the saved record.
    EXPECT_EQ(c.m_referencePosition, 481.25);
    EXPECT_EQ(c.m_savedZScaleX, 2.0);
    EXPECT_EQ(c.m_savedZScaleY, 3.0);
    EXPECT_EQ(steps, 1);
}

} // namespace
