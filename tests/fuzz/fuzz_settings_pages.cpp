// A .nvx settings file as Load Settings applies it: every block the file reader takes goes
// through the decoder of the page it belongs to. A file the reader accepts is applied page by
// page with nothing checked in between, so no page may refuse a block the reader let through (a
// refusal would leave the settings half loaded). What a page took and stored, it takes back and
// stores unchanged.

#include "analysis/CrosshairPageModel.h"
#include "analysis/DivergenceModel.h"
#include "analysis/FixedCrosshairModel.h"
#include "analysis/LensCalibrationModel.h"
#include "analysis/MeasureModel.h"
#include "analysis/RelativeModel.h"
#include "analysis/XYGraphModel.h"
#include "camera/CamSetupModel.h"
#include "files/AcquisitionPageModel.h"
#include "files/SettingsFile.h"
#include "m2/ManualM2Settings.h"
#include "platform/Archive.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/NullCamSetupHost.h"
#include "tests/support/NullGraphPageHost.h"
#include "tests/support/NullMeasureHost.h"
#include "tests/support/NullOptionPageHost.h"

#include <exception>
#include <functional>
#include <vector>

using lumetra::files::SettingsFileRead;
using lumetra::platform::Archive;

namespace {

using Serializer = std::function<void(Archive&)>;

std::vector<std::uint8_t> stored(const Serializer& serialize) {
    Archive out = Archive::storingToMemory();
    serialize(out);
    return out.bytes();
}

// Loads `block` through a fresh page made by `make`; the page must take it. What it stores may
// differ from the block (values clamped, a size brought into the sensor), but from then on
// the round trip changes nothing: a fresh page loading what was stored stores the same, again.
void throughPage(const std::vector<std::uint8_t>& block,
                 const std::function<void(const std::function<void(const Serializer&)>&)>& make,
                 const char* what) {
    std::vector<std::uint8_t> stores[3];
    for (int round = 0; round < 3; ++round) {
        make([&](const Serializer& serialize) {
            Archive in = Archive::loadingFrom(round == 0 ? block : stores[round - 1]);
            try {
                serialize(in);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s refused a block %s: %s\n", what,
                             round == 0 ? "the file reader took" : "it had stored", e.what());
                std::abort();
            }
            stores[round] = stored(serialize);
        });
    }
    if (stores[2] != stores[1]) {
        std::fprintf(stderr, "%s stores what it stored differently when it takes it again:\n",
                     what);
        for (const auto& bytes : {block, stores[0], stores[1], stores[2]}) {
            for (const std::uint8_t b : bytes) {
                std::fprintf(stderr, " %02x", b);
            }
            std::fprintf(stderr, "\n");
        }
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lumetra::fuzz::quietBoxes();
    const SettingsFileRead read = lumetra::files::parseSettingsFile({data, size});
    if (read.status != SettingsFileRead::Status::Ok) {
        return 0;
    }
    const auto& f = read.file;
    using namespace lumetra;

    throughPage(
        f.crosshair,
        [](const auto& use) {
            test::NullGraphPageHost host;
            analysis::XYGraphModel x;
            analysis::XYGraphModel y;
            analysis::CrosshairPageModel page(x, y, host);
            use([&](Archive& a) { page.Serialize(a); });
        },
        "the crosshair page");
    throughPage(
        f.measure,
        [](const auto& use) {
            test::NullMeasureHost host;
            analysis::MeasureModel page(host);
            use([&](Archive& a) { page.Serialize(a); });
        },
        "the measure page");
    throughPage(
        f.camSetup,
        [](const auto& use) {
            test::NullCamSetupHost host;
            camera::CamSetupModel page(host);
            use([&](Archive& a) { page.Serialize(a); });
        },
        "the camera set-up page");
    throughPage(
        f.acquisition,
        [](const auto& use) {
            files::AcquisitionPageModel page;
            use([&](Archive& a) { page.Serialize(a); });
        },
        "the acquisition page");
    const auto optionPage = [](auto tag) {
        return [](const auto& use) {
            test::NullOptionPageHost host;
            typename decltype(tag)::type page(host);
            use([&](Archive& a) { page.Serialize(a); });
        };
    };
    throughPage(f.divergence, optionPage(std::type_identity<analysis::DivergenceModel>{}),
                "the divergence page");
    throughPage(f.relative, optionPage(std::type_identity<analysis::RelativeModel>{}),
                "the relative page");
    throughPage(f.lens, optionPage(std::type_identity<analysis::LensCalibrationModel>{}),
                "the lens calibration page");
    throughPage(f.fixedCrosshair, optionPage(std::type_identity<analysis::FixedCrosshairModel>{}),
                "the fixed crosshair page");
    if (f.units) {
        throughPage(
            *f.units,
            [](const auto& use) {
                test::NullMeasureHost host;
                analysis::MeasureModel page(host);
                use([&](Archive& a) { page.SerializeUnits(a); });
            },
            "the measure page's units");
    }
    if (f.m2Manual) {
        throughPage(
            *f.m2Manual,
            [](const auto& use) {
                ManualM2Settings block;
                use([&](Archive& a) {
                    if (a.isStoring()) {
                        block.Store(a);
                    } else {
                        block.Load(a);
                    }
                });
            },
            "the manual M2 page");
    }
    return 0;
}
