// The M2 lens calibration on the frame: the calibrated fit of an accessory image's spots, what it
// leaves with the current image, and the Real Time and Show Saved cases.
#include "camera/CCameraList.h"
#include "display/CPlot2D.h"
#include "display/CTab2D.h"
#include "display/View2DGeometry.h"
#include "files/ImageFile.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "resources/CommandIds.h"
#include "resources/TabM2MeasureIds.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "support/CausticCases.h"
#include "support/FrameSurroundings.h"
#include "support/NullFrameHosts.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>

using lumetra::platform::ScriptedResponder;
using namespace lumetra::res::m2measure;

namespace {

class FrameM2 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        surroundings.enter(home);
        qputenv("HOME", home.filePath("home").toUtf8());
        lumetra::assembly::installAcquisitionBeforeFrame();
        CLumetraView::setCameraSearchStarter({});
        ASSERT_TRUE(theApp.InitInstance({}));
        frame = theApp.m_pMainFrame;
        lumetra::assembly::installCommandsOnFrame(*frame);
        // A shown image of the accessory's sensor.
        CImageRecord image;
        image.Resize(4, 4);
        image.m_pixelSize = 5.5f;
        image.m_spareX = 3;
        frame->acquisition().m_currentImage = image;
        lumetra::shell::frameHosts().install(links);
    }
    void TearDown() override {
        surroundings.leave();
        EXPECT_TRUE(responder.unexpected().empty())
            << "unexpected box: " << responder.unexpected().front();
    }

    // The accessory image of the fixture's two caustics with its Moving Stage calibration.
    std::vector<CM2DiametersData> movingStage() {
        const auto& p = cases.list("lens.positions");
        const auto& dx = cases.list("lens.x.diameters");
        const auto& dy = cases.list("lens.y.diameters");
        std::vector<CM2DiametersData> records(p.size());
        for (std::size_t i = 0; i < p.size(); ++i) {
            records[i].m_dPosition = p[i];
            records[i].m_dDiameterX = dx[i];
            records[i].m_dDiameterY = dy[i];
        }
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
        frame->m2Session().stageCalibration() = 1;
        frame->acquisition().m_m2AccessoryMode = 1;
        frame->m2Session().results().m_resultsShown = 1;
        return records;
    }
    // Five spots whose first two narrow by 40 um over 180 columns.
    static std::vector<CM2DiametersData> realTime() {
        std::vector<CM2DiametersData> records(5);
        for (int i = 0; i < 5; ++i) {
            records[i].m_dPosition = 200 + 180 * i;
            records[i].m_dDiameterX = records[i].m_dDiameterY = 400 - 48 * i + 8 * i * i;
        }
        return records;
    }

    QTemporaryDir home;
    ScriptedResponder responder;
    lumetra::test::FrameSurroundings surroundings;
    // The other instance: its diameters at the lens as the test gives them (X and Y alike), and
    // the client's closes counted.
    struct Links : lumetra::test::NullRemoteLinksHost {
        explicit Links(int& closes) : closes(closes) {}
        double requestRemoteDiameterX() override { return diameter ? diameter() : -1.0; }
        double requestRemoteDiameterY() override { return diameter ? diameter() : -1.0; }
        void closeM2Client() override { ++closes; }
        std::function<double()> diameter;
        int& closes;
    } links{clientCloses};
    CMainFrame* frame = nullptr;
    CausticCases cases;
    int clientCloses = 0;
};

void expectRelative(double actual, double expected, const char* what) {
    EXPECT_NEAR(actual, expected, std::abs(expected) * 1e-6) << what;
}

