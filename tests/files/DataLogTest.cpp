// The log file's header and rows, the run's decisions on an injected clock and disk, and the
// .lmt snapshot writer.
#include "files/DataLog.h"
#include "files/ImageFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

using lumetra::files::DataLogger;
using lumetra::files::LogHeader;
using lumetra::files::LogMode;

namespace {

// The common starting point of the header tests. It leaves the mode, the trigger and the relative
// columns at their defaults, and a test changes just what it is about.
LogHeader camera654321() {
    LogHeader h;
    h.cameraName = "Lumetra-B40";
    h.serial = "654321";
    h.firmwareMajor = 1;
    h.firmwareMinor = 70;
    h.description = "USB3.0 Beam Profiling Camera";
    h.bits = 12;
    h.samplingText = "1";
    h.duration = {"0", "0", "0", "10"};
    h.period = {"0", "0", "0", "2"};
    return h;
}

// Binary mode keeps each "\r\n" as it is on disk. A file that cannot be opened gives an empty
// string.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A clock the test moves, and a disk with a set number of free GiB.
struct Bench : lumetra::files::LogEnvironment {
    std::chrono::steady_clock::time_point now{};
    std::time_t wall = 1'700'000'000;
    std::uint64_t freeGiB = 100;
    // Mutable because freeBytes() is const but has to note each folder it is asked about.
    mutable std::vector<std::string> folders;
    std::chrono::steady_clock::time_point steadyNow() const override { return now; }
    std::time_t wallNow() const override { return wall; }
    std::optional<std::uint64_t> freeBytes(const std::string& folder) const override {
        folders.push_back(folder);
        // Shifting by 30 turns GiB into bytes, so 10 GiB are 10,737,418,240 bytes.
        return freeGiB << 30;
    }
    // Moves both clocks, but the wall clock only by the whole seconds of each step: 10,999 ms add
    // 10 s, and steps of 100 ms add nothing however many there are. Elapsed times in these tests
    // therefore have to come from the steady clock.
    void advance(std::chrono::milliseconds step) {
        now += step;
        wall += std::chrono::duration_cast<std::chrono::seconds>(step).count();
    }
};

// Stands in for the log and image files and keeps what the logger asked to have written, in order.
struct Recorder : DataLogger::Sink {
    std::vector<std::uint64_t> rows;
    std::vector<int> snapshots;
    bool rowsFail = false;
    // The row is noted even when the call is told to fail, so a refused row still shows up in
    // rows.
    bool writeRow(std::time_t, std::uint64_t ms) override {
        rows.push_back(ms);
        return !rowsFail;
    }
    void writeSnapshot(int n) override { snapshots.push_back(n); }
};

} // namespace

TEST(DataLogHeader, MeasurementsOnly) {
    const std::string header = lumetra::files::logHeaderText(camera654321());
    // The exact length guards the part of the header between the start and the end that are
    // compared below.
    EXPECT_EQ(header.size(), 573u);
    // rfind with position 0 can match only at the very start, so this asks whether the header
    // begins with the text.
    EXPECT_EQ(
        header.rfind("Software Version: 1.08.04\r\nCamera Name: Lumetra-B40\r\nSerial Number: "
                     "654321\r\nFirmware: 1.70\r\nDescription: USB3.0 Beam Profiling "
                     "Camera\r\nADC level: 12 bits \r\nSampling Rate: 1 / 1 pulse(s)\r\nTotal "
                     "Duration: 0:0:0:10 (DD:HH:MM:SS)\r\nVideo Trigger: Not activated\r\n" +
                         std::string(63, '_') + "\r\nDate\t Elapsed time(sec)\t",
                     0),
        0u);
    // The header ends with a space after its last line break, so the first row appended to the
    // file starts behind that space.
    EXPECT_TRUE(header.ends_with("Ratio Y\t \r\n ")) << header;
}

