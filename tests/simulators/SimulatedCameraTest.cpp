// The simulated camera as the program meets it through the kit: control blocks out, status
// blocks and frames in. Frames are decoded here from the camera's documented stream layout, apart
// from the simulator's own encoder.
#include "camera/usb/KitDevice.h"
#include "simulators/SimulatedBus.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <vector>

#include <unistd.h>

namespace {

using namespace lumetra::simulators;
using namespace lumetra::usb;
using Block = std::array<std::uint8_t, 256>;

constexpr std::uint32_t kSlow = 60000; // ms; a generous limit for waits that normally end at once

// The default control block of the program after construction (12 bits), reduced to what the
// camera's controller reads.
Block defaultBlock(int sensorHeight) {
    // Multi-byte values in the block have their low byte first: a height of 2048 gives 0 and 8,
    // one of 1088 gives 64 and 4.
    Block b{};
    b[1] = static_cast<std::uint8_t>(sensorHeight);
    b[2] = static_cast<std::uint8_t>(sensorHeight >> 8);
    b[42] = 175; // 19375 lines: 200 ms at 12 bits
    b[43] = 75;
    // The tests change these two for other modes: 0x80 added to byte 134 averages pixels, 2 in
    // byte 140 goes with decimation.
    b[134] = 1;
    b[140] = 1;
    return b;
}

void setExposureLines(Block& b, std::uint32_t lines) {
    // Three bytes, low one first: 30000 lines become 0x30, 0x75 and 0. The top byte is written
    // even when it is zero, so a longer exposure set before leaves nothing behind.
    b[42] = static_cast<std::uint8_t>(lines);
    b[43] = static_cast<std::uint8_t>(lines >> 8);
    b[44] = static_cast<std::uint8_t>(lines >> 16);
}

double exposureMsOfLines(std::uint32_t lines, int bits) {
    // The time per line grows with the bit depth. Ten lines last 14.3 * 0.01032 = 0.148 ms at 12
    // bits but 14.3 * 0.0086 = 0.123 ms at 10 bits.
    return (lines + 4.3) * 129.0 * bits / 150000.0;
}

// An image decoded from the stream: rows as sent, columns as the program places them.
struct Image {
    int width = 0;
    int rows = 0;
    // Row after row, width values each. at() checks no bounds, so callers stay within rows and
    // width.
    std::vector<int> pixels;
    int at(int row, int column) const {
        return pixels[static_cast<std::size_t>(row) * width + column];
    }
};

Image decode(const std::vector<std::uint8_t>& bytes, int bits, int factor) {
    Image image;
    image.width = 2048 / factor;
    // The row count comes from the data, so a frame cut short yields fewer rows; callers check the
    // byte count first.
    image.rows = static_cast<int>(bytes.size() / (image.width * 2));
    // A sample is never negative, so -1 would show a column the loops failed to fill.
    image.pixels.assign(static_cast<std::size_t>(image.rows) * image.width, -1);
    // The sensor sends a row through several taps at once, each covering an equal strip: 16 strips
    // of 128 columns at 10 bits, or 4 of 512 at 12 bits, for a full-width row.
    const int taps = bits == 10 ? 16 : 4;
    const int perTap = image.width / taps;
    std::size_t p = 0;
    for (int r = 0; r < image.rows; ++r) {
        for (int j = 0; j < perTap; ++j) {
            for (int t = 0; t < taps; ++t) {
                // Samples of the taps are interleaved and run from right to left. At 12 bits the
                // first four land in columns 2047, 1535, 1023 and 511, the next four in 2046,
                // 1534, 1022 and 510.
                const int x = image.width - 1 - (t * perTap + j);
                // Two bytes per pixel, high byte first, unlike the control block: 0x0F, 0xFF is
                // 4095.
                image.pixels[static_cast<std::size_t>(r) * image.width + x] =
                    bytes[p] * 256 + bytes[p + 1];
                p += 2;
            }
        }
    }
    return image;
}

struct Centroid {
    double x = 0;
    double y = 0;
};

Centroid centroidAbove(const Image& image, int background) {
    double sum = 0, sx = 0, sy = 0;
    for (int r = 0; r < image.rows; ++r) {
        for (int x = 0; x < image.width; ++x) {
            // Values at or below the background count as nothing, so the wide flat area does not
            // pull the result towards the middle of the image.
            const double v = std::max(0, image.at(r, x) - background);
            sum += v;
            sx += v * x;
            sy += v * r;
        }
    }
    // Needs at least one pixel above the background; with none, the division by a zero sum gives
    // no usable number.
    return {sx / sum, sy / sum};
}

// One simulated camera with the kit's device opened on it. Tests send control blocks through it
// and read status blocks or frames back, and reach the simulated device through bus to change the
// scene or inspect it.
class CameraLink {
public:
    explicit CameraLink(const DeviceScenario& scenario) {
        SimulatorScenario s;
        s.devices.push_back(scenario);
        bus = SimulatedBus::create(s);
        device = std::make_unique<KitDevice>(bus);
        EXPECT_TRUE(device->isOpen());
        in = device->bulkInEndpoint();
        out = device->bulkOutEndpoint();
        // A wait normally ends as soon as data comes, so the long limit costs nothing; tests that
        // expect silence set a shorter one themselves.
        in->setTimeout(kSlow);
    }

    bool send(const Block& block) {
        // The kit's transfer takes a writable buffer, so it gets a copy and the caller's block
        // stays as it was.
        Block copy = block;
        int length = 256;
        return out->transfer(copy.data(), length);
    }

