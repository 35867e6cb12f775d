#pragma once

#include "files/SettingsFile.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace lumetra::shell {

// What the frame's files, background and printed reports leave behind for the rest of the program:
// where the shown images came from, the serial numbers a saved record carries, the background
// prompt's answer, the disk-space check, the settings file under way, the blocks of absent pages a
// settings file keeps, and the report sequence. The frame owns one and hands it out as
// CMainFrame::files(). GUI thread, except where a member says otherwise.
class FilesSession {
public:
    // The shown images were opened from a file (not captured since).
    bool m_imagesFromFile = false;
    // Those images were saved with their background already subtracted.
    bool m_fileBackgroundSubtracted = false;
    // The serial of the connected camera, and that of the camera the shown images came from.
    QString m_strCameraSerial = QStringLiteral("000000");
    QString m_strSourceSerial = QStringLiteral("000000");
    // The user cancelled the last background capture at its "block the laser" prompt.
    std::uint8_t m_backgroundDeclined = 0;
    // Both free-space limits met at the last check (read by the M2 code).
    std::uint8_t m_enoughDiskSpace = 1;
    // A settings file is being loaded, saved or reset.
    int m_settingsFileBusy = 0;

    // --- Printed reports: a sequence or preview runs, the custom report was asked for, and the
    // step of the picture sequence.
    int m_bBusy = 0;
    int m_customReportRequested = 0;
    int m_printStep = 0;

    // The blocks of pages that are not open when a settings file is written (an option page the
    // user has not shown, or a page a test frame is built without): their defaults, or what the
    // last load read, stored again unchanged.
    struct SettingsStandIns {
        std::vector<std::uint8_t> divergence = lumetra::files::defaultDivergenceBlock();
        std::vector<std::uint8_t> relative = lumetra::files::defaultRelativeBlock();
        std::vector<std::uint8_t> lens = lumetra::files::defaultLensBlock();
        std::vector<std::uint8_t> fixedCrosshair = lumetra::files::defaultFixedCrosshairBlock();
        std::vector<std::uint8_t> contactSupport = lumetra::files::defaultContactSupportBlock();
        std::vector<std::uint8_t> m2Manual = lumetra::files::defaultM2ManualBlock();
        // The blocks of absent pages (tests without them), as loaded or at their defaults.
        std::vector<std::uint8_t> crosshair = std::vector<std::uint8_t>(5);
        std::vector<std::uint8_t> measure;
        std::vector<std::uint8_t> units;
        std::vector<std::uint8_t> camSetup;
        std::vector<std::uint8_t> acquisition;
    } m_standIns;

    // A report sequence or its preview holds the frame: nothing is saved at the close.
    bool busy() const { return m_bBusy != 0; }
};

} // namespace lumetra::shell
