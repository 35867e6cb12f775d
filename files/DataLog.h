#pragma once

#include "camera/CImageRecord.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lumetra::files {

// The four ways of logging, as the Data Acquisition page offers them.
enum class LogMode { MeasurementsOnly, Lmt, Jpg, Bmp };

// What the log file's header says of the camera and the run.
struct LogHeader {
    std::string cameraName;
    std::string serial; // six characters
    int firmwareMajor = 0;
    int firmwareMinor = 0;
    std::string description;
    int bits = 12;
    LogMode mode = LogMode::MeasurementsOnly;
    std::string samplingText;              // the sampling field as typed
    std::array<std::string, 4> duration{}; // days, hours, minutes, seconds as typed
    std::array<std::string, 4> period{};
    bool videoTrigger = false;
    float triggerLevel = 0;
    bool relative = false; // the relative-position columns are logged
};

// The header lines, CR LF line ends; the column titles end with the space the first row follows.
std::string logHeaderText(const LogHeader& header);

// One row: the date of `wall` (local time, English names), the elapsed seconds and the record's
// results; "-" where the record's diameter definition has no such value. With `relative` the six
// relative-position values follow.
std::string logRowText(std::time_t wall, std::uint64_t elapsedMs, const CImageRecord& record,
                       bool relative);

// The log path without its last four characters, then "_<n>.lmt", ".jpg" or ".bmp".
std::string snapshotPath(const std::string& logPath, int number, LogMode mode);

// The data volume in GB a run of image snapshots will leave, from 120 snapshots on; none below.
std::optional<double> expectedDataVolume(LogMode mode, int durationSeconds, int periodSeconds);
std::string dataVolumeWarning(double gigabytes);
std::string lowDiskMessage(int freeGiB);

// Creates (or empties) the log and writes the header; false when it cannot.
bool createLogFile(const std::string& path, const std::string& header);
// Appends one row to an existing log, which is not held open between rows; false when the file
// has gone or cannot be written.
bool appendLogRow(const std::string& path, const std::string& row);

// The clocks and the disk the logger reads.
class LogEnvironment {
public:
    virtual ~LogEnvironment() = default;
    virtual std::chrono::steady_clock::time_point steadyNow() const = 0;
    virtual std::time_t wallNow() const = 0;
    // Free bytes of the volume that holds the folder; none when it cannot be told.
    virtual std::optional<std::uint64_t> freeBytes(const std::string& folder) const = 0;
};

// The free bytes of the volume holding `folder` (none when it cannot be told).
std::optional<std::uint64_t> freeBytesOf(const std::string& folder);

// The machine's clocks and disks.
class SystemLogEnvironment : public LogEnvironment {
public:
    std::chrono::steady_clock::time_point steadyNow() const override {
        return std::chrono::steady_clock::now();
    }
    std::time_t wallNow() const override { return std::time(nullptr); }
    std::optional<std::uint64_t> freeBytes(const std::string& folder) const override {
        return freeBytesOf(folder);
    }
};

// The per-frame decisions of one logging run. Processing thread only: the frame calls `tick` once
// per processed frame that passes the video trigger, and acts on what it returns.
class DataLogger {
public:
    struct Run {
        LogMode mode = LogMode::MeasurementsOnly;
        int sampling = 1;        // a row every N frames (measurements only)
        int durationSeconds = 1; // the run ends at the first test past it
        int periodSeconds = 1;   // rows and snapshots in the image modes
        std::string path;        // the log file
    };
    // The frame's side: a row (false when it could not be appended) and a snapshot by number.
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual bool writeRow(std::time_t wall, std::uint64_t elapsedMs) = 0;
        virtual void writeSnapshot(int number) = 0;
    };
    enum class Outcome { Continue, DurationEnded, LowDisk, RowFailed };

    // The environment outlives the logger.
    explicit DataLogger(const LogEnvironment& environment);

    void start(const Run& run);
    Outcome tick(Sink& sink);
    // The free GiB of the last disk test (for the low-disk message).
    int freeGiB() const { return m_freeGiB; }
    int snapshotCount() const { return m_snapshot; }
    const Run& run() const { return m_run; }

private:
    std::uint64_t elapsedMs() const;
    Outcome snapshot(Sink& sink);

    const LogEnvironment& m_env;
    Run m_run;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastImage;
    int m_frameCounter = 0;
    int m_snapshot = 0;
    int m_freeGiB = 0;
};

// Writes .lmt snapshots in the order they were asked for, on one thread of its own, each from a
// copy of its record. At most `kPending` wait; a further one waits for room, so a slow disk slows
// the processing thread instead of filling the memory.
class LmtSnapshotWriter {
public:
    static constexpr std::size_t kPending = 2;

    // `onFailure` is called on the writer's thread after each failed snapshot (for a notice); an
    // empty one is refused (std::invalid_argument).
    using FailureNotice = std::function<void(const std::string& path, const std::string& error)>;
    explicit LmtSnapshotWriter(FailureNotice onFailure);
    ~LmtSnapshotWriter();
    LmtSnapshotWriter(const LmtSnapshotWriter&) = delete;
    LmtSnapshotWriter& operator=(const LmtSnapshotWriter&) = delete;

    void push(std::string path, CImageRecord record);
    // Waits until every snapshot asked for is on disk.
    void drain();
    // Snapshots that could not be written, and the last reason.
    int failures() const;
    std::string lastError() const;

private:
    const FailureNotice m_onFailure;

    void run(std::stop_token stop);

    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::deque<std::pair<std::string, CImageRecord>> m_queue;
    bool m_writing = false;
    int m_failures = 0;
    std::string m_lastError;
    std::jthread m_thread; // last: joined first
};

} // namespace lumetra::files
