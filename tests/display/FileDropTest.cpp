/*
 * Checks how a list of dropped paths is sorted into a kind and passed on to the display host. The
 * fake host records the path it is told to open and counts capture stops, while a scripted
 * responder answers message boxes and keeps their texts. Each test then compares the returned kind
 * with what both recorded.
 */
#include "display/FileDrop.h"
#include "display/DisplayHost.h"
#include "platform/MessageBox.h"
#include "support/NullDisplayHost.h"

#include <gtest/gtest.h>

using lumetra::display::DisplayHost;
using lumetra::display::FileDrop;
using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedResponder;

namespace {
struct FakeHost : lumetra::test::NullDisplayHost {
    bool capturing = false;
    int stops = 0;
    std::string image, beams;
    bool isCapturing() const override { return capturing; }
    void stopCapture() override {
        ++stops;
        // Cleared so that a later isCapturing() call sees the capture as ended.
        capturing = false;
    }
    void openImageFile(const std::string& path) override { image = path; }
    void openM2BeamFile(const std::string& path) override { beams = path; }
};
} // namespace

TEST(FileDrop, OpensByExtensionAnywhereInThePath) {
    // The match is case-sensitive and not tied to the end: beam.lmt.bak still opens as an image,
    // beam.LMT is Unknown.
    const struct {
        std::string path;
        FileDrop::Kind kind;
    } cases[] = {
        {"/data/beam.lmt", FileDrop::Kind::ImageFile},
        {"/data/beam.lmt.bak", FileDrop::Kind::ImageFile},
        {"/data/scan.m2nvx", FileDrop::Kind::M2BeamFile},
        {"/data/beam.LMT", FileDrop::Kind::Unknown},
        {"/data/notes.txt", FileDrop::Kind::Unknown},
    };
    for (const auto& c : cases) {
        // Fresh per case, so no path or box text carries over.
        ScriptedResponder boxes;
        boxes.expect("Cannot open file", BoxAnswer::Ok);
        FakeHost host;
        EXPECT_EQ(FileDrop::handle({c.path}, host), c.kind) << c.path;
        EXPECT_EQ(host.image, c.kind == FileDrop::Kind::ImageFile ? c.path : "") << c.path;
        EXPECT_EQ(host.beams, c.kind == FileDrop::Kind::M2BeamFile ? c.path : "") << c.path;
        EXPECT_EQ(boxes.texts().size(), c.kind == FileDrop::Kind::Unknown ? 1u : 0u) << c.path;
    }
}

TEST(FileDrop, TwoFilesWhileCapturingStopTheCaptureAndAreRefused) {
    ScriptedResponder boxes;
    boxes.expect("Only one file at a time", BoxAnswer::Ok);
    FakeHost host;
    host.capturing = true;
    EXPECT_EQ(FileDrop::handle({"/a.lmt", "/b.lmt"}, host), FileDrop::Kind::TooMany);
    // The capture is stopped once even though the drop is refused.
    EXPECT_EQ(host.stops, 1);
    EXPECT_TRUE(host.image.empty());
    // Fatal on mismatch, since texts()[0] below needs an entry.
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_EQ(boxes.texts()[0],
              "Only one file at a time can be processed. Please select and drop a single file.");
}
