// The settings file (.nvx): the frame's options and every page's block, saved and loaded by the
// user, kept per camera as its last settings, and the factory defaults.
#include "analysis/CTabCLCalibration.h"
#include "analysis/CTabDivergence.h"
#include "analysis/CTabFixedCrosshair.h"
#include "analysis/CTabMeasure.h"
#include "analysis/CTabRelative.h"
#include "analysis/CTabXY.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "files/AcquisitionPageModel.h"
#include "files/CTabAcquisition.h"
#include "files/CTabContactSupport.h"
#include "files/SettingsFile.h"
#include "m2/CTabM2Manual.h"
#include "platform/Archive.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/FrameHosts.h"
#include "shell/FramePages.h"

#include <system_error>

using lumetra::files::SettingsFile;
using lumetra::files::SettingsFileRead;
using lumetra::platform::Archive;
using lumetra::platform::ArchiveException;
using namespace lumetra::shell;

namespace {

// Set while a settings file is read or written; cleared on every way out.
class SettingsBusy {
public:
    // The destructor writes 0 rather than the earlier value, so two guards on the same flag must
    // not nest: the inner one would clear the flag while the outer operation is still running.
    explicit SettingsBusy(int& flag) : m_flag(flag) { m_flag = 1; }
    ~SettingsBusy() { m_flag = 0; }
    SettingsBusy(const SettingsBusy&) = delete;
    SettingsBusy& operator=(const SettingsBusy&) = delete;

private:
    int& m_flag;
};

// Runs a page's own serialize method on a storing archive in memory and returns the bytes it
// wrote. The method is passed as a pointer because one page can have several blocks: CTabMeasure
// has Serialize for its selections and SerializeUnits for its units.
template <class Page>
std::vector<std::uint8_t> storedBlock(Page& page, void (Page::*serialize)(Archive&)) {
    Archive archive = Archive::storingToMemory();
    (page.*serialize)(archive);
    return archive.bytes();
}

// The counterpart of storedBlock. The same page method serves both directions and the archive's
// mode decides which, so a block must be loaded with the method that stored it.
template <class Page>
void loadBlock(Page& page, void (Page::*serialize)(Archive&),
               const std::vector<std::uint8_t>& block) {
    Archive archive = Archive::loadingFrom(block);
    (page.*serialize)(archive);
}

// Stands in for the measure page's block when there is neither a page nor a kept block. The values
// 2, 0 and 1 are the definition, center and orientation selections that ResetToDefaultSettings
// makes on a live page; change both places together.
std::vector<std::uint8_t> defaultMeasureBlock() {
    Archive a = Archive::storingToMemory();
    a.writeInt32(2);
    a.writeInt32(0);
    a.writeInt32(1);
    return a.bytes();
}

// The units selection 0 followed by the custom percentage 13.5, again the pair that
// ResetToDefaultSettings sets on a live page. The integer must come before the float, as the block
// has no field names.
std::vector<std::uint8_t> defaultUnitsBlock() {
    Archive a = Archive::storingToMemory();
    a.writeInt32(0);
    a.writeFloat(13.5f);
    return a.bytes();
}

std::vector<std::uint8_t> defaultCamSetupBlock() {
    const auto bytes = lumetra::camera::CamSetupBlock{}.encode();
    return {bytes.begin(), bytes.end()};
}

// A freshly constructed model holds the defaults, so serializing one yields the default block
// without a page having to exist.
std::vector<std::uint8_t> defaultAcquisitionBlock() {
    lumetra::files::AcquisitionPageModel model;
    Archive a = Archive::storingToMemory();
    model.Serialize(a);
    return a.bytes();
}

// True only when the list has cameras and the index points at one of them. With three cameras,
// indexes 0 to 2 pass and -1 or 3 fail. The mutex is released on return, so the answer describes
// the moment of the call and does not pin the camera for the caller.
bool realCameraCurrent() {
    std::lock_guard lock(g_cameraList.m_fieldsMutex);
    return !g_cameraList.m_cameras.empty() && g_cameraList.m_index >= 0 &&
           g_cameraList.m_index < static_cast<int>(g_cameraList.m_cameras.size());
}

} // namespace

