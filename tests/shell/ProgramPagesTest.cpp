// The assembled program on the simulated camera, driven through its ribbon and its pages: the page
// it starts on, a settings page's values across a restart, the 2D page after a stop and the
// results of a crosshair that misses the beam.

// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedCamera.h"

#include "analysis/CTabFixedCrosshair.h"
#include "analysis/CTabMeasure.h"
#include "analysis/CTabRelative.h"
#include "analysis/CTabTracking.h"
#include "analysis/CTrackingGraph.h"
#include "analysis/FixedCrosshairModel.h"
#include "analysis/RelativeModel.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "display/CPlot2D.h"
#include "display/CTab2D.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "resources/CommandIds.h"
#include "resources/TabMeasureIds.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/COutlookBar.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/ribbon/RibbonBar.h"
#include "support/ClosedPort.h"
#include "support/ProgramSurroundings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;
using lumetra::simulators::DeviceScenario;
using lumetra::simulators::SensorKind;
using lumetra::simulators::SimulatedBus;
using lumetra::simulators::SimulatorScenario;
namespace measure = lumetra::res::measure;

namespace {

class ProgramPages : public lumetra::test::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        responder.expect("", BoxAnswer::Ok);
    }
    template <class Page>
    Page* page(int index) const {
        return qobject_cast<Page*>(view->page(index));
    }
};

} // namespace

// The connection applies the camera's settings, which show the divergence and relative-position
// pages again when the pipeline started before it (as "Enable pipeline on startup" starts it)
// has hidden them; the program still shows Home. So does a later start with the camera's saved
// settings, and a start without the pipeline.
TEST_F(ProgramPages, StartsOnHome) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        start(quietCamera(), [&] {
            if (run < 2) {
                press(ID_BUTTON_PIPELINE);
                ASSERT_EQ(frame->optionPages().relative, 0);
            }
        });
        ASSERT_TRUE(awaitFrames(2));
        EXPECT_EQ(view->tabs()->currentWidget(), view->page(CLumetraView::kHome));
        EXPECT_EQ(view->tabLabels().value(view->activeTab()), "Home \t");
        EXPECT_EQ(frame->optionPages().relative, 1);
        closeProgram();
        SetUp();
    }
}

// A user-defined origin far off the middle comes back as it was typed, although the program
// starts with the record of the smaller sensor before the camera's first frame.
TEST_F(ProgramPages, RelativeOriginComesBackAfterARestart) {
    namespace relative = lumetra::analysis::relative;
    start();
    auto* rel = page<CTabRelative>(CLumetraView::kRelative);
    ASSERT_NE(rel, nullptr);
    rel->itemAs<QAbstractButton>(relative::kUserDefined)->click();
    enter(rel->itemAs<QLineEdit>(relative::kOriginXEdit), "-4000");
    enter(rel->itemAs<QLineEdit>(relative::kOriginYEdit), "-5632");
    ASSERT_EQ(rel->itemAs<QLineEdit>(relative::kOriginYEdit)->text(), "-5632.00");
    closeProgram();

    SetUp();
    g_fourMegapixelSensor = false; // as a 2048 x 1088 camera left it
    start();
    rel = page<CTabRelative>(CLumetraView::kRelative);
    EXPECT_EQ(rel->itemAs<QLineEdit>(relative::kOriginXEdit)->text(), "-4000.00");
    EXPECT_EQ(rel->itemAs<QLineEdit>(relative::kOriginYEdit)->text(), "-5632.00");
    EXPECT_FLOAT_EQ(rel->model().m_relOriginY, -5632.0f);
    EXPECT_TRUE(rel->itemAs<QAbstractButton>(relative::kUserDefined)->isChecked());
}

// Streamed with the 2D page never shown, then stopped: the 2D page has the stopped image at
// once, so the report can be printed and the page shows it when opened.
TEST_F(ProgramPages, StopGivesAHidden2DPageItsImage) {
    start();
    ASSERT_FALSE(frame->is2DPageShown());
    ASSERT_TRUE(awaitFrames(3));
    ASSERT_FALSE(frame->tab2D()->plot().hasImage());
    press(ID_RIBBON_CAPTURE);
    ASSERT_EQ(frame->acquisition().m_bCapturing, 0);
    GetCurrentCamera()->JoinCaptureThread();
    EXPECT_TRUE(frame->tab2D()->plot().hasImage());
    EXPECT_TRUE(ribbonEnabled(ID_RIBBON_PRINT_REPORT));
    frame->outlookBar()->setActivePage(CMainFrame::k2DPage);
    EXPECT_TRUE(frame->is2DPageShown());
    EXPECT_TRUE(frame->tab2D()->plot().hasImage());
    EXPECT_TRUE(ribbonEnabled(ID_RIBBON_PRINT_REPORT));
}