TEST(DataLogHeader, ImageModesTriggerAndRelativeColumns) {
    LogHeader h = camera654321();
    h.mode = LogMode::Lmt;
    const std::string images = lumetra::files::logHeaderText(h);
    // The image form is 7 characters longer than the 573 of the measurements-only form: its
    // 38-character sampling line, line break included, replaces one of 31. It also stands below
    // the total duration, not above it.
    EXPECT_EQ(images.size(), 580u);
    EXPECT_NE(images.find("Total Duration: 0:0:0:10 (DD:HH:MM:SS)\r\nSampling Rate: 0:0:0:2 "
                          "(DD:HH:MM:SS)\r\n"),
              std::string::npos);
    EXPECT_EQ(images.find("pulse(s)"), std::string::npos);

    h.videoTrigger = true;
    h.triggerLevel = 12.5f;
    EXPECT_NE(lumetra::files::logHeaderText(h).find(
                  "Video Trigger: Activated\r\nSensitivity of trigger: 12.50 %\r\n"),
              std::string::npos);
    // The relative columns come after "Ratio Y", and the last one is followed by two spaces where
    // the plain header has one.
    h.relative = true;
    EXPECT_TRUE(lumetra::files::logHeaderText(h).ends_with(
        "Ratio Y\t X Baseline Position\t Y Baseline Position\t Delta Centroid X\t Delta Centroid "
        "Y\t Delta Peak X\t Delta Peak Y\t  \r\n "));
}

// A column that does not apply to the diameter definition holds a dash, so the number of columns
// stays the same. Definition 3 drops both diameters and the orientation but keeps the effective
// diameter, which otherwise only definition 0 shows. The two peak-to-average columns are filled
// for 2 and 4. The diameter 1.25 appears as 1.2 because it is an exact tie, rounded to the even
// digit.
TEST(DataLogRow, DashesFollowTheDiameterDefinition) {
    CImageRecord r;
    r.m_diameterX = 1.25f;
    r.m_diameterY = 2.0f;
    r.m_effectiveDiameter = 3.0f;
    r.m_ellipticity = 4.0f;
    r.m_orientation = 5.0f;
    r.m_centroidX = 6;
    r.m_centroidY = 7;
    r.m_peakX = 8;
    r.m_peakY = 9;
    r.m_peakSaturation = 10;
    r.m_peakToAverageX = 11;
    r.m_peakToAverageY = 12;
    // After the date and the elapsed time.
    const std::pair<int, const char*> cases[] = {
        {0, "1.2\t2.0\t3.0\t4.0\t5.0\t6.0\t7.0\t8.0\t9.0\t10.0\t-\t-"},
        {1, "1.2\t2.0\t-\t4.0\t5.0\t6.0\t7.0\t8.0\t9.0\t10.0\t-\t-"},
        {2, "1.2\t2.0\t-\t4.0\t5.0\t6.0\t7.0\t8.0\t9.0\t10.0\t11.0\t12.0"},
        {3, "-\t-\t3.0\t4.0\t-\t6.0\t7.0\t8.0\t9.0\t10.0\t-\t-"},
        {4, "1.2\t2.0\t-\t4.0\t5.0\t6.0\t7.0\t8.0\t9.0\t10.0\t11.0\t12.0"},
    };
    for (const auto& [definition, fields] : cases) {
        r.m_definition = definition;
        const std::string row = lumetra::files::logRowText(1'700'000'000, 61'234, r, false);
        // The elapsed time is given in milliseconds and written in seconds with three decimals, so
        // 61,234 becomes 61.234.
        const std::string tail = std::string("\t61.234\t") + fields + "\r\n";
        EXPECT_TRUE(row.ends_with(tail)) << definition << ": " << row;
        // English day and month names whatever the locale.
        EXPECT_NE(row.find(", 2023"), std::string::npos) << row;
    }
    // The record still has definition 4 from the last case, which is why 12.0 and not a dash comes
    // before the six relative columns. Only the first and last of those are set here, so a swapped
    // column would show.
    r.m_relOriginX = 1;
    r.m_relPeakY = 2;
    EXPECT_TRUE(lumetra::files::logRowText(0, 0, r, true)
                    .ends_with("\t12.0\t1.0\t0.0\t0.0\t0.0\t0.0\t2.0\r\n"));
}

