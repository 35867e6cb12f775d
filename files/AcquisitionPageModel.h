#pragma once

#include "files/DataLog.h"

#include <array>
#include <functional>
#include <map>
#include <string>

namespace lumetra::platform {
class Archive;
}

namespace lumetra::files {

// The Data Acquisition page without its widgets: the texts of its edits, its mode, the field
// checks with their messages and its block of the settings file. GUI thread only; the widget
// mirrors `text`, `checked` and `enabled` and calls the checks when an edit is left.
class AcquisitionPageModel {
public:
    // The nine numeric edits in the order of the settings block.
    static const std::array<int, 9>& numericEdits();

    AcquisitionPageModel();

    const std::string& text(int id) const;
    void setText(int id, const std::string& text);
    bool checked(int radio) const;
    bool enabled(int id) const;
    LogMode mode() const { return m_mode; }

    // The radio handlers.
    void selectMode(LogMode mode);
    void EnableControls(bool running);
    bool running() const { return m_running; }

    // The shared check: negative → "0"; above `limit` → `maximum` (with `message` once, see the
    // flag); true when the text was changed.
    bool CheckFieldLimit(int edit, int limit, const std::string& maximum,
                         const std::string& message);
    bool EnsureNonZeroDuration();
    bool EnsureNonZeroImagePeriod();
    // The check of one numeric edit, as leaving it or Enter runs it.
    void validate(int edit);
    // Every check, in the block's order (before a start).
    void validateAll();

    // The settings block. Loading selects the mode, runs every field's check and takes the name;
    // a name from a file still has to be agreed to before a start replaces that file.
    void Serialize(platform::Archive& archive);
    void ResetToDefaults();

    // The file name as the browse dialog left it: its overwrite question has been answered.
    void setChosenFileName(const std::string& path);
    bool fileNameAgreed() const { return m_fileNameAgreed; }

    // Decimal integer of a text: leading digits after an optional sign, 0 when there are none.
    static int leadingInt(const std::string& text);
    // The sum of a duration's four fields in seconds (32-bit, saturating).
    int durationSeconds() const;
    int periodSeconds() const;

    int m_sampling = 10;
    int m_limitMessageShown = 0;
    // The widget exists: the duration and period checks run only then.
    bool m_created = true;
    std::function<void()> onChanged;

private:
    int sum(const std::array<int, 4>& ids) const;
    void changed();

    std::map<int, std::string> m_texts;
    LogMode m_mode = LogMode::MeasurementsOnly;
    bool m_running = false;
    bool m_fileNameAgreed = false;
};

} // namespace lumetra::files