// Null both without a view and when the page is absent or of another type, since qobject_cast
// passes null through. Callers must test the result.
CTabAcquisition* CMainFrame::acquisitionPage() const {
    return m_pView != nullptr
               ? qobject_cast<CTabAcquisition*>(m_pView->page(CLumetraView::kAcquisition))
               : nullptr;
}

namespace {
// The optional page of `bit` when it is shown, else null.
template <class Page>
Page* optionPage(CLumetraView* view, unsigned bit) {
    return view != nullptr ? dynamic_cast<Page*>(view->page(bit)) : nullptr;
}

// The block of an optional page: the page's own while it exists, else the one kept for it.
template <class Page>
std::vector<std::uint8_t> optionBlock(CLumetraView* view, unsigned bit,
                                      const std::vector<std::uint8_t>& kept) {
    // The live page wins because the kept block is not updated while the user edits the page; it
    // dates from the last load or reset.
    Page* page = optionPage<Page>(view, bit);
    return page != nullptr ? storedBlock(*page, &Page::Serialize) : kept;
}

// Loads an optional page's block into the page while it exists; the block is kept either way,
// so that a page shown later and a save before that find it.
template <class Page>
void loadOptionBlock(CLumetraView* view, unsigned bit, const std::vector<std::uint8_t>& block,
                     std::vector<std::uint8_t>& kept) {
    kept = block;
    // The page is looked up at the time of the call, so a command that shows or hides it has to
    // run first. An empty block is kept but never handed to the page, which then retains its
    // present values.
    if (Page* page = optionPage<Page>(view, bit); page != nullptr && !block.empty()) {
        loadBlock(*page, &Page::Serialize, block);
    }
}
} // namespace

void CMainFrame::resetContactSupportPage() {
    if (auto* page = optionPage<CTabContactSupport>(m_pView, CLumetraView::kContactSupport)) {
        page->ResetFields();
    }
}

bool CMainFrame::saveRelativeData() const {
    // With the page shown, the frame's flag is current. Without it, the answer comes from the last
    // byte of the kept block, where any nonzero value means yes. The empty test must come first,
    // as back() on an empty vector is undefined.
    if (optionPage<CTabRelative>(m_pView, CLumetraView::kRelative) != nullptr) {
        return m_pageFlags.saveRelativeData != 0;
    }
    return !m_files.m_standIns.relative.empty() && m_files.m_standIns.relative.back() != 0;
}

// --- The file -----------------------------------------------------------------------------------