TEST_F(FrameM2, MovingStageFitIsKeptWithTheImage) {
    const auto records = movingStage();
    double mX = 1.0, mY = 1.0;
    frame->m2Session().calculateWithLens(records, mX, mY);
    EXPECT_EQ(frame->m2Session().fitValid(), 1);
    expectRelative(mX, cases("lens.x.m"), "mX");
    expectRelative(mY, cases("lens.y.m"), "mY");
    expectRelative(frame->m2Session().waistX(), cases("lens.x.z0"), "waist X");

    const CImageRecord& r = frame->acquisition().m_currentImage;
    expectRelative(r.m_m2X, 1.2, "M2 X");
    expectRelative(r.m_m2Y, 1.6, "M2 Y");
    expectRelative(r.m_d0XAfter, cases("lens.x.d0"), "d0 X");
    expectRelative(r.m_z0YBefore, cases("lens.y.z0p"), "z0' Y");
    expectRelative(r.m_bppX, cases("lens.x.bpp"), "BPP X");
    EXPECT_EQ(r.m_lensCal0, 532.0f);
    expectRelative(r.m_lensCal1, cases("lens.scale"), "z scale X");
    expectRelative(r.m_lensCal2, cases("lens.scale"), "z scale Y");
    EXPECT_EQ(r.m_lensCal3, 200.0);
    EXPECT_EQ(r.m_lensCal4, 120.0);
    EXPECT_EQ(r.m_lensCal5, 481.25);
    EXPECT_EQ(r.m_spareX, 3);
    EXPECT_EQ(frame->m2Session().results().text(kDeltaZBefore), "68.384");
    EXPECT_EQ(frame->m2Session().results().text(kM2Y), "1.600");

    // The quick save writes the results into the image file.
    frame->OnQuickSaveImage();
    const auto saved = lumetra::files::readImageFile(frame->m2Session().lastSaved().imagePath);
    ASSERT_TRUE(saved.ok) << saved.error;
    ASSERT_EQ(saved.buffer.GetCount(), 1);
    EXPECT_EQ(saved.buffer[0].m_m2X, r.m_m2X);
    EXPECT_EQ(saved.buffer[0].m_d0YBefore, r.m_d0YBefore);
    EXPECT_EQ(saved.buffer[0].m_lensCal2, r.m_lensCal2);
    EXPECT_EQ(saved.buffer[0].m_lensCal5, 481.25);
}

// The ribbon's M2 x1.5 switch scales the next fit's M2.
TEST_F(FrameM2, CorrectionSwitchScalesM2) {
    const auto records = movingStage();
    frame->OnCommand(ID_BUTTON_M2_CORRECTION);
    ASSERT_EQ(frame->m2Session().correction(), 1);
    double mX = 1.0, mY = 1.0;
    frame->m2Session().calculateWithLens(records, mX, mY);
    expectRelative(frame->acquisition().m_currentImage.m_m2X, 1.8, "M2 X");
    expectRelative(frame->acquisition().m_currentImage.m_m2Y, 2.4, "M2 Y");
    EXPECT_EQ(frame->m2Session().results().text(kM2X), "1.800");
}

TEST_F(FrameM2, FewerThanFiveSpotsKeepThePreviousResults) {
    auto records = movingStage();
    double mX = 1.0, mY = 1.0;
    frame->m2Session().calculateWithLens(records, mX, mY);
    const auto texts = frame->m2Session().results().texts();
    records.resize(4);
    mX = mY = 1.0;
    frame->m2Session().calculateWithLens(records, mX, mY);
    EXPECT_EQ(frame->m2Session().fitValid(), 0);
    EXPECT_EQ(mX, 1.0);
    EXPECT_EQ(frame->m2Session().results().texts(), texts);
}

// Real Time: the other instance's diameter at the lens sets the z scale; without it the
// calibration is reset and nothing is written.
TEST_F(FrameM2, RealTimeAsksTheOtherInstance) {
    int asked = 0;
    double lensDiameter = 1200;
    links.diameter = [&] { return ++asked, lensDiameter; };
    frame->m2Session().realTime() = 1;
    frame->acquisition().m_m2AccessoryMode = 1;
    frame->m2Session().applyLensCalibration(532, 200, 120);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(frame->m2Session().calibration().m_calibrationActive);
    EXPECT_EQ(frame->m2Session().calibration().m_lensSensorDistance, 120.0);
    EXPECT_EQ(frame->m2Session().results().m_resultsShown, 1);

    double mX = 1.0, mY = 1.0;
    frame->m2Session().calculateWithLens(realTime(), mX, mY);
    EXPECT_EQ(asked, 4);
    EXPECT_NEAR(frame->acquisition().m_currentImage.m_lensCal1, 6.0606060606, 1e-9);
    EXPECT_NEAR(frame->acquisition().m_currentImage.m_lensCal2, 6.0606060606, 1e-9);
    const CImageRecord kept = frame->acquisition().m_currentImage;
    const auto texts = frame->m2Session().results().texts();

    lensDiameter = -1;
    mX = mY = 1.0;
    frame->m2Session().calculateWithLens(realTime(), mX, mY);
    EXPECT_EQ(asked, 5); // Y is not asked once X failed
    EXPECT_FALSE(frame->m2Session().calibration().m_calibrationActive);
    EXPECT_EQ(frame->m2Session().results().m_resultsShown, 0);
    EXPECT_EQ(clientCloses, 1);
    EXPECT_EQ(mX, 1.0);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_lensCal1, kept.m_lensCal1);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_m2X, kept.m_m2X);
    EXPECT_NE(frame->m2Session().results().texts(), texts);
}

