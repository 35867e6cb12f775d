/*
 * Sends requests through dispatchPipeRequest() to a fake program context, then compares the reply
 * and what the context recorded. Commands that change something appear there as messages to the
 * frame or as named actions, while queries read the results snapshot or the serial number. Cases
 * are kept in tables, mostly with a fresh context for each, so that recorded calls cannot leak
 * from one case into the next. Where a request must be refused, the tests expect ERR and usually
 * also check that nothing was recorded.
 */
#include "FakePipeContext.h"

#include "shell/UserMessages.h"
#include "shell/remote/PipeCommandTable.h"

#include <gtest/gtest.h>

#include <set>

using namespace lumetra::remote;
using lumetra::remote::test::FakePipeContext;
using Sent = FakePipeContext::Sent;
using lumetra::shell::paramToFloat;

TEST(PipeCommandTable, HoldsTheNinetySixCommandsEachReachable) {
    const auto table = PipeCommandTable();
    ASSERT_EQ(table.size(), 96u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_TRUE(table[i].name.starts_with('*')) << table[i].name;
        // The last row, *SNDFLDIVER, has exactly 11 characters, so the limit has no slack.
        EXPECT_LE(table[i].name.size(), 11u) << table[i].name;
        EXPECT_NE(table[i].handler, nullptr);
        names.insert(table[i].name);
        // A row whose name began with an earlier row's name could never run.
        for (std::size_t j = 0; j < i; ++j) {
            // The order matters in one direction only: a longer name may stand before its own
            // prefix but not after it. Equal names fail here too.
            EXPECT_FALSE(table[i].name.starts_with(table[j].name))
                << table[i].name << " is shadowed by " << table[j].name;
        }
    }
    EXPECT_EQ(names.size(), 96u);
    EXPECT_EQ(table.front().name, "*VER");
    EXPECT_EQ(table.back().name, "*SNDFLDIVER");
}

TEST(PipeCommandTable, MatchesUpperCasedPrefixesAndRefusesEverythingElse) {
    // A request must contain a whole name, not just begin like one: *MEA has the required four
    // characters but only starts other names, and the blank in *VE R breaks the match. The last
    // case is long enough in bytes, yet no name matches it.
    struct Case {
        const char* request;
        const char* reply;
    } cases[] = {
        {"*VER", "Version 1.08.04"},
        {"*ver", "Version 1.08.04"},
        {"*VeRsIoN please", "Version 1.08.04"}, // the rest after a whole name is ignored
        {"*SHW", "Show GUI"},
        {"*hid", "Hide GUI"},
        {"*CAM", "123456"},
        {"*MEASNM", "123456"},
        {"*MD2", "1/e2"},
        {"*MD", "ERR"}, // shorter than four characters
        {"", "ERR"},
        {"*V", "ERR"},
        {"HELLO", "ERR"},
        {"*VE R", "ERR"},
        {"*MEA", "ERR"},
        {"\xC2\xB5\xC2\xB5\xC2\xB5", "ERR"},
    };
    for (const auto& c : cases) {
        FakePipeContext context;
        EXPECT_EQ(dispatchPipeRequest(context, c.request), c.reply) << c.request;
    }
}