std::vector<std::uint8_t> CMainFrame::settingsBytes() {
    // Builds the complete file image from live pages where they exist and from the kept blocks
    // otherwise, so a save loses nothing when a page is hidden or not yet created.
    SettingsFile f;
    // The ribbon field is asked first; if it yields no number, the actual capacity of the image
    // buffer is stored.
    f.bufferSize =
        GetRibbonEditInt(ID_EDIT_IMG_SIZE).value_or(m_acquisition.m_imageBuffer.GetCapacity());
    // The order is part of the file format: position i here must mean the same option as position
    // i in ReadOptionFlags, and the array must have at least kOptionCount entries.
    const int options[] = {m_acquisition.m_smoothing,        m_acquisition.m_despeckle,
                           m_acquisition.m_irFilter,         m_acquisition.m_normalize,
                           m_acquisition.m_bExternalTrigger, m_acquisition.m_turbo,
                           m_pageFlags.divergence,           m_pageFlags.relative,
                           m_pageFlags.lensCalibration,      m_pageFlags.fixedCrosshair};
    for (int i = 0; i < SettingsFile::kOptionCount; ++i) {
        // Only the value 1 counts as on, so a state of 2 would be stored as 0. ReadOptionFlags
        // compares current states by the same rule.
        f.options[static_cast<std::size_t>(i)] = options[i] == 1 ? 1 : 0;
    }
    CTabMeasure* measure = measurePageOf(m_pView);
    CTabCamSetup* setup = setupPageOf(m_pView);
    CTabAcquisition* acquisition = acquisitionPage();
    f.crosshair = m_pTabXY != nullptr ? storedBlock(*m_pTabXY, &CTabXY::Serialize)
                                      : m_files.m_standIns.crosshair;
    // Three sources in order: the live page, the block kept from a load, and the defaults.
    // ResetToDefaultSettings relies on the last step, since it merely clears the kept block and
    // lets an empty one mean factory values. The camera setup, acquisition and units blocks below
    // work the same way.
    f.measure = measure != nullptr
                    ? storedBlock(*measure, &CTabMeasure::Serialize)
                    : (m_files.m_standIns.measure.empty() ? defaultMeasureBlock()
                                                          : m_files.m_standIns.measure);
    f.camSetup = setup != nullptr
                     ? storedBlock(*setup, &CTabCamSetup::Serialize)
                     : (m_files.m_standIns.camSetup.empty() ? defaultCamSetupBlock()
                                                            : m_files.m_standIns.camSetup);
    f.acquisition = acquisition != nullptr
                        ? storedBlock(*acquisition, &CTabAcquisition::Serialize)
                        : (m_files.m_standIns.acquisition.empty() ? defaultAcquisitionBlock()
                                                                  : m_files.m_standIns.acquisition);
    // Optional pages have no default step here: an empty kept block is stored as empty. That is
    // why ResetToDefaultSettings fills these blocks with explicit defaults instead of clearing
    // them.
    f.divergence = optionBlock<CTabDivergence>(m_pView, CLumetraView::kDivergence,
                                               m_files.m_standIns.divergence);
    f.relative =
        optionBlock<CTabRelative>(m_pView, CLumetraView::kRelative, m_files.m_standIns.relative);
    f.lens =
        optionBlock<CTabCLCalibration>(m_pView, CLumetraView::kCameraLens, m_files.m_standIns.lens);
    f.fixedCrosshair = optionBlock<CTabFixedCrosshair>(m_pView, CLumetraView::kFixedCrosshair,
                                                       m_files.m_standIns.fixedCrosshair);
    f.highResolution = m_acquisition.m_2dHighResolution == 1 ? 1 : 0;
    f.contactSupportShown = m_pageFlags.contactSupport == 1 ? 1 : 0;
    f.contactSupport = optionBlock<CTabContactSupport>(m_pView, CLumetraView::kContactSupport,
                                                       m_files.m_standIns.contactSupport);
    f.units = measure != nullptr ? storedBlock(*measure, &CTabMeasure::SerializeUnits)
                                 : (m_files.m_standIns.units.empty() ? defaultUnitsBlock()
                                                                     : m_files.m_standIns.units);
    // The condition groups as (no view, or the view's warning is on), so without a view the
    // warning is stored as on, which is also its default.
    f.usbTwoWarning = m_pView == nullptr || m_pView->m_bShowUsb2Warning ? 1 : 0;
    f.m2Manual =
        optionBlock<CTabM2Manual>(m_pView, CLumetraView::kM2Manual, m_files.m_standIns.m2Manual);
    return f.encode();
}

void CMainFrame::Serialize(Archive& archive) {
    // Storing writes the whole image in one piece. Loading takes everything that remains in the
    // archive, so the settings must be the last or only content.
    if (archive.isStoring()) {
        const auto bytes = settingsBytes();
        archive.writeBytes(bytes.data(), bytes.size());
        return;
    }
    // A settings file is a few hundred bytes; anything far larger is not one.
    constexpr std::uint64_t kLargest = 1 << 20;
    // Checked before the buffer is allocated, so a huge file costs no memory. Exactly 1,048,576
    // bytes still pass; one more byte throws.
    if (archive.remaining() > kLargest) {
        throw ArchiveException(ArchiveException::Cause::BadFormat, "not a settings file");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(archive.remaining()));
    archive.readBytes(bytes.data(), bytes.size());
    // The bytes are parsed completely before any setting is touched. A corrupt file therefore
    // throws with the frame's options and pages as they were.
    const SettingsFileRead read = lumetra::files::parseSettingsFile(bytes);
    switch (read.status) {
    case SettingsFileRead::Status::Corrupt:
        throw ArchiveException(ArchiveException::Cause::BadFormat, read.error);
    // A version that cannot be read is not an error to the caller: the factory defaults are
    // applied and the method returns normally, so loadSettingsFrom reports success.
    case SettingsFileRead::Status::UnsupportedVersion:
        if (m_acquisition.m_bExternalTrigger != 0) {
            ToggleExternalTrigger();
        }
        // ResetToDefaultSettings does not deal with background subtraction, so it is switched off
        // here first. OnDefaultSettings does the same.
        if (m_acquisition.m_subtractBackground != 0) {
            OnToggleBackground();
        }
        ResetToDefaultSettings();
        return;
    case SettingsFileRead::Status::Ok:
        applySettings(read.file);
        return;
    }
}