// Fifty days are 4,320,000,000 ms, more than the 4,294,967,295 that 32 bits can hold. A 32-bit
// count would wrap and write 25032.704 instead of 4320000.000.
TEST(DataLogRow, ElapsedTimeDoesNotWrapAfterFiftyDays) {
    CImageRecord r;
    // The ull on the first factor makes the whole product 64 bits wide; in plain int it would
    // overflow.
    const std::uint64_t fiftyDays = 50ull * 24 * 3600 * 1000;
    const std::string row = lumetra::files::logRowText(0, fiftyDays, r, false);
    EXPECT_NE(row.find("\t4320000.000\t"), std::string::npos) << row;
}

TEST(DataLogNames, SnapshotsVolumeAndDisk) {
    EXPECT_EQ(lumetra::files::snapshotPath("/data/run.txt", 1, LogMode::Lmt), "/data/run_1.lmt");
    EXPECT_EQ(lumetra::files::snapshotPath("/data/run.txt", 12, LogMode::Jpg), "/data/run_12.jpg");
    EXPECT_EQ(lumetra::files::snapshotPath("/data/run.txt", 3, LogMode::Bmp), "/data/run_3.bmp");
    // A name too short to hold an extension leaves only the number and the new extension.
    EXPECT_EQ(lumetra::files::snapshotPath("a", 1, LogMode::Lmt), "_1.lmt");

    // With one image a second, 119 seconds give no estimate and 120 do. Measurements alone give
    // none, even for 100,000 seconds.
    EXPECT_FALSE(lumetra::files::expectedDataVolume(LogMode::Lmt, 119, 1));
    ASSERT_TRUE(lumetra::files::expectedDataVolume(LogMode::Lmt, 120, 1));
    EXPECT_FALSE(lumetra::files::expectedDataVolume(LogMode::MeasurementsOnly, 100000, 1));
    // One image a minute for a day makes 1440 images, about 8.7 MB each for the 12.23 GB in the
    // warning.
    const auto day = lumetra::files::expectedDataVolume(LogMode::Lmt, 24 * 3600, 60);
    ASSERT_TRUE(day);
    EXPECT_NE(lumetra::files::dataVolumeWarning(*day).find("over 12.23 GB of data"),
              std::string::npos);
    const auto jpg = lumetra::files::expectedDataVolume(LogMode::Jpg, 120, 1);
    // A JPEG counts as 1.5 MB and the result is in GB, so 120 images give about 0.176.
    EXPECT_NEAR(*jpg, 1.5 * 120 / 1024, 1e-9);
}

