/*
 * Holds the acquisition settings as edit texts plus a mode, and corrects the texts in place when
 * they are out of range. Numbers are parsed from the texts whenever they are needed; only the
 * sampling rate is also kept as an integer, refreshed by its check. A widget stores a text with
 * setText, runs validate and is told of corrections through onChanged. Loading a settings block
 * goes through the same checks, so loaded values obey the same limits as typed ones once m_created
 * is set.
 */
#include "files/AcquisitionPageModel.h"

#include "platform/Archive.h"
#include "platform/MessageBox.h"
#include "resources/TabAcquisitionIds.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace lumetra::files {

namespace ids = res::acquisition;
using platform::Archive;

namespace {

// The order days, hours, minutes, seconds is fixed: sum weighs the entries by position, and
// ResetToDefaults writes its one minute to index 2.
constexpr std::array<int, 4> kDuration = {ids::kDurationDays, ids::kDurationHours,
                                          ids::kDurationMinutes, ids::kDurationSeconds};
constexpr std::array<int, 4> kPeriod = {ids::kPeriodDays, ids::kPeriodHours, ids::kPeriodMinutes,
                                        ids::kPeriodSeconds};

// One row of the range checks. The maximum is held twice, as the number to compare with and as the
// text that replaces a larger entry, so the two must be changed together.
struct Limit {
    int edit;
    int limit;
    const char* maximum;
    const char* message;
    bool duration; // else the image period
};

constexpr Limit kLimits[] = {
    {ids::kDurationDays, 365, "365", "Maximum value for days is 365", true},
    {ids::kDurationHours, 23, "23", "Maximum value for hours is 23", true},
    {ids::kDurationMinutes, 59, "59", "Maximum value for minutes is 59", true},
    {ids::kDurationSeconds, 59, "59", "Maximum value for seconds is 59", true},
    {ids::kPeriodDays, 365, "365", "Maximum value for days is 365", false},
    {ids::kPeriodHours, 23, "23", "Maximum value for hours is 23", false},
    {ids::kPeriodMinutes, 59, "59", "Maximum value for minutes is 59", false},
    {ids::kPeriodSeconds, 59, "59", "Maximum value for seconds is 59", false},
};

void info(const std::string& text) {
    platform::messageBox(text, platform::BoxButtons::Ok, platform::BoxIcon::Information);
}

} // namespace

// This order is the layout of the stored settings block, because Serialize writes and reads by it.
// Reordering the list would assign the values of existing files to the wrong fields.
const std::array<int, 9>& AcquisitionPageModel::numericEdits() {
    static const std::array<int, 9> edits = {
        ids::kDurationDays,    ids::kDurationHours, ids::kDurationMinutes,
        ids::kDurationSeconds, ids::kSampling,      ids::kPeriodDays,
        ids::kPeriodHours,     ids::kPeriodMinutes, ids::kPeriodSeconds};
    return edits;
}

AcquisitionPageModel::AcquisitionPageModel() {
    ResetToDefaults();
}

// An id without a text gives a shared empty string, so the returned reference is valid and the
// lookup adds no map entry.
const std::string& AcquisitionPageModel::text(int id) const {
    static const std::string empty;
    const auto it = m_texts.find(id);
    return it != m_texts.end() ? it->second : empty;
}

// Does not call changed, so the caller refreshes the view itself. A file name set this way loses
// its overwrite agreement, even if it equals the old one.
void AcquisitionPageModel::setText(int id, const std::string& text) {
    m_texts[id] = text;
    if (id == ids::kFileName) {
        m_fileNameAgreed = false;
    }
}

bool AcquisitionPageModel::checked(int radio) const {
    switch (radio) {
    case ids::kMeasurementsOnly:
        return m_mode == LogMode::MeasurementsOnly;
    case ids::kImagesLmt:
        return m_mode == LogMode::Lmt;
    case ids::kImagesJpg:
        return m_mode == LogMode::Jpg;
    case ids::kImagesBmp:
        return m_mode == LogMode::Bmp;
    default:
        return false;
    }
}