// Calibration At Lens uses the saved diameters; none saved resets the calibration at once.
TEST_F(FrameM2, CalibrationAtLensUsesTheSavedDiameters) {
    int asked = 0;
    links.diameter = [&] { return ++asked, 1.0; };
    frame->m2Session().lensCalibration() = 1;
    frame->m2Session().applyLensCalibration(532, 200, 120);
    EXPECT_FALSE(frame->m2Session().calibration().m_calibrationActive);
    EXPECT_EQ(clientCloses, 1);

    frame->m2Session().setLensDiameters(1200, 1200);
    frame->m2Session().applyLensCalibration(532, 200, 120);
    ASSERT_TRUE(frame->m2Session().calibration().m_calibrationActive);
    double mX = 1.0, mY = 1.0;
    frame->m2Session().calculateWithLens(realTime(), mX, mY);
    EXPECT_NEAR(frame->acquisition().m_currentImage.m_lensCal1, 6.0606060606, 1e-9);
    EXPECT_EQ(asked, 0);
}

// Show Saved: the fit runs on the saved scales for the graph, the saved results stay shown.
TEST_F(FrameM2, ShowSavedFitsButKeepsTheShownResults) {
    const auto records = movingStage();
    double mX = 1.0, mY = 1.0;
    frame->m2Session().calculateWithLens(records, mX, mY);
    CImageRecord saved = frame->acquisition().m_currentImage;
    saved.m_lensCal1 = 2.0; // saved z scales
    saved.m_lensCal2 = 3.0;
    frame->m2Session().results().SetResults(saved);
    RestoreM2Calibration(frame->m2Session().results().m_results, frame->m2Session().calibration());
    const auto texts = frame->m2Session().results().texts();
    frame->m2Session().stageCalibration() = 0;
    frame->m2Session().showSaved() = 1;
    frame->acquisition().m_currentImage = saved;

    mX = mY = 1.0;
    frame->m2Session().calculateWithLens(records, mX, mY);
    ASSERT_TRUE(frame->m2Session().lensFit().has_value());
    EXPECT_EQ(frame->m2Session().lensFit()->scaleX, 2.0);
    EXPECT_EQ(frame->m2Session().lensFit()->scaleY, 3.0);
    EXPECT_NE(mX, 1.0);
    EXPECT_EQ(frame->m2Session().results().texts(), texts);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_m2X, saved.m_m2X);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_lensCal1, 2.0);
}

// The step works on the frame's own acquisition state: it takes the lock the processing thread
// takes for each live frame, and its reset empties the lists that thread reads.
TEST_F(FrameM2, StepWorksOnTheAcquisitionsState) {
    auto& session = frame->m2Session();
    ASSERT_TRUE(session.attached());
    EXPECT_EQ(&session.step().Lock(), &frame->acquisition().m_m2Mutex);
    frame->acquisition().m_m2MultiExposure = 1;
    frame->acquisition().m_m2ExposureCount = 3;
    {
        std::lock_guard lock(session.step().Lock());
        session.step().Reset();
    }
    EXPECT_EQ(frame->acquisition().m_m2MultiExposure, 0);
    EXPECT_EQ(frame->acquisition().m_m2ExposureCount, 0);
}