TEST(DataLogger, ARowAtTheDurationIsWrittenTheNextStops) {
    Bench bench;
    DataLogger logger(bench);
    // The values after the mode are the sampling, the duration and the period, both times in
    // seconds, and then the log's path.
    logger.start({LogMode::MeasurementsOnly, 1, 10, 1, "/data/run.txt"});
    Recorder recorder;
    // The duration is compared in whole seconds: 10,999 ms still count as second 10 and get a row,
    // while 11,000 ms are second 11 and end the run.
    bench.advance(std::chrono::milliseconds(10'999));
    EXPECT_EQ(logger.tick(recorder), DataLogger::Outcome::Continue);
    EXPECT_EQ(recorder.rows, std::vector<std::uint64_t>{10'999});
    bench.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(logger.tick(recorder), DataLogger::Outcome::DurationEnded);
    // The tick that ends the run writes no row.
    EXPECT_EQ(recorder.rows.size(), 1u);
}

TEST(DataLogger, SamplingWritesEveryNthFrame) {
    Bench bench;
    DataLogger logger(bench);
    logger.start({LogMode::MeasurementsOnly, 3, 100, 1, "/data/run.txt"});
    Recorder recorder;
    for (int frame = 0; frame < 9; ++frame) {
        bench.advance(std::chrono::milliseconds(100));
        EXPECT_EQ(logger.tick(recorder), DataLogger::Outcome::Continue);
    }
    // With a sampling of 3, the third frame is the first one written, at 300 ms, and not the frame
    // right after the start.
    EXPECT_EQ(recorder.rows, (std::vector<std::uint64_t>{300, 600, 900}));
    EXPECT_TRUE(recorder.snapshots.empty());
}

// Rows fall due at 60 s and 120 s; the next would come at 180 s, after the end of the run. Every
// row has a snapshot with it, numbered from 1.
TEST(DataLogger, PeriodSixtyDurationOneHundredFifty) {
    Bench bench;
    DataLogger logger(bench);
    logger.start({LogMode::Lmt, 1, 150, 60, "/data/run.txt"});
    Recorder recorder;
    DataLogger::Outcome outcome = DataLogger::Outcome::Continue;
    int frames = 0;
    // The frame limit turns a run that never ends into a failed test instead of a hang.
    while (outcome == DataLogger::Outcome::Continue && frames < 10'000) {
        bench.advance(std::chrono::milliseconds(100));
        outcome = logger.tick(recorder);
        ++frames;
    }
    EXPECT_EQ(outcome, DataLogger::Outcome::DurationEnded);
    EXPECT_EQ(recorder.rows, (std::vector<std::uint64_t>{60'000, 120'000}));
    EXPECT_EQ(recorder.snapshots, (std::vector<int>{1, 2}));
    // Stopped at the first frame past 150 s.
    EXPECT_EQ(frames, 1510);
    // The free space is asked for once per snapshot, not once per frame, and for the folder that
    // holds the log.
    EXPECT_EQ(bench.folders, (std::vector<std::string>{"/data", "/data"}));
}

// The limit itself counts as too little: 10 GiB stop the run before a snapshot is made, while 11
// let it go on. The amount found can be read in both cases, for use in the message.
TEST(DataLogger, TenGibibytesFreeStopsElevenDoNot) {
    for (const auto& [free, outcome] : {std::pair{11ull, DataLogger::Outcome::Continue},
                                        std::pair{10ull, DataLogger::Outcome::LowDisk}}) {
        Bench bench;
        bench.freeGiB = free;
        DataLogger logger(bench);
        logger.start({LogMode::Jpg, 1, 100, 1, "/data/run.txt"});
        Recorder recorder;
        // The period is 1 s, so this step makes the first snapshot due and with it the disk check.
        bench.advance(std::chrono::seconds(1));
        EXPECT_EQ(logger.tick(recorder), outcome) << free;
        EXPECT_EQ(recorder.snapshots.size(), outcome == DataLogger::Outcome::Continue ? 1u : 0u);
        EXPECT_EQ(logger.freeGiB(), static_cast<int>(free));
    }
    EXPECT_NE(lumetra::files::lowDiskMessage(10).find("Free space remaning: 10 GB"),
              std::string::npos);
}

// The clock is not moved: with a sampling of 1 even a frame at 0 ms is due for a row, so the first
// tick meets the failure.
TEST(DataLogger, ARowThatCannotBeWrittenEndsTheRun) {
    Bench bench;
    DataLogger logger(bench);
    logger.start({LogMode::MeasurementsOnly, 1, 100, 1, "/data/run.txt"});
    Recorder recorder;
    recorder.rowsFail = true;
    EXPECT_EQ(logger.tick(recorder), DataLogger::Outcome::RowFailed);
}

TEST(DataLogFiles, RowsAppendOnlyToAnExistingLog) {
    const auto folder = std::filesystem::temp_directory_path() / "lumetra-datalog-test";
    // Clears what an interrupted earlier run may have left; an old log would make the first append
    // succeed.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const auto log = (folder / "run.txt").string();
    // Appending must not create the file, or a log deleted during a run would come back without
    // its header.
    EXPECT_FALSE(lumetra::files::appendLogRow(log, "row\r\n"));
    EXPECT_FALSE(std::filesystem::exists(log));
    ASSERT_TRUE(lumetra::files::createLogFile(log, "head "));
    EXPECT_TRUE(lumetra::files::appendLogRow(log, "1\r\n"));
    EXPECT_TRUE(lumetra::files::appendLogRow(log, "2\r\n"));
    EXPECT_EQ(readAll(log), "head 1\r\n2\r\n");
    // Creating a log does not create its folder.
    EXPECT_FALSE(lumetra::files::createLogFile((folder / "no" / "run.txt").string(), "x"));
    std::filesystem::remove_all(folder);
}

TEST(LmtSnapshotWriter, WritesEachRecordInOrderFromItsOwnCopy) {
    const auto folder = std::filesystem::temp_directory_path() / "lumetra-snapshot-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        // The notice does nothing here because failures() is enough for this test, but it cannot
        // be left empty: the constructor would throw.
        lumetra::files::LmtSnapshotWriter writer([](const std::string&, const std::string&) {});
        CImageRecord record;
        record.m_width = 4;
        record.m_height = 2;
        record.m_pixelCount = 8;
        record.m_pixels.assign(8, 0);
        for (int i = 1; i <= 6; ++i) {
            // The same record is changed after each push. A writer that kept a reference instead
            // of a copy could put a later number into an earlier file.
            record.m_pixels[0] = i;
            writer.push((folder / ("run_" + std::to_string(i) + ".lmt")).string(), record);
        }
        // This folder does not exist, so exactly one write fails, and the six before it must still
        // be good.
        writer.push((folder / "missing" / "run_7.lmt").string(), record);
        // Writing happens on another thread, so the failure count is final only after the drain.
        writer.drain();
        EXPECT_EQ(writer.failures(), 1);
    }
    for (int i = 1; i <= 6; ++i) {
        const auto content =
            lumetra::files::readImageFile(folder / ("run_" + std::to_string(i) + ".lmt"));
        ASSERT_TRUE(content.ok) << content.error;
        ASSERT_EQ(content.buffer.GetCount(), 1);
        EXPECT_EQ(content.buffer.GetAt(0).m_pixels[0], i);
    }
    std::filesystem::remove_all(folder);
}

TEST(LmtSnapshotWriter, AFailedSnapshotReachesTheNoticeAndNoWriterGoesWithoutOne) {
    EXPECT_THROW(lumetra::files::LmtSnapshotWriter({}), std::invalid_argument);

    const auto missing = std::filesystem::temp_directory_path() / "lumetra-no-such-folder";
    // The folder must really be absent, or the write could succeed and no notice would come.
    std::filesystem::remove_all(missing);
    std::vector<std::string> noticed; // written on the writer's thread, read after the drain
    std::mutex mutex;
    // The list and the mutex are declared before the writer and so are destroyed after it; a
    // notice that came while the writer shuts down would still find both.
    lumetra::files::LmtSnapshotWriter writer([&](const std::string& path, const std::string&) {
        std::lock_guard lock(mutex);
        noticed.push_back(path);
    });
    CImageRecord record;
    record.m_width = 2;
    record.m_height = 1;
    record.m_pixelCount = 2;
    record.m_pixels.assign(2, 0);
    const std::string path = (missing / "run_1.lmt").string();
    writer.push(path, record);
    writer.drain();
    std::lock_guard lock(mutex);
    EXPECT_EQ(noticed, std::vector<std::string>{path});
}