// The sampling edit and the image period edits exclude each other by mode, and a run locks both.
// The file name and its browse button stay usable during a run.
bool AcquisitionPageModel::enabled(int id) const {
    if (id == ids::kSampling) {
        return !m_running && m_mode == LogMode::MeasurementsOnly;
    }
    for (int period : kPeriod) {
        if (id == period) {
            return !m_running && m_mode != LogMode::MeasurementsOnly;
        }
    }
    if (id == ids::kFileName || id == ids::kBrowse) {
        return true;
    }
    return !m_running; // radios and duration edits
}

void AcquisitionPageModel::selectMode(LogMode mode) {
    m_mode = mode;
    changed();
}

void AcquisitionPageModel::EnableControls(bool running) {
    m_running = running;
    changed();
}

// Parses as far as it can and never fails: " 12abc" gives 12, "-7" gives -7, and "abc" or a lone
// sign gives 0.
int AcquisitionPageModel::leadingInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // The cap keeps value * 10 from overflowing on long digit strings. It lies far above the
        // int range, so the clamp at the end still yields INT_MAX or INT_MIN.
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40);
    }
    value = negative ? -value : value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// A limit of 365 turns "400" into "365" and "-3" into "0"; a text within range is left exactly as
// typed, trailing characters included.
bool AcquisitionPageModel::CheckFieldLimit(int edit, int limit, const std::string& maximum,
                                           const std::string& message) {
    const int v = leadingInt(text(edit));
    if (v < 0) {
        m_texts[edit] = "0";
        changed();
        return true;
    }
    if (v > limit) {
        // The flag is shared by all fields and alternates: one excess shows the message, the next
        // is corrected silently. It is raised before the box opens, so if the box takes the focus
        // and the same check runs again inside it, no second box appears.
        if (m_limitMessageShown == 0) {
            m_limitMessageShown = 1;
            info(message);
        } else {
            m_limitMessageShown = 0;
        }
        m_texts[edit] = maximum;
        changed();
        return true;
    }
    return false;
}

// Works from the largest unit down: 1 day, 2 hours, 3 minutes and 4 seconds give ((1 * 24 + 2) *
// 60 + 3) * 60 + 4 = 93784. The 64-bit arithmetic leaves room for unchecked int values until the
// final clamp.
int AcquisitionPageModel::sum(const std::array<int, 4>& f) const {
    const long long total =
        ((static_cast<long long>(leadingInt(text(f[0]))) * 24 + leadingInt(text(f[1]))) * 60 +
         leadingInt(text(f[2]))) *
            60 +
        leadingInt(text(f[3]));
    return static_cast<int>(std::clamp<long long>(total, INT_MIN, INT_MAX));
}

int AcquisitionPageModel::durationSeconds() const {
    return sum(kDuration);
}

int AcquisitionPageModel::periodSeconds() const {
    return sum(kPeriod);
}

bool AcquisitionPageModel::EnsureNonZeroDuration() {
    for (int id : kDuration) {
        if (leadingInt(text(id)) != 0) {
            return false;
        }
    }
    m_texts[ids::kDurationSeconds] = "1";
    changed();
    return true;
}

// Unlike the duration check, negative seconds count as empty here when the three larger fields are
// zero.
bool AcquisitionPageModel::EnsureNonZeroImagePeriod() {
    if (leadingInt(text(ids::kPeriodDays)) == 0 && leadingInt(text(ids::kPeriodHours)) == 0 &&
        leadingInt(text(ids::kPeriodMinutes)) == 0 && leadingInt(text(ids::kPeriodSeconds)) <= 0) {
        m_texts[ids::kPeriodSeconds] = "1";
        changed();
        return true;
    }
    return false;
}