std::int32_t CMainFrame::ReadOptionFlags(const SettingsFile& file) {
    using Toggle = void (CMainFrame::*)();
    // The states are copied when the array is built. A handler that changes another listed option
    // during the loop is not noticed, and that option is still compared by its earlier value. The
    // entry with a null handler must sit at index SettingsFile::kTurbo, because the loop would
    // otherwise call through a null member pointer.
    const std::pair<int, Toggle> options[] = {
        {m_acquisition.m_smoothing, &CMainFrame::OnSmoothingFilter},
        {m_acquisition.m_despeckle, &CMainFrame::OnSpeckleFilter},
        {m_acquisition.m_irFilter, &CMainFrame::OnIRFilter},
        {m_acquisition.m_normalize, &CMainFrame::OnNormalize},
        {m_acquisition.m_bExternalTrigger, &CMainFrame::ToggleExternalTrigger},
        {m_acquisition.m_turbo, nullptr},
        {m_pageFlags.divergence, &CMainFrame::OnDivergence},
        {m_pageFlags.relative, &CMainFrame::OnRelative},
        {m_pageFlags.lensCalibration, &CMainFrame::OnLensCalibration},
        {m_pageFlags.fixedCrosshair, &CMainFrame::OnFixedCrosshair},
    };
    for (std::size_t i = 0; i < std::size(options); ++i) {
        // The handlers are toggles, so one runs only when the file and the present state disagree.
        // Stored 1 with current 0 runs the command once; stored 1 with current 1 runs nothing, as
        // a call would switch the option off.
        const bool stored = file.options[i] != 0;
        const bool current = options[i].first == 1;
        if (i == SettingsFile::kTurbo) {
            m_acquisition.m_turbo = stored ? 1 : 0;
            // Turbo has no command and is assigned directly, to the frame and to the current
            // camera. The lock is held for the camera access and ends with this branch, so no
            // toggle handler runs under it.
            const auto hold = LockCameraList();
            GetCurrentCamera()->m_turbo = stored;
        } else if (stored != current) {
            // Taken out first: GCC's bounds check of an array element called through a member
            // pointer in place checks `this` as the index.
            const Toggle toggle = options[i].second;
            (this->*toggle)();
        }
    }
    // The size is handed back instead of being applied, so that applySettings can set it after all
    // the pages are loaded.
    return file.bufferSize;
}

