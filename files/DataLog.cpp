/*
 * Produces the measurement log and decides, frame by frame, when a row or a picture is due. The
 * free functions build the header, the rows and the file names and touch the disk. DataLogger must
 * be given a run through start() before tick() is called; tick() then reads the clocks from its
 * environment, calls the Sink for rows and snapshots, and reports why a run should end.
 * LmtSnapshotWriter is separate from it: a queue and one thread, sharing their state under a
 * mutex, that take slow image writing off the caller.
 */
#include "files/DataLog.h"

#include "files/ImageFile.h"
#include "files/LocalTimeText.h"
#include "platform/ThreadName.h"
#include "resources/SoftwareVersion.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace lumetra::files {

namespace {

constexpr const char* kTitles =
    "Date\t Elapsed time(sec)\t dSigma X(um)\t dSigma Y (um)\t Effective Diameter(um)\t "
    "Ellipticity(%)\t Orientation(degrees)\t Centroid X(um)\t Centroid y(um)\t Peak X(um)\t Peak "
    "Y(um)\t Peak Saturation level(%)\t Peak to Average Ratio X\t Peak to Average Ratio Y\t ";
constexpr const char* kRelativeTitles = "X Baseline Position\t Y Baseline Position\t Delta "
                                        "Centroid X\t Delta Centroid Y\t Delta Peak X\t Delta "
                                        "Peak Y\t  ";

// The record's diameter definitions (the measure page's items).
constexpr int kFwhm = 1;
constexpr int kOneOverE2 = 2;
constexpr int kD86 = 3;
constexpr int kCustom = 4;

std::string printf1(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    return text;
}

// Expects bare line feeds: text that already had CR LF would get a second CR. Rows add their own
// line end and do not pass through here.
std::string crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 32);
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::string joined(const std::array<std::string, 4>& fields) {
    return fields[0] + ":" + fields[1] + ":" + fields[2] + ":" + fields[3];
}

} // namespace

std::string logHeaderText(const LogHeader& h) {
    std::string text;
    text += std::string("Software Version: ") + lumetra::kSoftwareVersion + "\n";
    text += "Camera Name: " + h.cameraName + "\n";
    text += "Serial Number: " + h.serial + "\n";
    // Only numbers and fixed words go through this buffer; names and descriptions of any length
    // are appended to the string directly, so they are not cut.
    char line[128];
    std::snprintf(line, sizeof line, "Firmware: %i.%i\n", h.firmwareMajor, h.firmwareMinor);
    text += line;
    text += "Description: " + h.description + "\n";
    std::snprintf(line, sizeof line, "ADC level: %d bits \n", h.bits);
    text += line;
    if (h.mode == LogMode::MeasurementsOnly) {
        text += "Sampling Rate: 1 / " + h.samplingText + " pulse(s)\n";
    }
    text += "Total Duration: " + joined(h.duration) + " (DD:HH:MM:SS)\n";
    if (h.mode != LogMode::MeasurementsOnly) {
        text += "Sampling Rate: " + joined(h.period) + " (DD:HH:MM:SS)\n";
    }
    if (h.videoTrigger) {
        std::snprintf(line, sizeof line,
                      "Video Trigger: Activated\nSensitivity of trigger: %.2f %%\n",
                      static_cast<double>(h.triggerLevel));
        text += line;
    } else {
        text += "Video Trigger: Not activated\n";
    }
    text += std::string(63, '_') + "\n";
    text += kTitles;
    if (h.relative) {
        text += kRelativeTitles;
    }
    text += "\n ";
    return crlf(text);
}

// The fields must follow the order of kTitles and kRelativeTitles, since nothing else ties a value
// to its column. A value that does not apply is written as a dash rather than left out, which
// keeps the later columns in place.
std::string logRowText(std::time_t wall, std::uint64_t elapsedMs, const CImageRecord& r,
                       bool relative) {
    std::tm local{};
    localtime_r(&wall, &local);
    std::string row = formatLocalTime(local, "%H:%M:%S, %A, %B %d, %Y");
    char elapsed[64];
    std::snprintf(elapsed, sizeof elapsed, "%.3f",
                  static_cast<double>(static_cast<float>(static_cast<double>(elapsedMs) / 1000.0)));
    // D86 has dashes for both diameters, the orientation and the ratios. FWHM has them for the
    // effective diameter and the ratios, 1/e2 and custom for the effective diameter only.
    const int d = r.m_definition;
    const std::string dash = "-";
    const auto field = [&row](const std::string& value) { row += "\t" + value; };
    field(elapsed);
    field(d == kD86 ? dash : printf1(r.m_diameterX));
    field(d == kD86 ? dash : printf1(r.m_diameterY));
    field(d == kFwhm || d == kOneOverE2 || d == kCustom ? dash : printf1(r.m_effectiveDiameter));
    field(printf1(r.m_ellipticity));
    field(d == kD86 ? dash : printf1(r.m_orientation));
    for (float v : {r.m_centroidX, r.m_centroidY, r.m_peakX, r.m_peakY, r.m_peakSaturation}) {
        field(printf1(v));
    }
    const bool ratios = d == kOneOverE2 || d == kCustom;
    field(ratios ? printf1(r.m_peakToAverageX) : dash);
    field(ratios ? printf1(r.m_peakToAverageY) : dash);
    if (relative) {
        for (float v : {r.m_relOriginX, r.m_relOriginY, r.m_relCentroidX, r.m_relCentroidY,
                        r.m_relPeakX, r.m_relPeakY}) {
            field(printf1(v));
        }
    }
    return row + "\r\n";
}