    std::vector<std::uint8_t> readStatus(Block block) {
        // The block is passed by value, so the request bit is set in this copy alone and the
        // caller's next block does not ask again.
        block[129] |= 1;
        EXPECT_TRUE(send(block));
        std::vector<std::uint8_t> status(256);
        int length = 256;
        in->transfer(status.data(), length);
        // Shortened to what arrived, so a test that compares the size with 256 also catches a
        // short answer.
        status.resize(static_cast<std::size_t>(length));
        return status;
    }

    // Asks for one frame and collects it with sixteen transfers queued, as the grab thread does;
    // ends once `expected` bytes came, or when nothing more arrives within `idleMs`.
    std::vector<std::uint8_t> grab(Block block, std::size_t expected,
                                   std::uint32_t idleMs = kSlow) {
        // Sixteen transfers are in flight at a time, so the camera has somewhere to put data while
        // a finished buffer is being copied.
        constexpr int kSlots = 16;
        const int length = in->maxPacketSize();
        std::vector<Overlapped> overlapped(kSlots);
        std::vector<TransferContext> contexts(kSlots);
        std::vector<std::vector<std::uint8_t>> buffers(kSlots, std::vector<std::uint8_t>(length));
        // The reads are queued before the sensor is told to start; otherwise the first data could
        // come with no transfer waiting.
        for (int s = 0; s < kSlots; ++s) {
            contexts[s] = in->beginTransfer(buffers[s].data(), length, overlapped[s]);
        }
        // A stop goes out before the start, so the request begins from a stopped sensor whatever
        // was sent earlier. Together with the stop at the end, one grab sends three control
        // blocks.
        block[128] = 0;
        EXPECT_TRUE(send(block));
        block[128] = 1;
        EXPECT_TRUE(send(block));
        std::vector<std::uint8_t> frame;
        // Transfers complete in the order they were queued, so walking round the slots puts the
        // data together in order; after slot 15 comes slot 0 again.
        for (int s = 0; frame.size() < expected; s = (s + 1) % kSlots) {
            // Silence is not recorded as an error: the bytes collected so far are returned and
            // lastError keeps its value.
            if (!in->waitForTransfer(overlapped[s], idleMs)) {
                break;
            }
            int moved = length;
            if (!in->finishTransfer(buffers[s].data(), moved, overlapped[s], contexts[s])) {
                lastError = in->lastError();
                break;
            }
            // Only the bytes that arrived are taken, as the last transfer of a burst may be
            // shorter than its buffer.
            frame.insert(frame.end(), buffers[s].begin(), buffers[s].begin() + moved);
            // The slot is queued again only after its data has been copied out, because the next
            // data overwrites the buffer.
            contexts[s] = in->beginTransfer(buffers[s].data(), length, overlapped[s]);
        }
        // Transfers are still queued on buffers local to this function, so they must be cancelled
        // before it returns. Then the sensor is stopped, which leaves it ready for the next grab.
        in->abort();
        block[128] = 0;
        send(block);
        return frame;
    }

