#include "MeasureModelFixture.h"
#include "platform/GuiMessageDispatcher.h"
#include "resources/TabMeasureIds.h"

#include "tests/support/Bounded.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace lumetra::analysis;
using namespace lumetra::analysis::test;
using namespace lumetra::res::measure;
using lumetra::platform::GuiMessageDispatcher;

namespace {

struct Page {
    Page() { model.InitDialog(); }
    Host host;
    MeasureModel model{host};
    std::string text(int id) const { return model.display().texts.at(id); }
};

} // namespace

// A measuring thread hands its results to a GUI thread that is busy (serving nothing) and goes on;
// they arrive later, in order, on the GUI thread, each showing its own frame.
TEST(MeasureDelivery, AMeasuringThreadDoesNotWaitForABusyGuiThread) {
    GuiMessageDispatcher dispatcher;
    Page page;
    page.model.selectDefinition(kFwhm);
    page.model.selectOrientation(kZeroDegrees);
    // Only the second frame's centre enters the tracking history.
    std::atomic<int> asked{0};
    page.host.tracking = [&](float) { return ++asked == 2; };
    const CImageRecord frames[] = {rectangle(), rectangle(), rectangle()};

    std::jthread([&] {
        for (const CImageRecord& frame : frames) {
            EXPECT_TRUE(page.model.ComputeMeasurements(frame));
        }
    }).join();
    EXPECT_TRUE(page.host.frame.codes().empty());
    EXPECT_EQ(page.text(kDSigmaX), "-");

    EXPECT_EQ(dispatcher.serveQueuedCalls(), 3);
    std::vector<unsigned> expected;
    for (int i = 0; i < 3; ++i) {
        expected.push_back(UM_BEAM_CENTER);
        expected.insert(expected.end(), kPublication.begin(), kPublication.end());
        if (i == 1) {
            // The tracked centre follows the centroid it repeats.
            expected.insert(expected.end() - 1, UM_TRACK_CENTRE);
        }
    }
    EXPECT_EQ(page.host.frame.codes(), expected);
    // The profiles each message pointed to were still there when the GUI thread read them.
    EXPECT_EQ(page.host.frame.lastProfileX.size(), 128u);
    EXPECT_EQ(page.host.frame.lastProfileX[14], 1000.0f);
    EXPECT_EQ(page.text(kDSigmaX), "1000.00");
    EXPECT_EQ(page.text(kDSigmaY), "500.00");
    EXPECT_FLOAT_EQ(page.model.results().meanDiameter, 750.0f);
}

TEST(MeasureDelivery, TheTrackedCentreAndTheHeldDisplayAreDecidedWhenMeasured) {
    GuiMessageDispatcher dispatcher;
    Page page;
    page.model.selectDefinition(kFwhm);
    page.host.tracking = [](float) { return true; };
    page.host.videoLimit = 50.0f; // the rectangle's 24.4 % is held back
    std::jthread([&] { page.model.ComputeMeasurements(rectangle()); }).join();
    page.host.videoLimit = -1.0f; // switched off before the GUI thread got to the results
    dispatcher.serveQueuedCalls();
    EXPECT_EQ(page.text(kDSigmaX), "-");
    const auto tracked = page.host.frame.last(UM_TRACK_CENTRE);
    EXPECT_FLOAT_EQ(tracked.w, -5.0f);
    EXPECT_FLOAT_EQ(tracked.l, -5.0f);
}

// A GUI thread that falls behind holds the measuring thread back after a few deliveries instead of
// letting them pile up.
TEST(MeasureDelivery, DeliveriesWaitingForTheGuiThreadAreBounded) {
    GuiMessageDispatcher dispatcher;
    Page page;
    const CImageRecord frame = rectangle();
    constexpr int kFrames = 40;
    std::atomic<int> measured{0};
    // How far the measuring thread had got each time the GUI thread showed a delivery.
    struct View : MeasureView {
        std::atomic<int>* measured;
        std::vector<int> seen;
        void displayChanged() override { seen.push_back(measured->load()); }
    } view;
    view.measured = &measured;
    page.model.setView(&view);
    std::jthread worker([&] {
        for (int i = 0; i < kFrames; ++i) {
            page.model.ComputeMeasurements(frame);
            ++measured;
        }
    });
    // The worker runs ahead as far as it may before the GUI thread serves anything. Should it
    // stop short, serving below still lets it finish.
    EXPECT_TRUE(
        lumetra::test::spinUntil([&] { return measured >= 8; }, [] { std::this_thread::yield(); }))
        << "the measuring thread stopped after " << measured << " deliveries";
    if (!lumetra::test::spinUntil([&] { return measured == kFrames; },
                                  [&] {
                                      dispatcher.serveQueuedCalls();
                                      std::this_thread::yield();
                                  })) {
        lumetra::test::failAndEnd("the measuring thread stayed stuck after " +
                                  std::to_string(measured.load()) + " frames");
    }
    worker.join();
    dispatcher.serveQueuedCalls();
    ASSERT_EQ(view.seen.size(), static_cast<std::size_t>(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        // Eight measured frames wait at most, and a ninth waits for room.
        EXPECT_LE(view.seen[k], k + 8) << k;
    }
    EXPECT_EQ(page.host.frame.codes().size(), kFrames * (kPublication.size() + 1));
}

// A page destroyed while its deliveries wait shows nothing afterwards.
TEST(MeasureDelivery, DeliveriesOutliveAClosedPageHarmlessly) {
    GuiMessageDispatcher dispatcher;
    auto page = std::make_unique<Page>();
    std::jthread([&] { page->model.ComputeMeasurements(rectangle()); }).join();
    page.reset();
    EXPECT_EQ(dispatcher.serveQueuedCalls(), 1);
}