std::string snapshotPath(const std::string& logPath, int number, LogMode mode) {
    // "run.txt" with number 3 in Bmp mode gives "run_3.bmp". The length test keeps the subtraction
    // from wrapping below zero on a path shorter than four characters.
    const std::string stem = logPath.size() > 4 ? logPath.substr(0, logPath.size() - 4) : "";
    const char* extension = mode == LogMode::Jpg ? "jpg" : mode == LogMode::Bmp ? "bmp" : "lmt";
    return stem + "_" + std::to_string(number) + "." + extension;
}

std::optional<double> expectedDataVolume(LogMode mode, int durationSeconds, int periodSeconds) {
    // Refusing a period of zero or less also protects the division below.
    if (mode == LogMode::MeasurementsOnly || periodSeconds <= 0) {
        return std::nullopt;
    }
    const float n = static_cast<float>(durationSeconds) / static_cast<float>(periodSeconds);
    if (n < 120.0f) {
        return std::nullopt;
    }
    const double perSnapshot = mode == LogMode::Lmt ? 8.7 : 1.5;
    // The figures per snapshot are in MB. An hour at one snapshot every 10 s is 360 snapshots: 360
    // x 8.7 / 1024 gives about 3.06 GB for Lmt, and 360 x 1.5 / 1024 about 0.53 GB for the other
    // two.
    return perSnapshot * static_cast<double>(n) / 1024.0;
}

std::string dataVolumeWarning(double gigabytes) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Warning : The total duration and sampling rate you entered will produce over "
                  "%.2f GB of data. To reduce the amount of data, you can lower the duration, "
                  "increase the sampling rate, reduce the active area or decimate your images.",
                  gigabytes);
    return text;
}

std::string lowDiskMessage(int freeGiB) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "You only have less than 10 GB of free memory on your computer. Please make some "
                  "space to your hard drive and start the acquisition again. Free space remaning: "
                  "%i GB",
                  freeGiB);
    return text;
}

bool createLogFile(const std::string& path, const std::string& header) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    // fclose stands first so that the file is closed even after a short write; its result counts
    // because buffered bytes may fail only then.
    return std::fclose(file) == 0 && written;
}

bool appendLogRow(const std::string& path, const std::string& row) {
    // "r+" creates nothing: a log that has gone is a failure, not a new file without a header.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) {
        return false;
    }
    // The "r+b" mode starts at the beginning of the file, so without the seek a row would
    // overwrite the header. A failed seek writes nothing.
    bool written = std::fseek(file, 0, SEEK_END) == 0 &&
                   std::fwrite(row.data(), 1, row.size(), file) == row.size();
    written = std::fclose(file) == 0 && written;
    return written;
}

std::optional<std::uint64_t> freeBytesOf(const std::string& folder) {
    std::error_code error;
    // A log path without a directory has an empty parent, which stands for the current folder. The
    // overload with an error code reports failure without throwing.
    const auto info = std::filesystem::space(folder.empty() ? "." : folder, error);
    if (error) {
        return std::nullopt;
    }
    return info.available;
}

// --- DataLogger -------------------------------------------------------------------------------

DataLogger::DataLogger(const LogEnvironment& environment) : m_env(environment) {}

void DataLogger::start(const Run& run) {
    m_run = run;
    m_start = m_env.steadyNow();
    // Counting the first period from the start puts the first row and snapshot of an image mode
    // one period into the run, not on its first frame.
    m_lastImage = m_start;
    m_frameCounter = 0;
    m_snapshot = 0;
}