    std::shared_ptr<SimulatedBus> bus;
    std::unique_ptr<KitDevice> device;
    // Both endpoints belong to the device and are valid as long as it lives.
    CCyUSBEndPoint* in = nullptr;
    CCyUSBEndPoint* out = nullptr;
    int lastError = 0;
};

DeviceScenario quietCamera() {
    DeviceScenario scenario;
    // Without noise a pixel value can be worked out exactly, so tests may compare the background
    // for equality and the peak within a count or two.
    scenario.beam.noise = 0;
    scenario.beam.background = 40;
    scenario.beam.countsPerMs = 40;
    return scenario;
}

TEST(SimulatedCamera, StatusBlockCarriesSensorKindAndIdentity) {
    struct Case {
        SensorKind sensor;
        bool fourMegapixel;
    };
    for (const Case c :
         {Case{SensorKind::FourMegapixel, true}, Case{SensorKind::TwoMegapixel, false}}) {
        DeviceScenario scenario;
        scenario.sensor = c.sensor;
        scenario.serial = "987654";
        scenario.firmwareMajor = 1;
        scenario.firmwareMinor = 70;
        CameraLink link(scenario);
        const auto status = link.readStatus(defaultBlock(scenario.sensorHeight()));
        ASSERT_EQ(status.size(), 256u);
        // The program tells the two sensors apart by this byte: above 60 means four megapixels.
        EXPECT_EQ(status[125] > 60, c.fourMegapixel);
        // Identity byte k at 255 - k.
        EXPECT_EQ(status[255 - 0], 2);
        EXPECT_EQ(status[255 - 2], 1);
        EXPECT_EQ(status[255 - 3], 70);
        std::string serial;
        // The identity is stored backwards, so the six serial characters run down from byte 238 to
        // byte 233.
        for (int k = 17; k <= 22; ++k) {
            serial += static_cast<char>(status[255 - k]);
        }
        EXPECT_EQ(serial, "987654");
        EXPECT_EQ(status[255 - 5], 108);  // 10-bit calibration set
        EXPECT_EQ(status[255 - 11], 109); // 12-bit calibration set
    }
}

TEST(SimulatedCamera, CommandTwoAsksForAStatusBlockAtOpen) {
    CameraLink link(quietCamera());
    Block block = defaultBlock(2048);
    // A second way to get a status block: the value 2 in the start byte, with the request bit in
    // byte 129 left clear.
    block[128] = 2;
    ASSERT_TRUE(link.send(block));
    std::vector<std::uint8_t> status(256);
    int length = 256;
    EXPECT_TRUE(link.in->transfer(status.data(), length));
    EXPECT_GT(status[125], 60);
}

TEST(SimulatedCamera, EepromStoreAndErase) {
    CameraLink link(quietCamera());
    Block block = defaultBlock(2048);
    std::array<std::uint8_t, 40> identity{};
    identity[0] = 1;
    identity[2] = 3;
    identity[3] = 4;
    const char serial[] = "424242";
    // Six characters without the terminator, at identity bytes 17 to 22.
    std::copy(serial, serial + 6, identity.begin() + 17);
    for (int k = 0; k < 40; ++k) {
        // The identity travels in the same reversed place in which a status block returns it, so
        // the block read back below can be compared byte for byte.
        block[255 - k] = identity[k];
    }
    block[129] = 2;
    ASSERT_TRUE(link.send(block));
    EXPECT_EQ(link.bus->device(0).identity(), identity);
    // Clears the store bit before reading. It also ends the request, so the next time the bit is
    // set counts as a new one.
    block[129] = 0;
    ASSERT_TRUE(link.send(block));
    const auto status = link.readStatus(block);
    ASSERT_EQ(status.size(), 256u);
    EXPECT_EQ(status[255 - 17], '4');
    EXPECT_EQ(status[255 - 3], 4);

    // Holding the bit does not store again; only a new request does.
    block[129] = 2;
    ASSERT_TRUE(link.send(block));
    // Byte 3 changes while the store bit is still up. The camera must keep the 4 it stored before;
    // storing on each block would wear its memory during normal traffic.
    block[255 - 3] = 9;
    ASSERT_TRUE(link.send(block));
    EXPECT_EQ(link.bus->device(0).identity()[3], 4);
    block[129] = 0;
    ASSERT_TRUE(link.send(block));
    // The bit was down in the block before, so this one is a fresh request and the 9 is stored.
    block[129] = 2;
    ASSERT_TRUE(link.send(block));
    EXPECT_EQ(link.bus->device(0).identity()[3], 9);
    // Bit 2 erases, after which the identity reads as 0xFF throughout.
    block[129] = 4;
    ASSERT_TRUE(link.send(block));
    for (std::uint8_t byte : link.bus->device(0).identity()) {
        EXPECT_EQ(byte, 0xFF);
    }
}

TEST(SimulatedCamera, FramesFollowBitDepthAreaAndPixelMode) {
    struct Case {
        const char* name;
        SensorKind sensor;
        int bits;
        int mode; // 0 full resolution, 1 average 2x2, 2 decimate 2x2
        int firstLine;
        // With averaging this counts sensor lines, so 2048 give 1024 rows; with decimation it
        // counts the rows sent, so 1024 give 1024.
        int lines;
        int expectRows;
    };
    const Case cases[] = {
        {"12 bits, 4 MP", SensorKind::FourMegapixel, 12, 0, 0, 2048, 2048},
        {"10 bits, 4 MP", SensorKind::FourMegapixel, 10, 0, 0, 2048, 2048},
        {"12 bits, 2 MP", SensorKind::TwoMegapixel, 12, 0, 0, 1088, 1088},
        {"area of 512 lines from line 800", SensorKind::FourMegapixel, 12, 0, 800, 512, 512},
        {"area running past the sensor", SensorKind::TwoMegapixel, 12, 0, 1000, 128, 88},
        {"average 2x2", SensorKind::FourMegapixel, 12, 1, 0, 2048, 1024},
        {"decimate 2x2, 10 bits", SensorKind::FourMegapixel, 10, 2, 0, 1024, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceScenario scenario = quietCamera();
        scenario.sensor = c.sensor;
        // The exposure is a mere ten lines to keep frames quick, so the beam is made bright: 4000
        // counts per ms over 0.148 ms give a peak of about 590 at 12 bits.
        scenario.beam.countsPerMs = 4000;
        scenario.beam.x = 900;
        // The smaller sensor has 1088 lines, so the beam moves up to lie well inside it.
        scenario.beam.y = c.sensor == SensorKind::TwoMegapixel ? 600 : 1000;
        scenario.beam.major = 120;
        scenario.beam.minor = 120;
        CameraLink link(scenario);
        Block block = defaultBlock(scenario.sensorHeight());
        block[1] = static_cast<std::uint8_t>(c.lines);
        block[2] = static_cast<std::uint8_t>(c.lines >> 8);
        block[3] = static_cast<std::uint8_t>(c.firstLine);
        block[4] = static_cast<std::uint8_t>(c.firstLine >> 8);
        // Bit 3 of byte 129 switches to 10 bits.
        block[129] = c.bits == 10 ? 8 : 0;
        setExposureLines(block, 10);
        const int factor = c.mode == 0 ? 1 : 2;
        if (c.mode == 1) {
            block[134] |= 0x80;
        } else if (c.mode == 2) {
            block[35] = block[37] = 1;
            block[140] = 2;
        }
        // A full row has 2048 pixels of two bytes, that is 4096; the 2x2 modes halve the width, so
        // their rows take 2048 bytes.
        const std::size_t expected = static_cast<std::size_t>(c.expectRows) * 4096 / factor;
        const auto bytes = link.grab(block, expected);
        ASSERT_EQ(bytes.size(), expected);
        const Image image = decode(bytes, c.bits, factor);
        // Light is given in 12-bit counts. At 10 bits the same level is a quarter as high, so a
        // background of 40 reads as 10.
        const int scale = c.bits == 10 ? 4 : 1;
        const int background = 40 / scale;
        // Two opposite corners lie far from the beam and must show the bare background; a wrong
        // tap order or a shifted row would put light there or leave -1.
        EXPECT_EQ(image.at(0, 0), background);
        EXPECT_EQ(image.at(image.rows - 1, image.width - 1), background);
        const double peak = 4000.0 * exposureMsOfLines(10, c.bits) / scale;
        const double row = (scenario.beam.y - c.firstLine) / factor;
        if (row >= 0 && row < image.rows) {
            EXPECT_NEAR(image.at(static_cast<int>(row), 900 / factor), background + peak, 1.5);
            // At half size the centre falls between sensor pixels, so the half-pixel limit is
            // applied to full-resolution images.
            if (factor == 1) {
                const Centroid centre = centroidAbove(image, background);
                EXPECT_NEAR(centre.x, scenario.beam.x, 0.5);
                EXPECT_NEAR(centre.y + c.firstLine, scenario.beam.y, 0.5);
            }
        }
    }
}

TEST(SimulatedCamera, TheBeamLiesWhereTheScenarioPutsIt) {
    // An elongated beam off-centre: the major axis at 30 degrees counter-clockwise as shown.
    DeviceScenario scenario = quietCamera();
    // The values go by position: centre 600, 1400, diameters 400 and 200, angle 30, 4000 counts
    // per ms, background 40, no noise, seed 1, no path. A member inserted in between would shift
    // them.
    scenario.beam = {600, 1400, 400, 200, 30, 4000, 40, 0, 1, {}};
    CameraLink link(scenario);
    Block block = defaultBlock(2048);
    setExposureLines(block, 20);
    const auto bytes = link.grab(block, 2048 * 4096);
    ASSERT_EQ(bytes.size(), 2048u * 4096u);
    const Image image = decode(bytes, 12, 1);
    const Centroid centre = centroidAbove(image, 40);
    EXPECT_NEAR(centre.x, 600, 0.5);
    EXPECT_NEAR(centre.y, 1400, 0.5);
    // Along the major axis (up and to the right as shown) the beam is wider.
    const double c = std::cos(M_PI / 6), s = std::sin(M_PI / 6);
    // Rows count downwards, so going up means subtracting. Both points lie 100 pixels from the
    // centre, at right angles to each other: row 1350, column 686 along the major axis, and row
    // 1313, column 550 across it. On a round or wrongly turned beam they would not differ this
    // much.
    const int along = image.at(static_cast<int>(1400 - 100 * s), static_cast<int>(600 + 100 * c));
    const int across = image.at(static_cast<int>(1400 - 100 * c), static_cast<int>(600 - 100 * s));
    EXPECT_GT(along, across + 100);
    // Second-moment diameter along the rows' direction matches the ellipse's projection.
    double sum = 0, sxx = 0;
    for (int r = 0; r < image.rows; ++r) {
        for (int x = 0; x < image.width; ++x) {
            const double v = std::max(0, image.at(r, x) - 40);
            sum += v;
            sxx += v * (x - centre.x) * (x - centre.x);
        }
    }
    // Projected on the rows: 160000 * 0.75 + 40000 * 0.25 = 130000, whose root is about 361
    // pixels.
    const double expected = std::sqrt(400.0 * 400 * c * c + 200.0 * 200 * s * s);
    // Four times the standard deviation of the light is the second-moment diameter.
    EXPECT_NEAR(4 * std::sqrt(sxx / sum), expected, 3);
}

TEST(SimulatedCamera, AMovingBeamFollowsItsPathAndATestMovesIt) {
    DeviceScenario scenario = quietCamera();
    scenario.beam = {1024, 1024, 200, 200, 0, 4000, 40, 0, 1, {}};
    scenario.beam.path = {{700, 900}, {1300, 1100}};
    CameraLink link(scenario);
    Block block = defaultBlock(2048);
    setExposureLines(block, 20);
    // Each grab makes the camera take one frame, so calling this steps the beam along its path.
    const auto centreOfNextFrame = [&] {
        const auto bytes = link.grab(block, 2048 * 4096);
        EXPECT_EQ(bytes.size(), 2048u * 4096u);
        return centroidAbove(decode(bytes, 12, 1), 40);
    };
    // Frame k lies at entry k mod 2.
    for (const auto& expected : {std::pair{700.0, 900.0}, {1300.0, 1100.0}, {700.0, 900.0}}) {
        const Centroid c = centreOfNextFrame();
        EXPECT_NEAR(c.x, expected.first, 0.5);
        EXPECT_NEAR(c.y, expected.second, 0.5);
    }
    link.bus->device(0).setBeamCentre(400, 1500);
    // Two frames, because the path has two entries: if the camera still followed it, at least one
    // would lie elsewhere.
    for (int i = 0; i < 2; ++i) {
        const Centroid c = centreOfNextFrame();
        EXPECT_NEAR(c.x, 400, 0.5);
        EXPECT_NEAR(c.y, 1500, 0.5);
    }
}

TEST(SimulatedCamera, SignalGrowsWithExposureAndClipsAtFullScale) {
    DeviceScenario scenario = quietCamera();
    scenario.beam.countsPerMs = 400;
    CameraLink link(scenario);
    Block block = defaultBlock(2048);
    block[1] = 64; // 64 lines through the beam's centre
    block[2] = 0;
    block[3] = 0xE0; // from line 992
    block[4] = 0x03;
    struct Case {
        int bits;
        std::uint32_t lines;
        int expected;
    };
    // Short exposures give 40 + 38 = 78 and 40 + 59 = 99 counts. With 2000 lines the signal would
    // be about 8300 at 12 bits and 1700 at 10 bits, so both stop at the largest value of their
    // depth.
    for (const Case c : {Case{12, 5, 40 + static_cast<int>(400 * exposureMsOfLines(5, 12))},
                         Case{12, 10, 40 + static_cast<int>(400 * exposureMsOfLines(10, 12))},
                         Case{12, 2000, 4095}, Case{10, 2000, 1023}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.lines << " lines");
        block[129] = c.bits == 10 ? 8 : 0;
        setExposureLines(block, c.lines);
        const auto bytes = link.grab(block, 64 * 4096);
        ASSERT_EQ(bytes.size(), 64u * 4096u);
        const Image image = decode(bytes, c.bits, 1);
        EXPECT_NEAR(image.at(32, 1024), c.expected, 1.5);
    }
}

TEST(SimulatedCamera, BeamOffLeavesTheBackground) {
    DeviceScenario scenario = quietCamera();
    CameraLink link(scenario);
    link.bus->device(0).setBeamOn(false);
    Block block = defaultBlock(2048);
    block[1] = 32;
    block[2] = 0;
    block[3] = 0xF0;
    block[4] = 0x03;
    const auto bytes = link.grab(block, 32 * 4096);
    const Image image = decode(bytes, 12, 1);
    // The noise is off, so even the brightest pixel must equal the background exactly.
    EXPECT_EQ(*std::max_element(image.pixels.begin(), image.pixels.end()), 40);
    link.bus->device(0).setBeamOn(true);
    const Image lit = decode(link.grab(block, 32 * 4096), 12, 1);
    // The default exposure of 200 ms at 40 counts per ms is far beyond 1000, so a lit beam cannot
    // be missed.
    EXPECT_GT(*std::max_element(lit.pixels.begin(), lit.pixels.end()), 1000);
}

TEST(SimulatedCamera, NoiseIsSeededAndSpreadsAsAsked) {
    DeviceScenario scenario;
    scenario.beam.noise = 5;
    scenario.beam.background = 400;
    // With the beam out of reach the frame holds nothing but background and noise, which makes the
    // statistics below simple.
    scenario.beam.x = -5000; // off the sensor
    auto frameOf = [&](std::uint32_t seed) {
        scenario.beam.seed = seed;
        // A new camera for each call, so the frames compared are the first after a fresh start
        // with their seed.
        CameraLink link(scenario);
        Block block = defaultBlock(2048);
        block[1] = 64;
        block[2] = 0;
        return link.grab(block, 64 * 4096);
    };
    const auto a = frameOf(7);
    const auto b = frameOf(7);
    const auto c = frameOf(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    const Image image = decode(a, 12, 1);
    double sum = 0, squares = 0;
    for (int v : image.pixels) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(image.pixels.size());
    const double mean = sum / n;
    // The frame has 131072 pixels, so the mean of noise with a spread of 5 strays by about 0.014;
    // the limits leave ample room and still catch a wrong level.
    EXPECT_NEAR(mean, 400, 0.1);
    // The spread is the root of the mean square less the squared mean.
    EXPECT_NEAR(std::sqrt(squares / n - mean * mean), 5, 0.2);
}

TEST(SimulatedCamera, AFrameWaitsForTheExternalTrigger) {
    CameraLink link(quietCamera());
    Block block = defaultBlock(2048);
    block[1] = 32;
    block[2] = 0;
    block[41] = 1;
    // Trigger mode takes several settings together: this bit, 0x20 in byte 134, byte 41 and the
    // exposure in byte 144.
    block[129] = 0x40;
    block[134] |= 0x20;
    block[144] = 100; // a short trigger exposure
    // Without a pulse the sensor stays silent, so the grab gives up after 50 ms with no bytes and
    // stops the sensor.
    EXPECT_TRUE(link.grab(block, 32 * 4096, 50).empty());
    // The pulse comes before the second grab starts the sensor again, so it has to be remembered
    // until then.
    link.bus->device(0).pulseTrigger();
    EXPECT_EQ(link.grab(block, 32 * 4096).size(), 32u * 4096u);
}

// The bus below the kit: transfers of raw buffer sizes, as a back end queues them.
// The period 1/max_fps holds the exposure: four frames of 87 ms at 4 per second take at least
// three periods and one exposure, however fast they are asked for. (A lower bound the simulator
// keeps by construction, so a loaded machine can only make it hold more easily.)
TEST(SimulatedCamera, MaxFpsHoldsWithLongExposures) {
    DeviceScenario scenario = quietCamera();
    scenario.maxFps = 4;
    CameraLink link(scenario);
    Block block = defaultBlock(2048);
    block[1] = 64;
    block[2] = 0;
    const std::uint32_t lines = 8426; // 87.0 ms at 12 bits
    setExposureLines(block, lines);
    const double exposureMs = exposureMsOfLines(lines, 12);
    constexpr int kFrames = 4;
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(link.grab(block, 64 * 4096).size(), 64u * 4096u);
    }
    const double elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    // Three periods of 250 ms and one exposure of 87 ms make 837 ms.
    EXPECT_GE(elapsedMs, (kFrames - 1) * 250.0 + exposureMs);
    // Each grab must cost one frame; a camera running on between grabs would have sent more.
    EXPECT_EQ(link.bus->device(0).framesSent(), static_cast<std::uint64_t>(kFrames));
}

TEST(SimulatedCamera, PacketsEndTransfersAsOnTheBus) {
    CameraLink link(quietCamera());
    int openError = 0;
    // A second connection beside the kit's own, so the test can choose transfer sizes that the kit
    // would not.
    auto connection = link.bus->open(0, openError);
    ASSERT_NE(connection, nullptr);
    auto queue = [&](std::size_t bytes) {
        auto transfer = std::make_shared<PendingTransfer>(0x81, bytes, bytes,
                                                          std::make_shared<TransferEvent>());
        EXPECT_EQ(connection->submit(transfer), error::kNone);
        return transfer;
    };
    constexpr auto kWait = std::chrono::milliseconds(kSlow);

    // A status block is one short packet: it ends a transfer of two packets, and overflows a
    // buffer smaller than itself.
    struct Case {
        std::size_t buffer;
        int error;
        std::size_t actual;
    };
    for (const Case c : {Case{2048, error::kNone, 256}, Case{100, error::kOverflow, 0}}) {
        SCOPED_TRACE(c.buffer);
        // The transfer is queued before the block is sent, so the camera's answer finds it
        // waiting.
        auto transfer = queue(c.buffer);
        Block block = defaultBlock(2048);
        block[129] = 1;
        ASSERT_TRUE(link.send(block));
        ASSERT_TRUE(transfer->waitCompleteFor(kWait));
        EXPECT_EQ(transfer->errorCode(), c.error);
        EXPECT_EQ(transfer->actualLength(), c.actual);
    }

    // 64 lines are 256 packets: 85 transfers of three packets take 255 of them, and the last
    // packet leaves the 86th transfer waiting for more, since the frame ended on a whole packet.
    std::vector<TransferContext> transfers;
    for (int k = 0; k < 86; ++k) {
        transfers.push_back(queue(3 * 1024));
    }
    Block block = defaultBlock(2048);
    block[1] = 64;
    block[2] = 0;
    setExposureLines(block, 1);
    block[128] = 1;
    ASSERT_TRUE(link.send(block));
    // The completions below are checked without waiting, so the whole frame must have gone out
    // first.
    ASSERT_TRUE(link.bus->device(0).waitForFrames(1, kWait));
    for (int k = 0; k < 85; ++k) {
        ASSERT_TRUE(transfers[k]->isComplete()) << k;
        EXPECT_EQ(transfers[k]->actualLength(), 3u * 1024u) << k;
    }
    EXPECT_FALSE(transfers[85]->isComplete());
    // Cancelling ends the transfer but keeps the count of what it had received: one packet of 1024
    // bytes.
    connection->cancel(transfers[85]);
    EXPECT_EQ(transfers[85]->errorCode(), error::kCancelled);
    EXPECT_EQ(transfers[85]->actualLength(), 1024u);
}

TEST(SimulatedCamera, StoppingDropsTheRestOfAFrame) {
    CameraLink link(quietCamera());
    Block block = defaultBlock(2048);
    setExposureLines(block, 1);
    block[128] = 1;
    ASSERT_TRUE(link.send(block));
    // Read a little of the frame, then stop the sensor.
    std::vector<std::uint8_t> buffer(link.in->maxPacketSize());
    int length = link.in->maxPacketSize();
    EXPECT_TRUE(link.in->transfer(buffer.data(), length));
    block[128] = 0;
    ASSERT_TRUE(link.send(block));
    // From here on nothing should come, so the wait is kept short.
    link.in->setTimeout(50);
    length = link.in->maxPacketSize();
    EXPECT_FALSE(link.in->transfer(buffer.data(), length));
    // A read that fails must also reset the length, or the caller would take old buffer contents
    // for data.
    EXPECT_EQ(length, 0);
}

// A stop or a reset that overtakes a frame's readout ends that frame: sent late, it would take
// the place of the status block asked for next, and the program would read its identity from
// pixels.
TEST(SimulatedCamera, AFrameStoppedOrResetInItsReadoutIsNeverSent) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "stop");
        CameraLink link(quietCamera());
        SimulatedDevice& camera = link.bus->device(0);
        std::mutex mutex;
        std::condition_variable changed;
        bool inReadout = false;
        bool released = false;
        // The hook holds the camera inside its readout until the test lets it go, so the stop or
        // reset lands in the middle of the frame on each run and not by luck. Both flags are
        // guarded by the mutex.
        camera.setReadoutHook([&] {
            std::unique_lock lock(mutex);
            inReadout = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });
        Block block = defaultBlock(2048);
        setExposureLines(block, 1);
        block[128] = 1;
        ASSERT_TRUE(link.send(block));
        {
            // Goes on only when the camera has entered the readout. The flag is checked as well as
            // the signal, so a signal sent before the wait began is not lost.
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(kSlow),
                                         [&] { return inReadout; }));
        }
        // Cleared in both cases: the reset does not send this block, but the status request
        // further down does, and it must not start another frame.
        block[128] = 0;
        if (reset) {
            ASSERT_TRUE(link.device->reset());
        } else {
            ASSERT_TRUE(link.send(block));
        }
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        // Waits until the held readout has run to its end. A frame sent by mistake would by now be
        // ahead of the status block, and the comparison below would find pixels.
        ASSERT_TRUE(camera.waitForReadouts(1, std::chrono::milliseconds(kSlow)));
        // The hook refers to locals of this loop pass, so it is taken out before they go away.
        camera.setReadoutHook(nullptr);

        const auto status = link.readStatus(block);
        ASSERT_EQ(status.size(), 256u);
        const auto identity = camera.identity();
        std::vector<std::uint8_t> sent(identity.size());
        for (std::size_t k = 0; k < identity.size(); ++k) {
            sent[k] = status[255 - k]; // identity byte k at 255 - k
        }
        EXPECT_EQ(sent, std::vector<std::uint8_t>(identity.begin(), identity.end()));
    }
}