TEST(PipeCommandTable, FrameActionsSendTheirMessage) {
    // The *MD commands answer with the name of the method and the *CTL commands for the same
    // methods with ACK. The camera rule differs as well: *MD0 works without a camera, while *CTL86
    // is refused. Both kinds send the same message, with the method as wParam: 0 for 4 Sigma, 1
    // for FWHM, 2 for 1/e2 and 3 for D86.
    struct Case {
        const char* request;
        bool camera;
        const char* reply;
        std::vector<Sent> sent;
    } cases[] = {
        {"*RUN", true, "ACK", {{UM_REMOTE_CAPTURE, 1, 1}}},
        {"*RUN", false, "ERR", {}},
        {"*MD0", false, "4 Sigma", {{UM_SET_DIAMETER_METHOD, 0, 0}}},
        {"*MD1", true, "FWHM", {{UM_SET_DIAMETER_METHOD, 1, 0}}},
        {"*MD3", true, "D86", {{UM_SET_DIAMETER_METHOD, 3, 0}}},
        {"*CTLSTART", true, "ACK", {{UM_REMOTE_CAPTURE, 1, 1}}},
        {"*CTLSTART", false, "ERR", {}},
        {"*CTLSTOP", false, "ERR", {}},
        {"*CTL4SIG", true, "ACK", {{UM_SET_DIAMETER_METHOD, 0, 0}}},
        {"*CTLFWHM", true, "ACK", {{UM_SET_DIAMETER_METHOD, 1, 0}}},
        {"*CTL1OVRE", true, "ACK", {{UM_SET_DIAMETER_METHOD, 2, 0}}},
        {"*CTL86", true, "ACK", {{UM_SET_DIAMETER_METHOD, 3, 0}}},
        {"*CTL86", false, "ERR", {}},
        {"*CTLCENT", true, "ACK", {{UM_SET_CENTER_MODE, 0, 0}}},
        {"*CTLPEAK", true, "ACK", {{UM_SET_CENTER_MODE, 1, 0}}},
        {"*CTLAUTO", true, "ACK", {{UM_SET_ORIENTATION_MODE, 0, 0}}},
        {"*CTLZERO", true, "ACK", {{UM_SET_ORIENTATION_MODE, 1, 0}}},
        {"*CTL45", true, "ACK", {{UM_SET_ORIENTATION_MODE, 2, 0}}},
        {"*CTLETAUTO", true, "ACK", {{UM_SET_EXPOSURE_MODE, 0, 0}}},
        {"*CTLETMANU", true, "ACK", {{UM_SET_EXPOSURE_MODE, 1, 0}}},
        {"*CTLIMGSAVE", true, "ACK", {{UM_SAVE_IMAGE_LMT, 0, 0}}},
        {"*CTLIMGSAVE", false, "ERR", {}},
        {"*CTLTXTSAVE", true, "ACK", {{UM_SAVE_IMAGE_TXT, 0, 0}}},
        {"*CTLDATSAVE", true, "ACK", {{UM_EXPORT_PIXEL_MATRIX, 0, 0}}},
        {"*CTLBMPSAVE", true, "ACK", {{UM_SAVE_IMAGE_BMP, 0, 0}}},
        {"*CTLJPGSAVE", true, "ACK", {{UM_SAVE_IMAGE_JPG, 0, 0}}},
        {"*ACTGSCALE", true, "ACK", {{UM_TOGGLE_2D_PALETTE, 0, 0}}},
        {"*ACTDIVER", true, "ACK", {{UM_TOGGLE_DIVERGENCE, 1, 1}}},
        {"*ACTIRF", true, "ACK", {{UM_TOGGLE_IR_FILTER, 0, 0}}},
        {"*ACTSMOOTF", true, "ACK", {{UM_TOGGLE_SMOOTHING, 0, 0}}},
        {"*ACTDESPECF", true, "ACK", {{UM_TOGGLE_DESPECKLE, 0, 0}}},
        {"*ACTNORMALI", true, "ACK", {{UM_TOGGLE_NORMALIZE, 0, 0}}},
        {"*ACTNORMALI", false, "ERR", {}},
    };
    for (const auto& c : cases) {
        FakePipeContext context;
        context.camera = c.camera;
        EXPECT_EQ(dispatchPipeRequest(context, c.request), c.reply) << c.request;
        // Refused rows expect an empty list, so this also proves that the camera is checked before
        // anything is sent.
        EXPECT_EQ(context.sent, c.sent) << c.request;
        // These commands reach the program by message alone; a direct action here would mean that
        // the work is done twice or by the wrong route.
        EXPECT_TRUE(context.actions.empty()) << c.request;
    }
}

TEST(PipeCommandTable, StartAndStopRequestsNeverToggle) {
    // The fake has a camera by default, so the capture state alone decides. Asking for the state
    // already reached is still a success: *CTLSTOP while idle answers ACK and sends nothing. A
    // start carries 1 in both parameters and a stop carries 2, so the frame can tell them apart
    // without knowing its former state.
    struct Case {
        const char* request;
        bool capturing;
        std::vector<Sent> sent;
    } cases[] = {
        {"*RUN", false, {{UM_REMOTE_CAPTURE, 1, 1}}},      {"*RUN", true, {}},
        {"*CTLSTART", false, {{UM_REMOTE_CAPTURE, 1, 1}}}, {"*CTLSTART", true, {}},
        {"*CTLSTOP", true, {{UM_REMOTE_CAPTURE, 2, 2}}},   {"*CTLSTOP", false, {}},
    };
    for (const auto& c : cases) {
        FakePipeContext context;
        context.capturing = c.capturing;
        EXPECT_EQ(dispatchPipeRequest(context, c.request), "ACK") << c.request;
        EXPECT_EQ(context.sent, c.sent) << c.request << " capturing " << c.capturing;
    }
}