// The accessory step on the GUI thread: six spots of the current image become records, the beams
// list, the graph's data and the overlays; while capturing a command's run is left to the next
// frame.
TEST_F(FrameM2, StepOnTheCurrentImageHandsItsRecordsOn) {
    CImageRecord image;
    image.Resize(256, 64);
    image.m_pixelSize = 5.5f;
    for (int i = 0; i < 6; ++i) {
        for (int y = 20; y < 30; ++y) {
            for (int x = 10 + 20 * i; x < 20 + 20 * i; ++x) {
                image.m_pixels[static_cast<std::size_t>(y) * 256 + x] = 1000;
            }
        }
    }
    image.m_peakIndex = 20 * 256 + 10;
    image.m_peakValue = 1000;
    frame->acquisition().m_currentImage = image;
    frame->m2Session().stageCalibration() = 1;
    frame->acquisition().m_m2AccessoryMode = 1;
    int shown = 0;
    QObject::connect(frame, &CMainFrame::m2StepShown, frame, [&] { ++shown; });

    frame->acquisition().m_bCapturing = 1;
    frame->RunM2Step();
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(frame->m2Session().records().empty());

    frame->acquisition().m_bCapturing = 0;
    frame->RunM2Step();
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(frame->m2Session().records().size(), 6u);
    EXPECT_EQ(frame->m2Session().records()[0].m_dPosition, 15);
    EXPECT_EQ(frame->m2Session().step().m_rows.size(), 6u);
    EXPECT_EQ(frame->m2Session().graph().records.size(), 6u);
    EXPECT_EQ(frame->m2Session().fitValid(), 1);
    EXPECT_GT(frame->m2Session().records()[0].m_dDiameterX, 0);

    // Outside the modes nothing is found, and the graph empties.
    frame->m2Session().stageCalibration() = 0;
    frame->RunM2Step();
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(frame->m2Session().records().empty());
    EXPECT_TRUE(frame->m2Session().step().m_rows.empty());
}

// A spot's rectangle and ellipse lie on the spot in the 2D view: the records' centre (y down) and
// edges (Top the lower one on screen) are turned into the view's y-up overlays alike, and the
// rectangle spans the spot's own rectangle.
TEST_F(FrameM2, OverlaysLieOnTheirSpots) {
    using lumetra::display::View2DGeometry;
    using lumetra::display::View2DTransform;
    CImageRecord image;
    image.Resize(256, 64);
    image.m_pixelSize = 5.5f;
    // One spot, columns 10..19 and rows 20..29 from the image's top.
    for (int y = 20; y < 30; ++y) {
        for (int x = 10; x < 20; ++x) {
            image.m_pixels[static_cast<std::size_t>(y) * 256 + x] = 1000;
        }
    }
    frame->acquisition().m_currentImage = image;
    frame->m2Session().stageCalibration() = 1;
    frame->acquisition().m_m2AccessoryMode = 1;
    frame->RunM2Step();
    ASSERT_NE(frame->tab2D(), nullptr);
    const auto overlays = frame->tab2D()->plot().m2Overlays();
    ASSERT_EQ(overlays.size(), 1u);
    const M2BeamOverlay& o = overlays[0];

    View2DTransform view;
    View2DGeometry::setHalfExtents(view, 256, 64);
    view.textureWidth = 256;
    view.textureHeight = 64;
    // The centroid of the spot: column 14.5, row 24.5 from the top.
    const auto centre = View2DGeometry::overlayToPixel(view, 2.0 * o.centreX, 2.0 * o.centreY);
    EXPECT_EQ(centre.column, 14);
    EXPECT_EQ(centre.row, 24);
    // The detection's rectangle: the spot widened by half its width on every side.
    const auto box = View2DGeometry::beamRectangle(view, 2.0 * o.left, 2.0 * o.right, 2.0 * o.top,
                                                   2.0 * o.bottom);
    ASSERT_TRUE(box.has_value());
    const auto topLeft = View2DGeometry::pixelToView(view, 5, 15);
    const auto bottomRight = View2DGeometry::pixelToView(view, 25, 35);
    EXPECT_NEAR((*box)[0].x, topLeft.x, 1e-6);
    EXPECT_NEAR((*box)[0].y, topLeft.y, 1e-6);
    EXPECT_NEAR((*box)[2].x, bottomRight.x, 1e-6);
    EXPECT_NEAR((*box)[2].y, bottomRight.y, 1e-6);
    // The ellipse's axes are the spot's diameters (as fractions of the image).
    EXPECT_NEAR(o.diameterX * 256 * 5.5, frame->m2Session().records()[0].m_dDiameterX, 1e-3);
}

} // namespace