void CMainFrame::applySettings(const SettingsFile& f) {
    // The option commands run before the pages are looked up, because they can show or hide the
    // optional pages whose blocks are loaded below.
    const std::int32_t bufferSize = ReadOptionFlags(f);
    CTabMeasure* measure = measurePageOf(m_pView);
    CTabCamSetup* setup = setupPageOf(m_pView);
    CTabAcquisition* acquisition = acquisitionPage();
    // A page that exists takes its block at once; otherwise the block is kept, and settingsBytes
    // writes it back unchanged. For these fixed pages the kept copy is not updated when the page
    // exists.
    if (m_pTabXY != nullptr) {
        loadBlock(*m_pTabXY, &CTabXY::Serialize, f.crosshair);
    } else {
        m_files.m_standIns.crosshair = f.crosshair;
    }
    if (measure != nullptr) {
        loadBlock(*measure, &CTabMeasure::Serialize, f.measure);
    } else {
        m_files.m_standIns.measure = f.measure;
    }
    if (setup != nullptr) {
        loadBlock(*setup, &CTabCamSetup::Serialize, f.camSetup);
    } else {
        m_files.m_standIns.camSetup = f.camSetup;
    }
    if (acquisition != nullptr) {
        loadBlock(*acquisition, &CTabAcquisition::Serialize, f.acquisition);
    } else {
        m_files.m_standIns.acquisition = f.acquisition;
    }
    loadOptionBlock<CTabDivergence>(m_pView, CLumetraView::kDivergence, f.divergence,
                                    m_files.m_standIns.divergence);
    loadOptionBlock<CTabRelative>(m_pView, CLumetraView::kRelative, f.relative,
                                  m_files.m_standIns.relative);
    loadOptionBlock<CTabCLCalibration>(m_pView, CLumetraView::kCameraLens, f.lens,
                                       m_files.m_standIns.lens);
    loadOptionBlock<CTabFixedCrosshair>(m_pView, CLumetraView::kFixedCrosshair, f.fixedCrosshair,
                                        m_files.m_standIns.fixedCrosshair);

    // The field is optional in the file; when it is absent, high resolution is on.
    m_acquisition.m_2dHighResolution = f.highResolution.value_or(1) != 0 ? 1 : 0;
    // From version 3 on, the contact support and units fields are dereferenced without a test, so
    // parseSettingsFile must have filled them for every such version. The page is toggled before
    // its block is loaded, so that a page just shown receives the block.
    if (f.version >= 3) {
        if ((*f.contactSupportShown != 0) != (m_pageFlags.contactSupport == 1)) {
            OnContactSupport();
        }
        loadOptionBlock<CTabContactSupport>(m_pView, CLumetraView::kContactSupport,
                                            *f.contactSupport, m_files.m_standIns.contactSupport);
        if (measure != nullptr) {
            loadBlock(*measure, &CTabMeasure::SerializeUnits, *f.units);
        } else {
            m_files.m_standIns.units = *f.units;
        }
    } else {
        // Older files know nothing of contact support: the page is switched off and its block goes
        // back to the default. Their units are not touched, neither on the page nor in the kept
        // block.
        if (m_pageFlags.contactSupport != 0) {
            OnContactSupport();
        }
        m_files.m_standIns.contactSupport = lumetra::files::defaultContactSupportBlock();
        resetContactSupportPage();
    }
    if (m_pView != nullptr) {
        m_pView->m_bShowUsb2Warning = f.usbTwoWarning.value_or(1) != 0;
    }
    // This page has no switch among the options, so only its block is loaded. A file without one
    // gives the default block.
    loadOptionBlock<CTabM2Manual>(m_pView, CLumetraView::kM2Manual,
                                  f.m2Manual.value_or(lumetra::files::defaultM2ManualBlock()),
                                  m_files.m_standIns.m2Manual);
    SetBufferSizeText(bufferSize);
}

void CMainFrame::SetBufferSizeText(int size) {
    SetRibbonEditText(ID_EDIT_IMG_SIZE, QString::number(size));
    // The field and the buffer must agree: a new size goes through the field's own checks (a
    // refused one is corrected there, with its message) and becomes the capacity.
    if (size != m_acquisition.m_imageBuffer.GetCapacity() && m_wndRibbonBar != nullptr) {
        OnBufferSize();
    }
}

std::string CMainFrame::saveSettingsTo(const std::filesystem::path& path) {
    // Returns the error text, or an empty string on success.
    return lumetra::files::writeFileReplacing(path.string(), settingsBytes());
}