// A fixed crosshair at the sensor's right edge: its vertical line misses the beam, which has no
// width along it, while the horizontal line still crosses the beam.
TEST_F(ProgramPages, FixedCrosshairOffTheBeamHasNoWidthAlongThatLine) {
    namespace fixedcrosshair = lumetra::analysis::fixedcrosshair;
    start();
    press(ID_BUTTON_FIXED_CROSSHAIR);
    auto* fixed = page<CTabFixedCrosshair>(CLumetraView::kFixedCrosshair);
    ASSERT_NE(fixed, nullptr);
    fixed->itemAs<QAbstractButton>(fixedcrosshair::kUserDefined)->click();
    enter(fixed->itemAs<QLineEdit>(fixedcrosshair::kCenterXEdit), "5632");
    enter(fixed->itemAs<QLineEdit>(fixedcrosshair::kCenterYEdit), "0");
    ASSERT_EQ(fixed->itemAs<QLineEdit>(fixedcrosshair::kCenterXEdit)->text(), "5632.00");
    auto* home = page<CTabMeasure>(CLumetraView::kHome);
    choose(home->itemAs<QComboBox>(measure::kCenterList), measure::kCenterFixed);
    choose(home->itemAs<QComboBox>(measure::kOrientationList), measure::kZeroDegrees);
    struct Case {
        int definition;
        const char* name;
    } cases[] = {
        {measure::kOneOverE2, "1/e2"},
        {measure::kFwhm, "FWHM"},
        {measure::kCustomPercent, "custom"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choose(home->itemAs<QComboBox>(measure::kDefinitionList), c.definition);
        ASSERT_TRUE(awaitFrames(3));
        // The boxes show the frames as they are measured: the first ones after a change may
        // still be on their way.
        const auto text = [&](int id) { return home->itemAs<QLineEdit>(id)->text(); };
        const bool shown = serveUntil([&] {
            const double x = text(measure::kDSigmaX).toDouble();
            return text(measure::kDSigmaY) == "-" && x > 0.0 && x < 11264.0 / 2;
        });
        EXPECT_TRUE(shown) << "dsx " << text(measure::kDSigmaX).toStdString() << ", dsy "
                           << text(measure::kDSigmaY).toStdString();
        EXPECT_EQ(text(measure::kMeanDiameter), "-");
    }
}

// At 1366 x 768 the tracking page's figures stand wholly inside the display pane, long numbers
// too (an origin at the sensor's corner), and none covers another.
TEST_F(ProgramPages, TrackingFiguresFitThePaneAt1366x768) {
    namespace relative = lumetra::analysis::relative;
    start();
    frame->resize(1366, 768);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame, 10000));
    auto* rel = page<CTabRelative>(CLumetraView::kRelative);
    ASSERT_NE(rel, nullptr);
    rel->itemAs<QAbstractButton>(relative::kUserDefined)->click();
    enter(rel->itemAs<QLineEdit>(relative::kOriginXEdit), "-5632");
    enter(rel->itemAs<QLineEdit>(relative::kOriginYEdit), "-5632");
    // The page shown with its button in the display pane.
    QToolButton* button = nullptr;
    for (auto* b : frame->outlookBar()->findChildren<QToolButton*>()) {
        if (b->toolTip() == frame->outlookBar()->pageCaption(CMainFrame::kTrackingPage)) {
            button = b;
        }
    }
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    CTabTracking* tracking = frame->tabTracking();
    ASSERT_TRUE(tracking->isVisible());
    ASSERT_TRUE(serveUntil([&] { return tracking->graph().history().size() >= 3; }));
    ASSERT_FLOAT_EQ(tracking->graph().m_originX, -5632.0f);

    const int paneWidth = tracking->width();
    ASSERT_LT(paneWidth, 700) << "the display pane at 1366 x 768";
    const auto layout = tracking->graph().laidOut(tracking, paneWidth);
    ASSERT_EQ(layout.figures.size(), 9u);
    const QFontMetrics metrics(tracking->graph().figureFont(), tracking);
    const auto widthOf = [&](const auto& figure) {
        return metrics.horizontalAdvance(QString::fromStdString(figure.text.text));
    };
    for (const auto& a : layout.figures) {
        EXPECT_GE(a.text.at.x, 0) << a.text.text;
        EXPECT_LE(a.text.at.x + widthOf(a), paneWidth) << a.text.text;
        EXPECT_LE(a.text.at.y + metrics.height(), tracking->height()) << a.text.text;
        for (const auto& b : layout.figures) {
            if (&a != &b && a.text.at.y == b.text.at.y && a.text.at.x <= b.text.at.x) {
                EXPECT_LT(a.text.at.x + widthOf(a), b.text.at.x)
                    << a.text.text << " | " << b.text.text;
            }
        }
    }
}