TEST(SimulatedCamera, GarbledBlocksAreIgnored) {
    CameraLink link(quietCamera());
    std::array<std::uint8_t, 100> garbage{};
    // Every request bit is set, so if the camera did read this short block, it would start a frame
    // or send a status block.
    garbage.fill(0xFF);
    int length = 100;
    // The transfer itself succeeds: the bus carries the bytes, and it is the camera that ignores a
    // block of the wrong size.
    EXPECT_TRUE(link.out->transfer(garbage.data(), length));
    EXPECT_EQ(link.bus->device(0).controlBlock()[128], 0);
    link.in->setTimeout(20);
    std::vector<std::uint8_t> buffer(256);
    length = 256;
    EXPECT_FALSE(link.in->transfer(buffer.data(), length));
}

TEST(SimulatedCamera, EveryTransferIsLogged) {
    CameraLink link(quietCamera());
    Block block = defaultBlock(2048);
    block[1] = 64;
    block[2] = 0;
    const auto bytes = link.grab(block, 64 * 4096);
    ASSERT_EQ(bytes.size(), 64u * 4096u);
    const TransferLog& log = link.bus->device(0).log();
    // Stop, start and stop again, as grab sends them.
    EXPECT_EQ(log.totalOf(TransferLog::Kind::BulkOut), 3u);
    // 64 rows are 262144 bytes, which fill sixteen transfers of 16384.
    EXPECT_EQ(log.totalOf(TransferLog::Kind::BulkIn), 16u);
    EXPECT_EQ(log.totalOf(TransferLog::Kind::Cancelled), 16u); // the slots left after the frame
    const auto blocks = log.controlBlocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1][128], 1);
    EXPECT_EQ(blocks[2][128], 0);
    EXPECT_EQ(link.bus->device(0).framesSent(), 1u);
}