std::string CMainFrame::loadSettingsFrom(const std::filesystem::path& path) {
    // Turns every standard exception, from opening the file to loading a page, into its message.
    // An empty result means success, which includes an unsupported version that was replaced by
    // the defaults.
    try {
        Archive archive = Archive::openForLoading(path);
        Serialize(archive);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// --- Commands -----------------------------------------------------------------------------------

void CMainFrame::OnSaveSettings() {
    // The guard covers the dialog as well as the writing, and its destructor clears the flag when
    // the user cancels.
    const SettingsBusy busy(m_files.m_settingsFileBusy);
    lumetra::platform::FileDialogRequest request;
    request.save = true;
    request.defaultExtension = "nvx";
    request.initialName = "*.nvx";
    request.filter = "PC-Lumetra Settings Files (*.nvx)|*.nvx|All Files (*.*)|*.*|";
    request.promptOverwrite = true;
    // A save names a new file: it need not exist yet.
    const auto chosen = lumetra::platform::fileDialog(request);
    if (!chosen) {
        return;
    }
    if (const std::string error = saveSettingsTo(*chosen); !error.empty()) {
        lumetra::platform::messageBox(
            "The settings cannot be saved to " + chosen->string() + ": " + error + ".",
            lumetra::platform::BoxButtons::Ok, lumetra::platform::BoxIcon::Error);
    }
}

void CMainFrame::OnLoadSettings() {
    // Background subtraction ends before the dialog opens, so it is off afterwards even when the
    // user cancels.
    if (m_acquisition.m_subtractBackground != 0) {
        OnToggleBackground();
    }
    const SettingsBusy busy(m_files.m_settingsFileBusy);
    lumetra::platform::FileDialogRequest request;
    request.defaultExtension = "nvx";
    request.initialName = "*.nvx";
    request.filter = "PC-Norvexa Settings Files (*.nvx)|*.nvx|All Files (*.*)|*.*||";
    request.promptOverwrite = true;
    request.mustExist = true;
    const auto chosen = lumetra::platform::fileDialog(request);
    if (!chosen) {
        return;
    }
    if (const std::string error = loadSettingsFrom(*chosen); !error.empty()) {
        lumetra::platform::messageBox("The settings file " + chosen->string() +
                                          " cannot be read: " + error + ". No setting was changed.",
                                      lumetra::platform::BoxButtons::Ok,
                                      lumetra::platform::BoxIcon::Error);
    }
}

void CMainFrame::OnDefaultSettings() {
    if (m_acquisition.m_bExternalTrigger != 0) {
        ToggleExternalTrigger();
    }
    if (m_acquisition.m_subtractBackground != 0) {
        OnToggleBackground();
    }
    ResetToDefaultSettings();
}

// --- Last settings ------------------------------------------------------------------------------

std::optional<std::filesystem::path> CMainFrame::lastSettingsPath(bool forWriting) {
    // Reading without a valid current camera uses a common file name, while writing gives no path.
    // Settings are thus never saved here under a name that belongs to no camera.
    if (!realCameraCurrent()) {
        if (forWriting) {
            return std::nullopt;
        }
        return dataFolder() / "LastSettings.nvx";
    }
    std::string serial;
    {
        // The lock is held only while the serial number is copied out; the path is built from the
        // copy.
        const auto hold = LockCameraList();
        serial = GetCurrentCamera()->GetSerialNumber();
    }
    const std::string name = serial + ".nvx";
    // The search includes the extension, so it matches a serial number that ends in six zeros:
    // 12000000 is refused for writing, 00000012 is not. Reading skips this test.
    if (forWriting && name.find("000000.nvx") != std::string::npos) {
        return std::nullopt;
    }
    return dataFolder() / name;
}

void CMainFrame::saveLastSettingsFile() {
    const SettingsBusy busy(m_files.m_settingsFileBusy);
    const auto path = lastSettingsPath(true);
    if (!path) {
        return;
    }
    std::error_code error;
    // The error_code overload reports failure without throwing, and a folder that already exists
    // is no error. When the folder cannot be made, the save is given up without a message.
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) {
        return;
    }
    if (const std::string failed = saveSettingsTo(*path); !failed.empty()) {
        lumetra::platform::notice("The last settings cannot be saved to " + path->string() + ": " +
                                  failed);
    }
}

void CMainFrame::loadLastSettingsFile() {
    const SettingsBusy busy(m_files.m_settingsFileBusy);
    const auto path = lastSettingsPath(false);
    // A first connection, or a file that cannot be used whole: the factory defaults, silently.
    if (!path || !std::filesystem::exists(*path) || !loadSettingsFrom(*path).empty()) {
        ResetToDefaultSettings();
    }
}

// --- Defaults -----------------------------------------------------------------------------------

bool CMainFrame::ResetM2MeasureCombo() {
    // Acts only on a center mode other than 0, so an untouched page is not refreshed. The result
    // is true in either case.
    if (CTabMeasure* measure = measurePageOf(m_pView);
        measure != nullptr && measure->model().centerMode() != 0) {
        measure->SetCenterSelection(0);
        measure->refresh();
    }
    return true;
}

void CMainFrame::ResetToDefaultSettings() {
    // These commands act as toggles, so each runs only when its mode is on. The second also needs
    // a registered handler.
    if (lumetra::shell::frameHosts().m2Tools().m2ToolsOpen()) {
        OnCommand(ID_BUTTON_M2_TOOLS);
    }
    if ((m_acquisition.m_m2AccessoryMode != 0 || m_m2.showSaved() != 0) &&
        hasCommandHandler(ID_M2_MODE)) {
        OnCommand(ID_M2_MODE);
    }
    SetBufferSizeText(10);
    using Toggle = void (CMainFrame::*)();
    // All of these default to off, so any nonzero state runs its toggle once. As in
    // ReadOptionFlags, the states are copies taken before the first handler runs.
    const std::pair<int, Toggle> offOptions[] = {
        {m_acquisition.m_smoothing, &CMainFrame::OnSmoothingFilter},
        {m_acquisition.m_despeckle, &CMainFrame::OnSpeckleFilter},
        {m_acquisition.m_irFilter, &CMainFrame::OnIRFilter},
        {m_acquisition.m_normalize, &CMainFrame::OnNormalize},
        {m_acquisition.m_bExternalTrigger, &CMainFrame::ToggleExternalTrigger},
    };
    for (const auto& [state, toggle] : offOptions) {
        if (state != 0) {
            (this->*toggle)();
        }
    }
    m_acquisition.m_turbo = 1;
    {
        const auto hold = LockCameraList();
        GetCurrentCamera()->m_turbo = true;
    }
    m_acquisition.m_2dHighResolution = 1;
    // The number says whether the page differs from its default, not whether it is shown.
    // Divergence and relative default to shown, so a flag of 0 becomes 1 and runs the command; the
    // other three default to hidden, so their flag serves as it is.
    const std::pair<int, Toggle> pages[] = {
        {m_pageFlags.divergence == 1 ? 0 : 1, &CMainFrame::OnDivergence},
        {m_pageFlags.relative == 1 ? 0 : 1, &CMainFrame::OnRelative},
        {m_pageFlags.lensCalibration, &CMainFrame::OnLensCalibration},
        {m_pageFlags.fixedCrosshair, &CMainFrame::OnFixedCrosshair},
        {m_pageFlags.contactSupport, &CMainFrame::OnContactSupport},
    };
    for (const auto& [differs, toggle] : pages) {
        if (differs != 0) {
            (this->*toggle)();
        }
    }
    // Every crosshair switch off (those that are on run their commands).
    if (m_pTabXY != nullptr) {
        // Five zero bytes form a complete crosshair block with each switch off. The same block is
        // kept for a save made without the page.
        loadBlock(*m_pTabXY, &CTabXY::Serialize, std::vector<std::uint8_t>(5));
    }
    m_files.m_standIns.crosshair.assign(5, 0);
    if (CTabMeasure* measure = measurePageOf(m_pView)) {
        // Setting a selection and running its change handler are separate calls, so each pair is
        // needed for the choice to take effect as if the user had made it. The refresh comes last,
        // after the percentage has been put into the model.
        measure->SetDefinitionSelection(2);
        measure->OnDefinitionChange();
        measure->SetCenterSelection(0);
        measure->OnCenterChange();
        measure->SetOrientationSelection(1);
        measure->OnOrientationChange();
        measure->SetUnitsSelection(0);
        measure->OnUnitsChange();
        measure->model().setCustomPercentText("13.5");
        measure->refresh();
    }
    // Empty is the sign for factory values: without a page, settingsBytes then writes the default
    // measure and units blocks.
    m_files.m_standIns.measure.clear();
    m_files.m_standIns.units.clear();
    if (CTabCamSetup* setup = setupPageOf(m_pView)) {
        setup->ResetToDefaults();
    }
    m_files.m_standIns.camSetup.clear();
    if (CTabAcquisition* acquisition = acquisitionPage()) {
        acquisition->model().ResetToDefaults();
        acquisition->model().validateAll();
    }
    m_files.m_standIns.acquisition.clear();
    // These blocks are filled, not cleared, because optionBlock passes a kept block on as it is.
    m_files.m_standIns.divergence = lumetra::files::defaultDivergenceBlock();
    m_files.m_standIns.relative = lumetra::files::defaultRelativeBlock();
    m_files.m_standIns.lens = lumetra::files::defaultLensBlock();
    m_files.m_standIns.fixedCrosshair = lumetra::files::defaultFixedCrosshairBlock();
    m_files.m_standIns.contactSupport = lumetra::files::defaultContactSupportBlock();
    resetContactSupportPage();
    m_files.m_standIns.m2Manual = lumetra::files::defaultM2ManualBlock();
    if (auto* manual = optionPage<CTabM2Manual>(m_pView, CLumetraView::kM2Manual)) {
        manual->SetDefaultValues();
    }
    m_acquisition.m_2dHighResolution = 1;
    if (m_pView != nullptr) {
        m_pView->m_bShowUsb2Warning = true;
    }
}