// The sampling check also runs before m_created is set; the other checks wait for it. An id that
// is not a numeric edit falls through without effect.
void AcquisitionPageModel::validate(int edit) {
    if (edit == ids::kSampling) {
        m_sampling = leadingInt(text(edit));
        if (m_sampling < 1) {
            m_sampling = 1;
            m_texts[edit] = "1";
        }
        changed();
        return;
    }
    if (!m_created) {
        return;
    }
    for (const Limit& l : kLimits) {
        if (l.edit != edit) {
            continue;
        }
        // The limit check has to come first: it turns "-3" into "0", which the check for an
        // all-zero time can then replace.
        CheckFieldLimit(l.edit, l.limit, l.maximum, l.message);
        if (l.duration) {
            // The correction is made whichever of the four fields was left, but the message
            // appears only for the seconds field. Clearing the minutes on the way to the seconds
            // therefore raises no box.
            if (EnsureNonZeroDuration() && edit == ids::kDurationSeconds) {
                info("Please enter at least 1 second for the total acquisition duration.");
            }
        } else if (EnsureNonZeroImagePeriod() && edit == ids::kPeriodSeconds) {
            info("Saving *.lmt to hard drive takes time. The minimum sampling rate is 1 frame / "
                 "image.");
        }
        return;
    }
}

void AcquisitionPageModel::validateAll() {
    for (int edit : numericEdits()) {
        validate(edit);
    }
}

// Both branches must keep the same order: measurements flag, nine integers, file name, LMT flag,
// JPG flag. BMP has no flag of its own and is what remains when all three are false.
void AcquisitionPageModel::Serialize(Archive& archive) {
    if (archive.isStoring()) {
        archive.writeBool(m_mode == LogMode::MeasurementsOnly);
        for (int edit : numericEdits()) {
            archive.writeInt32(leadingInt(text(edit)));
        }
        archive.writeString(text(ids::kFileName));
        archive.writeBool(m_mode == LogMode::Lmt);
        archive.writeBool(m_mode == LogMode::Jpg);
        return;
    }
    // Everything is read before anything is applied.
    const bool measurementsOnly = archive.readBool();
    std::array<std::int32_t, 9> values{};
    for (auto& v : values) {
        v = archive.readInt32();
    }
    const std::string name = archive.readString();
    const bool lmt = archive.readBool();
    const bool jpg = archive.readBool();
    selectMode(measurementsOnly ? LogMode::MeasurementsOnly
               : lmt            ? LogMode::Lmt
               : jpg            ? LogMode::Jpg
                                : LogMode::Bmp);
    // Each field is checked while later ones still hold their old texts. Loading 0/0/0/30 over
    // 0/0/1/0 makes the minutes check see all zeros and put "1" in the seconds, which the next
    // pass overwrites with 30.
    for (std::size_t i = 0; i < values.size(); ++i) {
        m_texts[numericEdits()[i]] = std::to_string(values[i]);
        validate(numericEdits()[i]);
    }
    m_texts[ids::kFileName] = name;
    m_fileNameAgreed = false;
    changed();
}

// Both times become 0/0/1/0, which is 60 seconds. The running state is left as it is.
void AcquisitionPageModel::ResetToDefaults() {
    m_mode = LogMode::MeasurementsOnly;
    m_texts[ids::kSampling] = "10";
    m_sampling = 10;
    for (const auto* fields : {&kDuration, &kPeriod}) {
        m_texts[(*fields)[0]] = "0";
        m_texts[(*fields)[1]] = "0";
        m_texts[(*fields)[2]] = "1";
        m_texts[(*fields)[3]] = "0";
    }
    m_texts[ids::kFileName].clear();
    m_fileNameAgreed = false;
    changed();
}

void AcquisitionPageModel::setChosenFileName(const std::string& path) {
    m_texts[ids::kFileName] = path;
    m_fileNameAgreed = true;
    changed();
}

// The constructor already gets here through ResetToDefaults, before a callback can be set, and
// calling an empty std::function would throw.
void AcquisitionPageModel::changed() {
    if (onChanged) {
        onChanged();
    }
}

} // namespace lumetra::files