namespace {

void writeBench(const std::filesystem::path& path, double distance, bool on) {
    // Written beside the target and then renamed over it, so the camera, which reads the file
    // while the test runs, finds either the old state or the new one and no half-written text. The
    // stream is closed at the end of its statement, before the rename.
    const auto temp = path.string() + ".new";
    std::ofstream(temp) << "{\"distance_mm\": " << distance
                        << ", \"beam_on\": " << (on ? "true" : "false") << "}\n";
    std::filesystem::rename(temp, path);
}

// Second-moment diameter (pixels) along the rows and across them.
std::pair<double, double> diameters(const Image& image, int background) {
    // Deviations are taken from the light's own centre, so the result does not depend on where the
    // beam lies.
    const Centroid c = centroidAbove(image, background);
    double sum = 0, sxx = 0, syy = 0;
    for (int r = 0; r < image.rows; ++r) {
        for (int x = 0; x < image.width; ++x) {
            const double v = std::max(0, image.at(r, x) - background);
            sum += v;
            sxx += v * (x - c.x) * (x - c.x);
            syy += v * (r - c.y) * (r - c.y);
        }
    }
    return {4 * std::sqrt(sxx / sum), 4 * std::sqrt(syy / sum)};
}

} // namespace

TEST(SimulatedCamera, ACausticDrawsTheBenchDistancesDiameters) {
    const auto bench = std::filesystem::temp_directory_path() /
                       ("caustic-bench-" + std::to_string(::getpid()) + ".json");
    // The first frame must be taken with no bench file, so one left under the same name is
    // removed.
    std::filesystem::remove(bench);
    DeviceScenario scenario = quietCamera();
    scenario.beam = {1024, 1024, 400, 200, 0, 4000, 40, 0, 1, {}};
    BeamScenario::Caustic caustic;
    caustic.bench = bench.string();
    caustic.wavelengthNm = 1064;
    caustic.x = {300, 380, 1.5};
    caustic.y = {250, 400, 1.2};
    scenario.beam.caustic = caustic;
    CameraLink link(scenario);
    Block block = defaultBlock(2048);
    setExposureLines(block, 20);
    // The bench file is read anew for each frame, so writing it before a call is enough to move or
    // switch the beam.
    const auto frame = [&] { return decode(link.grab(block, 2048 * 4096), 12, 1); };
    // No bench file yet: no beam.
    const Image dark = frame();
    EXPECT_EQ(*std::max_element(dark.pixels.begin(), dark.pixels.end()), 40);
    double peakAtWaist = 0;
    // 380 comes first because its peak is the reference for the comparison at 250.
    for (double z : {380.0, 250.0}) {
        writeBench(bench, z, true);
        const Image image = frame();
        // The factor 5.5 below turns pixels into the unit in which the caustic gives its
        // diameters.
        const auto [dx, dy] = diameters(image, 40);
        // Within 1.5 %: the dim tails of the wide beam fall below one count.
        EXPECT_NEAR(dx * 5.5, caustic.diameter(caustic.x, z),
                    0.015 * caustic.diameter(caustic.x, z))
            << z;
        EXPECT_NEAR(dy * 5.5, caustic.diameter(caustic.y, z),
                    0.015 * caustic.diameter(caustic.y, z))
            << z;
        const double peak = *std::max_element(image.pixels.begin(), image.pixels.end()) - 40;
        if (z == 380.0) {
            peakAtWaist = peak;
        } else {
            // Constant power: the peak falls as the area grows.
            const double ratio =
                caustic.diameter(caustic.x, z) * caustic.diameter(caustic.y, z) /
                (caustic.diameter(caustic.x, 380) * caustic.diameter(caustic.y, 380));
            EXPECT_NEAR(peakAtWaist / peak, ratio, 0.02 * ratio);
        }
    }
    // The distance stays the same, so the dark frame is due to the beam switch alone.
    writeBench(bench, 250, false);
    const Image off = frame();
    EXPECT_EQ(*std::max_element(off.pixels.begin(), off.pixels.end()), 40);
    std::filesystem::remove(bench);
}