TEST(PipeCommandTable, PageAndGraphCommandsActOnTheirWindows) {
    // Page and graph commands work without a camera; *ACTTRIG needs one. The refused *DISXY row
    // has a camera, so its ERR can only come from accessory mode, in which the fake returns false
    // from showDisplayPage() and records no page.
    struct Case {
        const char* request;
        bool accessoryMode;
        bool camera;
        const char* reply;
        std::vector<std::string> actions;
    } cases[] = {
        {"*DIS3D", false, false, "ACK", {"page 0"}},
        {"*DIS2D", false, false, "ACK", {"page 1"}},
        {"*DISXY", false, false, "ACK", {"page 2"}},
        {"*DISTRACK", false, false, "ACK", {"page 3"}},
        {"*DISXY", true, true, "ERR", {}},
        {"*ACTXYGAUSS", false, false, "ACK", {"gauss"}},
        {"*ACTXYLOG", false, false, "ACK", {"log"}},
        {"*ACTXYLIN", false, false, "ACK", {"linear"}},
        {"*ACTXYFWHM", false, false, "ACK", {"fwhm marks"}},
        {"*ACTXYE2", false, false, "ACK", {"e2 marks"}},
        {"*ACTTRIG", false, true, "ACK", {"trigger"}},
        {"*ACTTRIG", false, false, "ERR", {}},
    };
    for (const auto& c : cases) {
        FakePipeContext context;
        context.accessoryMode = c.accessoryMode;
        context.camera = c.camera;
        EXPECT_EQ(dispatchPipeRequest(context, c.request), c.reply) << c.request;
        EXPECT_EQ(context.actions, c.actions) << c.request;
        EXPECT_TRUE(context.sent.empty()) << c.request;
    }
}

TEST(PipeCommandTable, BackgroundCaptureNeedsARunningCapture) {
    // *ACTBACK looks at the capture state alone: it starts again when subtraction is already on,
    // and is refused while idle even then. *DACTBACK is accepted when either capture or
    // subtraction is on, and refused only when both are off.
    struct Case {
        const char* request;
        bool capturing;
        bool background;
        const char* reply;
        std::vector<std::string> actions;
    } cases[] = {
        {"*ACTBACK", true, false, "ACK", {"background on"}},
        {"*ACTBACK", true, true, "ACK", {"background on"}},
        // No frame would ever finish this background.
        {"*ACTBACK", false, true, "ERR", {}},
        {"*ACTBACK", false, false, "ERR", {}},
        {"*DACTBACK", false, true, "ACK", {"background off"}},
        {"*DACTBACK", true, false, "ACK", {"background off"}},
        {"*DACTBACK", false, false, "ERR", {}},
    };
    for (const auto& c : cases) {
        FakePipeContext context;
        context.capturing = c.capturing;
        context.background = c.background;
        EXPECT_EQ(dispatchPipeRequest(context, c.request), c.reply) << c.request;
        EXPECT_EQ(context.actions, c.actions) << c.request;
    }
}