std::uint64_t DataLogger::elapsedMs() const {
    const auto elapsed = m_env.steadyNow() - m_start;
    // A clock that reads earlier than the start counts as zero; cast to unsigned, a negative value
    // would look like a huge elapsed time and end the run.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

DataLogger::Outcome DataLogger::tick(Sink& sink) {
    // Whole seconds, as the duration was entered: a test within the last second still logs.
    const auto pastDuration = [this](std::uint64_t ms) {
        // With a duration of 10 s, 10999 ms divides to 10 and still logs, while 11000 ms gives 11
        // and ends the run.
        return ms / 1000 > static_cast<std::uint64_t>(std::max(0, m_run.durationSeconds));
    };
    if (m_run.mode == LogMode::MeasurementsOnly) {
        // With sampling 3, rows fall on the third, sixth and ninth frames. The duration is tested
        // only on those frames, so a run ends at the first due row past its time.
        if (++m_frameCounter >= m_run.sampling) {
            m_frameCounter = 0;
            const std::time_t wall = m_env.wallNow();
            const std::uint64_t ms = elapsedMs();
            if (pastDuration(ms)) {
                return Outcome::DurationEnded;
            }
            if (!sink.writeRow(wall, ms)) {
                return Outcome::RowFailed;
            }
        }
        return Outcome::Continue;
    }
    // The image modes test the duration on every tick, before asking whether a picture is due.
    const std::uint64_t ms = elapsedMs();
    if (pastDuration(ms)) {
        return Outcome::DurationEnded;
    }
    const auto sinceImage = m_env.steadyNow() - m_lastImage;
    if (sinceImage >= std::chrono::seconds(m_run.periodSeconds)) {
        const std::time_t wall = m_env.wallNow();
        // The row goes first. If it fails, no snapshot is taken and m_lastImage stays as it was.
        if (!sink.writeRow(wall, elapsedMs())) {
            return Outcome::RowFailed;
        }
        return snapshot(sink);
    }
    return Outcome::Continue;
}

DataLogger::Outcome DataLogger::snapshot(Sink& sink) {
    // The next period counts from here, not from when this one was due: with a period of 5 s and a
    // tick at 5.2 s, the next falls due at 10.2 s, so late frames cause no burst to catch up.
    m_lastImage = m_env.steadyNow();
    const std::string folder = std::filesystem::path(m_run.path).parent_path().string();
    const std::optional<std::uint64_t> free = m_env.freeBytes(folder);
    // A volume that cannot tell its free space is not stopped on a guess.
    m_freeGiB =
        free ? static_cast<int>(std::min<std::uint64_t>(*free >> 30, 0x7fffffff)) : 0x7fffffff;
    // The shift drops fractions, so 10.9 GiB counts as 10 and stops the run. The row for this
    // moment has already been written by then.
    if (m_freeGiB <= 10) {
        return Outcome::LowDisk;
    }
    // The number rises only after the disk test, so names run from 1 without gaps and
    // snapshotCount() equals the snapshots asked for.
    sink.writeSnapshot(++m_snapshot);
    return Outcome::Continue;
}

// --- LmtSnapshotWriter ------------------------------------------------------------------------

LmtSnapshotWriter::LmtSnapshotWriter(FailureNotice onFailure)
    : m_onFailure(onFailure ? std::move(onFailure)
                            : throw std::invalid_argument("a snapshot writer without its notice")),
      m_thread([this](std::stop_token s) {
          lumetra::platform::nameThisThread("logging");
          run(s);
      }) {}

// Draining before the stop request lets queued snapshots reach the writer. The thread is then
// joined when m_thread is destroyed, while the mutex and the queue still exist.
LmtSnapshotWriter::~LmtSnapshotWriter() {
    drain();
    m_thread.request_stop();
    m_changed.notify_all();
}

void LmtSnapshotWriter::push(std::string path, CImageRecord record) {
    std::unique_lock lock(m_mutex);
    // The record being written has already left the queue, so two can wait beside it before a
    // caller blocks.
    m_changed.wait(lock, [this] { return m_queue.size() < kPending; });
    m_queue.emplace_back(std::move(path), std::move(record));
    // One condition serves the waits for room, for work and for idleness; waking a single waiter
    // could reach the wrong one.
    m_changed.notify_all();
}

void LmtSnapshotWriter::drain() {
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough, because the last record is taken out before it is written;
    // m_writing covers that gap.
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

int LmtSnapshotWriter::failures() const {
    std::lock_guard lock(m_mutex);
    return m_failures;
}

std::string LmtSnapshotWriter::lastError() const {
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

void LmtSnapshotWriter::run(std::stop_token stop) {
    std::unique_lock lock(m_mutex);
    while (true) {
        // Wakes for work or for a stop request. Entries still queued at a stop are written before
        // the loop ends.
        m_changed.wait(lock, stop, [this] { return !m_queue.empty(); });
        if (m_queue.empty()) {
            return; // stop requested with nothing left
        }
        auto [path, record] = std::move(m_queue.front());
        m_queue.pop_front();
        m_writing = true;
        // Tells a blocked push() about the free place at once, before the slow write starts.
        m_changed.notify_all();
        // The lock is released for the write and the notice, so callers can queue more and read
        // the failure count meanwhile.
        lock.unlock();
        std::string error;
        // An exception leaving the thread function would end the program; caught here, it costs
        // only this snapshot.
        try {
            writeSingleImage(path, record);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (!error.empty()) {
            // The notice may call failures() or lastError(), which do not count this failure yet.
            // It must not call drain(), which would wait for m_writing to fall on this very
            // thread.
            m_onFailure(path, error);
        }
        lock.lock();
        // The failure is recorded before m_writing falls, so once drain() returns, failures()
        // includes every snapshot it waited for.
        if (!error.empty()) {
            ++m_failures;
            m_lastError = error;
        }
        m_writing = false;
        m_changed.notify_all();
    }
}

} // namespace lumetra::files