// The sensor under the calibration jig, read through the stream as the program reads it: the
// level of even and odd columns follows the offset, the vramp's distance from its start and, in
// the lit setting, exposure and gains; six hot and eight dust pixels sit in the band.
struct JigCase {
    int bits;
    int offsetDelta; // from the start offset
    int vrampDelta;  // from the start vramp
    int adc;
    int pga;
    std::uint32_t lines;
    bool lit;
};

TEST(SimulatedCamera, TheJigSensorFollowsItsRegistersAndTheJigState) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("jig-sensor-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string stateFile = (dir / "state").string();
    DeviceScenario scenario;
    scenario.sensor = SensorKind::TwoMegapixel;
    scenario.jigFile = stateFile;
    // One camera serves all the cases, so settings and jig state must take effect from one frame
    // to the next.
    CameraLink link(scenario);
    for (const JigCase c :
         {JigCase{10, 0, 0, 57, 1, 20, false}, JigCase{10, -20, 3, 57, 1, 20, false},
          JigCase{12, 7, -2, 57, 1, 20, false}, JigCase{12, -80, 0, 58, 2, 400, true},
          JigCase{10, -20, 0, 54, 3, 30000, true}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, offset " << c.offsetDelta << ", vramp "
                                        << c.vrampDelta << (c.lit ? ", lit" : ""));
        // The temporary stream is closed at the end of this statement, so the state is on disk
        // before the frame is asked for.
        std::ofstream(stateFile) << (c.lit ? "lit" : "dark");
        // Full scale, 1024 or 4096; levels below are fractions of it.
        const double fs = 1 << c.bits;
        // The start offset depends on the bit depth: 16267 at 10 bits and 16006 at 12.
        const int offset = (c.bits == 10 ? 63 * 256 + 139 : 62 * 256 + 134) + c.offsetDelta;
        Block block = defaultBlock(1088);
        block[129] = c.bits == 10 ? 8 : 0;
        setExposureLines(block, c.lines);
        // The start values match the 10-bit and 12-bit calibration bytes in the status block. Both
        // registers are set alike.
        block[98] = block[99] =
            static_cast<std::uint8_t>((c.bits == 10 ? 108 : 109) + c.vrampDelta);
        block[100] = static_cast<std::uint8_t>(offset & 0xFF);
        block[101] = static_cast<std::uint8_t>(offset >> 8);
        block[102] = static_cast<std::uint8_t>(c.pga);
        block[103] = static_cast<std::uint8_t>(c.adc);
        const auto bytes = link.grab(block, 1088u * 4096u);
        ASSERT_EQ(bytes.size(), 1088u * 4096u);
        const Image image = decode(bytes, c.bits, 1);
        const double exposure = exposureMsOfLines(c.lines, c.bits);
        // Light grows with exposure by a tenth of full scale per ms and stops at 0.9 before the
        // gains apply. 400 lines at 12 bits last 4.17 ms and give 1709 counts; adc 58 and pga 2
        // multiply that by 1.08 * 1.25, which makes about 2307.
        const double light = c.lit ? std::min(exposure * 0.1 * fs, 0.9 * fs) *
                                         (1 + 0.08 * (c.adc - 57)) * (1 + 0.25 * (c.pga - 1))
                                   : 0.0;
        // Even columns lie this much above the level and odd ones below. It is smallest at the
        // start vramp and grows on both sides: 0.25 at the start, 1.75 three steps away.
        const double column = 0.25 + 0.5 * std::abs(c.vrampDelta);
        const double level = 0.025 * fs + c.offsetDelta + light;
        double sum[2] = {0, 0};
        double squares = 0;
        int hot = 0;
        int dust = 0;
        // Ten rows at the top and at the bottom are left out, so 1068 remain.
        for (int r = 10; r < 1078; ++r) {
            for (int x = 0; x < 2048; ++x) {
                const int v = image.at(r, x);
                sum[x % 2] += v;
                hot += v >= 0.85 * fs ? 1 : 0;
                dust += v < 0.2 * fs ? 1 : 0;
                const double expected = std::min(level + (x % 2 == 0 ? column : -column), fs - 1);
                // A hot or dust pixel is far from its expected value and would swamp the noise
                // figure.
                if (std::abs(v - expected) < 20) { // hot and dust pixels aside
                    squares += (v - expected) * (v - expected);
                }
            }
        }
        // The number of pixels per column parity: half of 2048 columns in each row.
        const double n = 1068.0 * 1024;
        // At full scale the noise is cut off on one side, so the mean and spread no longer follow
        // the formula. The last case gets there: 25.6 - 20 + 1050.6 is above 1023.
        const bool clipped = level + column >= fs - 1;
        if (!clipped) {
            EXPECT_NEAR(sum[0] / n, level + column, 0.05);
            EXPECT_NEAR(sum[1] / n, level - column, 0.05);
            EXPECT_NEAR(std::sqrt(squares / (2 * n)), c.bits == 10 ? 1.0 : 2.0, 0.1) << "noise";
        } else {
            EXPECT_NEAR(sum[0] / n, fs - 1, 0.05);
        }
        const int band = 1068 * 2048;
        // In a dark frame just the six hot pixels are bright. When the frame is near full scale,
        // everything counts as hot except the eight dust pixels.
        EXPECT_EQ(hot, level - column >= 0.85 * fs ? band - 8 : 6);
        // The mirror image: in a dark frame all but the six hot pixels fall below a fifth of full
        // scale, in a lit one only the eight dust pixels do.
        EXPECT_EQ(dust, level + column < 0.2 * fs ? band - 6 : 8);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