TEST(PipeCommandTable, ValueQueriesReadTheLatestResults) {
    FakePipeContext context;
    PipeResultSnapshot& r = context.results;
    // The X and Y fields hold different values, so a query that reads the wrong axis fails. The
    // exception is pointerValue, 2 on both axes, where logScale alone makes the difference between
    // 100 and 2. Several commands share one field: *GV4, *MEASIXAX and *MEAMAJAX all answer with
    // diameterX.
    r.centroidX = 5632.25;
    r.centroidY = 4000.5;
    r.peakSaturation = 61.125;
    r.diameterX = 2200.0625;
    r.diameterY = 1650.5;
    r.effectiveDiameter = 1905.75;
    r.ellipticity = 75.0;
    r.orientation = -30.5;
    r.peakX = 5600;
    r.peakY = 4010;
    r.peakToAverageX = 1.5;
    r.peakToAverageY = 1.25;
    r.divergenceX = 11.0003;
    // A negative value goes out as the number -1.000000; ERR depends on whether the page
    // publishes, not on the value.
    r.divergenceY = -1;
    // Close to diameterX but not equal, so *M2X would fail if it answered 2200.062500.
    r.measureDiameterX = 2201;
    r.measureDiameterY = 1651;
    r.profileX = {.pointerValue = 2,
                  .hasData = true,
                  .logScale = true,
                  .pointerDistance = 38.5,
                  .gaussianFit = 98.5,
                  .roughness = 3.25,
                  .fwhm = 1300,
                  .oneOverE2 = 2210,
                  .gaussianEquation = "Gaussian fit Eq: Aexp[-2([x-5632]/1100)^2]"};
    r.profileY = {.pointerValue = 2,
                  .hasData = true,
                  .logScale = false,
                  .pointerDistance = 33,
                  .gaussianFit = 97,
                  .roughness = 4,
                  .fwhm = 970,
                  .oneOverE2 = 1655,
                  .gaussianEquation = "Gaussian fit Eq: Aexp[-2([x-4000]/825)^2]"};
    r.trackMeanX = 1;
    r.trackMeanY = 2;
    r.trackLastX = 3;
    r.trackLastY = 4;
    r.trackAzimuth = 45;
    r.trackDelta = 6;
    r.trackDeltaX = 7;
    r.trackDeltaY = 8;
    // Shows the rounding to six decimals: 0.1234567 is answered as 0.123457.
    r.trackRms = 0.1234567;
    // A count, answered as a plain integer without decimals.
    r.trackSamples = 2000;
    // Stored in seconds and answered in milliseconds with three decimals: 0.0051234 s is 5.1234
    // ms, which gives 5.123.
    r.exposureSeconds = 0.0051234;
    // Without these flags the queries that belong to the three pages would answer ERR, whatever
    // the fields hold.
    r.crosshairPagePublishes = true;
    r.trackingPagePublishes = true;
    r.divergencePagePublishes = true;

    struct Case {
        const char* request;
        const char* reply;
    } cases[] = {
        {"*GV1", "5632.250000"},
        {"*MEACENTX", "5632.250000"},
        {"*GV2", "4000.500000"},
        {"*MEACENTY", "4000.500000"},
        {"*GV3", "61.125000"},
        {"*MEAPKSAT", "61.125000"},
        {"*GV4", "2200.062500"},
        {"*MEASIXAX", "2200.062500"},
        {"*GV5", "1650.500000"},
        {"*MEASIYAX", "1650.500000"},
        {"*MEAMAJAX", "2200.062500"},
        {"*MEAMINAX", "1650.500000"},
        {"*MEAEFFDIA", "1905.750000"},
        {"*MEAELLIP", "75.000000"},
        {"*MEAORIEN", "-30.500000"},
        {"*MEAPEAKX", "5600.000000"},
        {"*MEAPEAKY", "4010.000000"},
        {"*MEAPKRAX", "1.500000"},
        {"*MEAPKRAY", "1.250000"},
        {"*MEAXDIVER", "11.000300"},
        {"*MEAYDIVER", "-1.000000"},
        {"*M2X", "2201.000000"},
        {"*M2Y", "1651.000000"},
        {"*MEAPERX", "100.000000"}, // log scale: 10^2
        {"*MEAPERY", "2.000000"},
        {"*MEAPOSX", "38.500000"},
        {"*MEAPOSY", "33.000000"},
        {"*MEAGFITX", "98.500000"},
        {"*MEAGFITY", "97.000000"},
        {"*MEARFITX", "3.250000"},
        {"*MEARFITY", "4.000000"},
        {"*MEAFWHMX", "1300.000000"},
        {"*MEAFWHMY", "970.000000"},
        {"*MEA1OVREX", "2210.000000"},
        {"*MEA1OVREY", "1655.000000"},
        {"*MEAEQUX", "Gaussian fit Eq: Aexp[-2([x-5632]/1100)^2]"},
        {"*MEAEQUY", "Gaussian fit Eq: Aexp[-2([x-4000]/825)^2]"},
        {"*MEABEAMX", "1.000000"},
        {"*MEABEAMY", "2.000000"},
        {"*MEALASTX", "3.000000"},
        {"*MEALASTY", "4.000000"},
        {"*MEAAZMTH", "45.000000"},
        {"*MEADELTA", "6.000000"},
        {"*MEADELTX", "7.000000"},
        {"*MEADELTY", "8.000000"},
        {"*MEARMS", "0.123457"},
        {"*MEANSMPL", "2000"},
        {"*MEAEXPTIME", "5.123"},
        {"*meaperx trailing", "100.000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dispatchPipeRequest(context, c.request), c.reply) << c.request;
    }
    // One context serves all the queries, so a message or action caused by any of them would still
    // be recorded here.
    EXPECT_TRUE(context.sent.empty());
    EXPECT_TRUE(context.actions.empty());
}

TEST(PipeCommandTable, PointerValueOfAnEmptyLogGraphIsNotExponentiated) {
    FakePipeContext context;
    context.results.crosshairPagePublishes = true;
    // With data, this log graph would answer 10^2 = 100.000000. Without data the stored 2 must go
    // out as it is. The page itself has to publish, or the reply would be ERR.
    context.results.profileX = {.pointerValue = 2, .hasData = false, .logScale = true};
    EXPECT_EQ(dispatchPipeRequest(context, "*MEAPERX"), "2.000000");
}

// Until the page or action behind a command is in the program, the command says so instead of
// answering success or a value nobody measured.
TEST(PipeCommandTable, CommandsOfMissingPartsAnswerErr) {
    // A fresh snapshot publishes no page, so these queries must be refused although their fields
    // hold default values.
    const char* values[] = {"*MEAPERX",   "*MEAPOSY",   "*MEAEQUX",  "*MEAGFITY", "*MEARFITX",
                            "*MEAFWHMY",  "*MEA1OVREX", "*MEABEAMX", "*MEALASTY", "*MEAAZMTH",
                            "*MEADELTA",  "*MEADELTX",  "*MEADELTY", "*MEARMS",   "*MEANSMPL",
                            "*MEAXDIVER", "*MEAYDIVER"};
    for (const char* request : values) {
        FakePipeContext context;
        EXPECT_EQ(dispatchPipeRequest(context, request), "ERR") << request;
    }
    struct Case {
        const char* request;
        unsigned unhandled;
    } actions[] = {
        {"*CTLTXTSAVE", UM_SAVE_IMAGE_TXT},      {"*CTLDATSAVE", UM_EXPORT_PIXEL_MATRIX},
        {"*CTLIMGSAVE", UM_SAVE_IMAGE_LMT},      {"*ACTIRF", UM_TOGGLE_IR_FILTER},
        {"*SNDFLDIVER200", UM_SET_FOCAL_LENGTH},
    };
    for (const auto& c : actions) {
        FakePipeContext context;
        // The fake would still take the message and return 0, so only asking frameHandles() before
        // sending can lead to ERR and an empty list. The camera is present and the focal length of
        // 200 is valid, which leaves the missing handler as the only reason to refuse.
        context.unhandled = {c.unhandled};
        EXPECT_EQ(dispatchPipeRequest(context, c.request), "ERR") << c.request;
        EXPECT_TRUE(context.sent.empty()) << c.request;
    }
    for (const char* request :
         {"*ACTXYGAUSS", "*ACTXYLOG", "*ACTXYLIN", "*ACTXYFWHM", "*ACTXYE2"}) {
        FakePipeContext context;
        // The fake then returns false before it records anything, and the command has to turn that
        // false into ERR.
        context.crosshairPage = false;
        EXPECT_EQ(dispatchPipeRequest(context, request), "ERR") << request;
        EXPECT_TRUE(context.actions.empty()) << request;
    }
    FakePipeContext context;
    // With capture running, the missing background capture is the only reason left to refuse.
    context.capturing = true;
    context.backgroundCapture = false;
    EXPECT_EQ(dispatchPipeRequest(context, "*ACTBACK"), "ERR");
}

TEST(PipeCommandTable, ExposureSetterChecksItsNumber) {
    // The number counts hundredths of a millisecond: 500 / 100 = 5 ms. The upper limit is
    // inclusive, so 20000 gives 200 ms and 20001 is refused; at the low end 6 (0.06 ms) passes and
    // 5 does not. Blanks around the number, a plus sign and an exponent are allowed, but trailing
    // letters are not. NAN, INF and the overflowing 1E400 must be refused as well, since they are
    // no usable exposure.
    struct Case {
        const char* request;
        const char* reply;
        float ms; // 0: nothing sent
    } cases[] = {
        {"*SNDMAN500", "ACK", 5.0f},
        {"*sndman500", "ACK", 5.0f},
        {"*SNDMAN 250.5 ", "ACK", 2.505f},
        {"*SNDMAN+6", "ACK", 0.06f},
        {"*SNDMAN20000", "ACK", 200.0f},
        {"*SNDMAN5E2", "ACK", 5.0f},
        {"*SNDMAN20001", "ERR", 0},
        {"*SNDMAN5", "ERR", 0}, // 0.05 ms, below the shortest exposure
        {"*SNDMAN0", "ERR", 0},
        {"*SNDMAN-500", "ERR", 0},
        {"*SNDMAN", "ERR", 0},
        {"*SNDMANABC", "ERR", 0},
        {"*SNDMAN500MS", "ERR", 0},
        {"*SNDMANNAN", "ERR", 0},
        {"*SNDMANINF", "ERR", 0},
        {"*SNDMAN1E400", "ERR", 0},
    };
    for (const auto& c : cases) {
        FakePipeContext context;
        context.camera = false; // the setters need no camera
        EXPECT_EQ(dispatchPipeRequest(context, c.request), c.reply) << c.request;
        // Zero is never an accepted exposure, so it can mark the rows that must be refused without
        // sending.
        if (c.ms == 0) {
            EXPECT_TRUE(context.sent.empty()) << c.request;
            continue;
        }
        // Must stop the test on failure, because the next lines index sent[0].
        ASSERT_EQ(context.sent.size(), 1u) << c.request;
        EXPECT_EQ(context.sent[0].message, UM_SET_EXPOSURE);
        // Compared with a small tolerance, since the scaling may round: 250.5 / 100 has no exact
        // float. The second parameter is a constant 100 and is compared exactly.
        EXPECT_FLOAT_EQ(paramToFloat(context.sent[0].wParam), c.ms) << c.request;
        EXPECT_EQ(paramToFloat(context.sent[0].lParam), 100.0f);
    }
}

TEST(PipeCommandTable, FocalLengthSetterRefusesNonPositiveLengths) {
    // Unlike the exposure, the length is passed on unscaled: 200 arrives as 200.0f. Zero and
    // negative lengths are refused, as are a missing number and text. 1E39 is an ordinary double
    // but lies above the largest float, about 3.4E38, so it has to be caught before the
    // conversion.
    struct Case {
        const char* request;
        const char* reply;
        float mm;
    } cases[] = {
        {"*SNDFLDIVER200", "ACK", 200.0f}, {"*SNDFLDIVER 0.5", "ACK", 0.5f},
        {"*SNDFLDIVER0", "ERR", 0},        {"*SNDFLDIVER-10", "ERR", 0},
        {"*SNDFLDIVERX", "ERR", 0},        {"*SNDFLDIVER", "ERR", 0},
        {"*SNDFLDIVER1E39", "ERR", 0}, // no float holds it
    };
    for (const auto& c : cases) {
        FakePipeContext context;
        EXPECT_EQ(dispatchPipeRequest(context, c.request), c.reply) << c.request;
        if (c.mm == 0) {
            EXPECT_TRUE(context.sent.empty()) << c.request;
            continue;
        }
        ASSERT_EQ(context.sent.size(), 1u) << c.request;
        EXPECT_EQ(context.sent[0].message, UM_SET_FOCAL_LENGTH);
        EXPECT_FLOAT_EQ(paramToFloat(context.sent[0].wParam), c.mm);
        // Here lParam is the plain integer 1, not a packed float as in the exposure message.
        EXPECT_EQ(context.sent[0].lParam, 1);
    }
}
