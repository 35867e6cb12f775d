// Images to disk and back: the quick save, "Save as", "Save All Images in Buffer", "Open" with the
// settings the images were taken with, the text and matrix exports and the M2 buffer images.
#include "analysis/CTabMeasure.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "display/CTab2D.h"
#include "display/CTab3D.h"
#include "files/DiskSpace.h"
#include "files/FolderTools.h"
#include "files/ImageFile.h"
#include "files/LocalTimeText.h"
#include "files/PixelMatrix.h"
#include "files/QuickImageSave.h"
#include "platform/Archive.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "platform/SystemMemory.h"
#include "resources/CommandIds.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/CProgressDialog.h"
#include "shell/FrameHosts.h"
#include "shell/FramePages.h"
#include "shell/UserMessages.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <limits>
#include <optional>
#include <thread>

using lumetra::platform::BoxButtons;
using lumetra::platform::BoxIcon;
using lumetra::platform::messageBox;
using lumetra::shell::measurePageOf;
using lumetra::shell::setupPageOf;
namespace files = lumetra::files;
namespace fs = std::filesystem;

namespace {

// Each entry is a label, a bar and its pattern, and a double bar ends the list. The choice matters
// beyond the dialog, since the save commands pick the format from the resulting path through
// imageFileKind.
constexpr const char* kSaveFilter =
    "Lumetra File (*.lmt)|*.lmt|Text File (*.txt)|*.txt|Binary File (*.bin)|*.bin||";
constexpr const char* kOpenFilter = "Lumetra File (*.lmt)|*.lmt|All Files|*.*||";
constexpr const char* kOlderVersion =
    "Note that your saved file was created with an older version of this program. To ensure "
    "precise measurements re-save this LMT file right after opening.";

// The progress window of a file operation: the main window is disabled while it lives.
class FileProgress {
public:
    // The dialog gets a pointer to m_continue, so this object has to outlive it and must not be
    // moved. Cancel starts hidden, because saving has no way to stop halfway; readServingEvents
    // shows it for the time of a read.
    FileProgress(QWidget* frame, const QString& caption, const QString& text) : m_frame(frame) {
        m_frame->setEnabled(false);
        m_dialog = new CProgressDialog(&m_continue, frame);
        m_dialog->setWindowTitle(caption);
        m_dialog->setText(text);
        m_dialog->hideCancel();
        m_dialog->show();
    }
    // Runs on every way out, early returns included, so the frame cannot stay disabled. The dialog
    // goes first, while the m_continue it points to still exists. The frame is enabled whatever
    // its state was before, so two of these must not overlap.
    ~FileProgress() {
        delete m_dialog;
        m_frame->setEnabled(true);
    }
    void set(int percent) { m_dialog->SetProgress(percent); }
    // For a caller whose event loop keeps the window alive.
    void setPosition(int percent) { m_dialog->setPosition(percent); }
    void offerCancel(bool on) { m_dialog->itemAs<QPushButton>(IDCANCEL)->setVisible(on); }
    // Nothing in this class clears m_continue; the dialog does so through the pointer it was
    // given.
    bool cancelled() const { return !m_continue; }

private:
    QWidget* m_frame;
    CProgressDialog* m_dialog = nullptr;
    bool m_continue = true;
};

// Reads the file on a worker while this (GUI) thread keeps serving its events: the windows stay
// alive, the progress window shows how far the read got and its Cancel gives the read up. The
// file is read whole before anything else changes; a cancelled read changes nothing.
files::ImageFileContent readServingEvents(const std::string& path, FileProgress& progress) {
    // The worker writes to these locals by reference, so this function must not return before the
    // join below.
    files::ImageFileReadWatch watch;
    files::ImageFileContent content;
    std::atomic<bool> done{false};
    progress.offerCancel(true);
    std::thread reader([&] {
        content = files::readImageFile(path, &watch);
        // Set after content is complete. The GUI thread looks only at this atomic while the worker
        // runs, and touches content itself once the thread is joined.
        done = true;
    });
    QEventLoop loop;
    QTimer tick;
    // Every 20 ms the tick passes a Cancel on to the worker, moves the bar and looks for the end
    // of the read.
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        // A Cancel does not leave the loop by itself. The loop runs on until the worker sets done,
        // so the windows stay alive and the join has next to nothing to wait for.
        if (progress.cancelled()) {
            watch.cancel = true;
        }
        // The read fills the first half of the bar: a watch at 80 percent shows as 40.
        // OpenImageFile sets 50 and 100 for the rest.
        progress.setPosition(watch.percent / 2);
        if (done) {
            loop.quit();
        }
    });
    tick.start();
    loop.exec();
    reader.join();
    if (progress.cancelled()) {
        // A Cancel pressed as the last record came in gives the read up all the same.
        content = files::ImageFileContent();
        content.cancelled = true;
    } else {
        progress.offerCancel(false);
    }
    return content;
}

void cannotWrite(const fs::path& path, const std::string& reason) {
    messageBox("The file " + path.string() + " could not be written: " + reason, BoxButtons::Ok,
               BoxIcon::Error);
}

} // namespace

// The switches as they stand now, turned from integer flags into booleans. They need not match
// what was on when a given image was taken, which is why stampForSave treats the two filters
// separately.
files::OptionStates CMainFrame::optionStates() const {
    return {.smoothing = m_acquisition.m_smoothing != 0,
            .despeckle = m_acquisition.m_despeckle != 0,
            .irFilter = m_acquisition.m_irFilter != 0,
            .normalize = m_acquisition.m_normalize != 0,
            .externalTrigger = m_acquisition.m_bExternalTrigger != 0,
            .backgroundSubtraction = m_acquisition.m_subtractBackground != 0};
}

// Changes the record it is given. The single saves pass a copy, while "Save All Images in Buffer"
// passes the buffer's own records, which keep the stamp afterwards. With options false only the
// serial is set.
void CMainFrame::stampForSave(CImageRecord& record, bool options) const {
    if (options) {
        // The filter bytes keep naming the filters the pixels went through, so that an opened
        // image is never filtered twice.
        const bool smoothed = record.m_optSmoothing;
        // Both filter flags are read before stampOptions, which writes the present switches over
        // them.
        const bool despeckled = record.m_optDespeckle;
        files::stampOptions(record, optionStates());
        // A flag can be added here but not removed: an image that was smoothed, saved while
        // smoothing is off, gives false || true and stays marked as smoothed.
        record.m_optSmoothing = record.m_optSmoothing || smoothed;
        record.m_optDespeckle = record.m_optDespeckle || despeckled;
    }
    // A captured record carries its camera's serial; one without a serial takes the shown source's.
    const std::string own = record.m_serialNumber.empty() ? m_files.m_strSourceSerial.toStdString()
                                                          : record.m_serialNumber;
    record.m_serialNumber = files::serialForSave(own, m_files.m_strCameraSerial.toStdString());
}

// Returns false when the user cancels, and chosen then keeps its old value.
bool CMainFrame::saveDialog(fs::path& chosen) {
    lumetra::platform::FileDialogRequest request;
    request.save = true;
    request.defaultExtension = "LMT";
    request.initialName = "*.lmt";
    request.filter = kSaveFilter;
    request.promptOverwrite = true;
    const auto answer = lumetra::platform::fileDialog(request);
    if (!answer) {
        return false;
    }
    chosen = *answer;
    return true;
}

// Takes the same path as a UM_SAVE_IMAGE_LMT message, so the command and the message cannot drift
// apart.
void CMainFrame::OnSaveQuick() {
    handleMessage(UM_SAVE_IMAGE_LMT, 0, 0);
}

void CMainFrame::OnSaveCurrentData() {
    fs::path path;
    if (!saveDialog(path)) {
        return;
    }
    CImageRecord image;
    {
        // The lock is held for the copy alone. Stamping and the disk write work on the copy, so a
        // slow disk does not hold up the users of the current image, and that image keeps its own
        // flags and serial.
        const auto lock = m_acquisition.lockCurrentImage();
        image = m_acquisition.m_currentImage;
    }
    // A text file gets the serial but no option stamp; the other kinds get both.
    stampForSave(image, files::imageFileKind(path) != files::ImageFileKind::Text);
    if (const std::string error = files::saveRecordAs(path, image); !error.empty()) {
        cannotWrite(path, error);
    }
}

void CMainFrame::OnSaveAllData() {
    fs::path path;
    if (!saveDialog(path)) {
        return;
    }
    // Created after the dialog has answered, so a cancelled save never disables the frame or shows
    // a progress window.
    FileProgress progress(this, QStringLiteral("Saving images"),
                          QStringLiteral("Saving images to hard drive."));
    const int n = m_acquisition.m_imageBuffer.GetCount();
    const auto kind = files::imageFileKind(path);
    // An LMT file takes the whole buffer in one file. The other kinds hold one image each and go
    // through the numbered loop below.
    if (kind == files::ImageFileKind::Lmt) {
        progress.set(0);
        for (int i = 0; i < n; ++i) {
            // Each record keeps its own exposure time: the images of a buffer need not share one.
            stampForSave(m_acquisition.m_imageBuffer.GetAt(i), true);
        }
        progress.set(50);
        // writeImageBuffer reports failure by throwing, saveRecordAs by returning a text that is
        // empty on success. Both end in the same message box.
        try {
            files::writeImageBuffer(path, m_acquisition.m_imageBuffer);
        } catch (const std::exception& e) {
            cannotWrite(path, e.what());
        }
        progress.set(100);
        return;
    }
    for (int i = 0; i < n; ++i) {
        // Each image gets its own name, made from the chosen path and its index, which starts at
        // 0.
        const fs::path numbered = files::numberedPath(path, i);
        // With 8 images the third one (i = 2) shows 2 * 100 / 8 = 25 percent. An empty buffer
        // never enters the loop, so n is not zero in the division.
        progress.set(i * 100 / n);
        CImageRecord& image = m_acquisition.m_imageBuffer.GetAt(i);
        std::string error;
        if (kind == files::ImageFileKind::Text) {
            stampForSave(image, false);
            error = files::saveRecordAs(numbered, image);
        } else {
            error = files::saveRecordAs(numbered, image);
        }
        // The first failure ends the run, so a full disk brings one message and not one for each
        // image. Files written before it stay.
        if (!error.empty()) {
            cannotWrite(numbered, error);
            return;
        }
    }
}

void CMainFrame::OnOpenData() {
    lumetra::platform::FileDialogRequest request;
    request.defaultExtension = "LMT";
    request.initialName = "*.lmt";
    request.filter = kOpenFilter;
    request.mustExist = true;
    // Declared outside the block so that the answer outlives the progress window. That window must
    // be gone before OpenImageFile creates its own, or its destructor would enable the frame in
    // the middle of the read.
    std::optional<fs::path> answer;
    {
        // The progress window is up before the dialog answers; a cancelled dialog closes it.
        FileProgress progress(this, QStringLiteral("Opening images"),
                              QStringLiteral("Opening images from hard drive."));
        answer = lumetra::platform::fileDialog(request);
    }
    if (answer) {
        OpenImageFile(QString::fromStdString(answer->string()));
    }
}

// Opens a file by path, with or without quotes around it. The steps are ordered so that everything
// that can stop the opening is checked before the first change to the images, the settings or the
// window title.
void CMainFrame::OpenImageFile(const QString& path) {
    const std::string unquoted = files::withoutQuotes(path.toStdString());
    const QString fileName = QFileInfo(QString::fromStdString(unquoted)).fileName();
    FileProgress progress(this, QStringLiteral("Opening images"),
                          QStringLiteral("Opening images from hard drive."));
    progress.set(0);
    // Read whole before anything changes: a file that cannot be trusted, or a read given up,
    // leaves all as it was. The commands wait while it is read.
    const int busy = m_files.m_bBusy;
    // Needed because readServingEvents runs an event loop, in which other commands could otherwise
    // arrive and start.
    m_files.m_bBusy = 1;
    files::ImageFileContent content = readServingEvents(unquoted, progress);
    // Put back to the value found, not to 0, so a caller that was already busy stays busy. It
    // happens before the checks below, so none of their returns can leave the flag set.
    m_files.m_bBusy = busy;
    // Tested before ok, so that giving up the read brings no error box.
    if (content.cancelled) {
        return;
    }
    if (!content.ok) {
        messageBox("The file " + unquoted + " cannot be opened: " + content.error, BoxButtons::Ok,
                   BoxIcon::Error);
        return;
    }
    if (m_acquisition.m_bCapturing != 0) {
        // A capture started over the pipe while the file was read: its frames go on.
        return;
    }
    // Off as "Toggle" switches it: the file's images are not this background's, whatever the
    // buffer size.
    if (m_acquisition.m_subtractBackground != 0) {
        SwitchBackgroundOff();
    }
    progress.set(50);
    showOpenedImages(fileName, content);
    progress.set(100);
}

// Takes the buffer out of content, which is spent afterwards. The content must hold at least one
// record, as the record at m_index and record 0 are both read. The only result is true.
bool CMainFrame::showOpenedImages(const QString& fileName, files::ImageFileContent& content) {
    m_acquisition.stopAnimation();
    if (m_pTab2D != nullptr) {
        m_pTab2D->ClearImage();
    }
    if (m_pTab3D != nullptr) {
        m_pTab3D->ClearImage();
    }
    // Read before the buffer is moved from; the note about older files needs it at the very end.
    const bool allCurrent = content.buffer.m_allCurrentFormat;
    // The old images are let go before the new ones take their place, and the freed memory is
    // handed back right after.
    FramePipeline::ReleaseImageBuffer(m_acquisition);
    m_acquisition.m_imageBuffer = std::move(content.buffer);
    lumetra::platform::returnFreedMemory();
    {
        const auto lock = m_acquisition.lockCurrentImage();
        // The camera and measurement settings below come from the record at the buffer's m_index,
        // which need not be the first. The first image becomes the current one further down.
        m_acquisition.m_currentImage =
            m_acquisition.m_imageBuffer.GetAt(m_acquisition.m_imageBuffer.m_index);
    }
    const CImageRecord& record = m_acquisition.m_currentImage;
    // A file without a serial names no camera, as "000000" does.
    m_files.m_strSourceSerial = record.m_serialNumber.empty()
                                    ? QStringLiteral("000000")
                                    : QString::fromStdString(record.m_serialNumber);
    setWindowTitle(QStringLiteral("PC-Lumetra - %1 : %2").arg(m_files.m_strSourceSerial, fileName));

    CTabMeasure* measure = measurePageOf(m_pView);
    if (measure != nullptr) {
        measure->SetDefinitionSelection(record.m_definition);
        measure->SetCenterSelection(record.m_centerMode);
        measure->SetOrientationSelection(record.m_orientationMode);
        measure->SetUnitsSelection(record.m_unitsIndex);
        measure->SetCustomPercent(record.m_customPercent);
    }
    if (CTabCamSetup* setup = setupPageOf(m_pView)) {
        auto& model = setup->model();
        model.m_gain = record.m_gain;
        setup->SetAutoExposure(record.m_autoExposure);
        setup->SetExposureTime(record.m_exposureMs, record.m_autoExposure);
        setup->SetRotation(record.m_rotation);
        setup->SetAveraging(record.m_averaging);
        setup->SetAdcBits(record.m_bits);
        // Bit 0 of m_flip is the horizontal flip and bit 1 the vertical one: a value of 2 gives
        // horizontal 0 and vertical 1, and 3 gives both. The camera below takes the value
        // undivided.
        model.m_flipHorizontal = (record.m_flip & 1) != 0 ? 1 : 0;
        model.m_flipVertical = (record.m_flip & 2) != 0 ? 1 : 0;
        {
            const auto hold = LockCameraList();
            GetCurrentCamera()->m_flip = record.m_flip;
        }
        setup->SetPixelMultiplicationFactor(record.m_pmf);
        setup->SetPixelAddressing(record.m_binningMode);
        setup->SetActiveArea(record.m_activeAreaPreset, record.m_width, record.m_height);
        // The click is made only to switch centring on. An image saved without centring leaves the
        // model's setting as it is.
        if (record.m_activeAreaCentered != 0 && model.m_center == 0) {
            model.OnBnClickedCenter();
        }
        setup->refresh();
    }
    if (measure != nullptr) {
        // The algorithm has to fit the pixel size and dimensions of the opened image before that
        // image is shown and measured.
        measure->ResizeAlgorithm(record.m_pixelSize, record.m_width, record.m_height);
    }
    m_acquisition.m_bufferOffset = 0;
    {
        const auto lock = m_acquisition.lockCurrentImage();
        // The variable record refers to m_currentImage, so from here on it would read the first
        // image and no longer the one at m_index.
        m_acquisition.m_currentImage = m_acquisition.m_imageBuffer.GetAt(0);
    }
    // The field shows how many images the buffer can hold, not how many the file brought.
    SetRibbonEditText(ID_EDIT_IMG_SIZE, QString::number(m_acquisition.m_imageBuffer.GetCapacity()));

    // The options come back as they were; the saved pixels already went through the filters
    // their bytes name, so turning a filter on does not filter them again.
    const CImageRecord& first = m_acquisition.m_imageBuffer.GetAt(0);
    // These commands switch an option over, so each is called only where the present state differs
    // from the file's. With the IR filter at 1 and the file's flag false, true != false holds and
    // the call turns it off; equal states are left alone.
    if ((m_acquisition.m_irFilter != 0) != first.m_optIrFilter) {
        OnIRFilter();
    }
    if ((m_acquisition.m_bExternalTrigger != 0) != first.m_optExternalTrigger) {
        ToggleExternalTrigger();
    }
    if ((m_acquisition.m_normalize != 0) != first.m_optNormalize) {
        OnNormalize();
    }
    if ((m_acquisition.m_smoothing != 0) != first.m_optSmoothing) {
        OnSmoothingFilter();
    }
    if ((m_acquisition.m_despeckle != 0) != first.m_optDespeckle) {
        OnSpeckleFilter();
    }
    // Only noted as a property of the file's images. Background subtraction itself is not switched
    // on here, and OpenImageFile has switched it off before.
    m_files.m_fileBackgroundSubtracted = first.m_optBackgroundSubtracted;
    m_files.m_imagesFromFile = true;
    showStoredImage(0);
    // The views take the opened image even while hidden; the 3D view's first mouse move after
    // drawing it does not turn the surface.
    if (m_pTab2D != nullptr) {
        m_pTab2D->plot().setOneShotUpdate();
        m_pTab2D->UpdateToolbarImages(0);
    }
    if (m_pTab3D != nullptr) {
        m_pTab3D->plot().setOpenedFile();
        m_pTab3D->UpdateToolbarImages(0);
    }
    refreshGraphToolbars();
    if (measure != nullptr) {
        // The selections were only set at the top. Their change handlers run here, once the image
        // is in place and shown.
        measure->OnDefinitionChange();
        measure->OnCenterChange();
        measure->OnOrientationChange();
    }
    RefreshCurrentRecord();
    // Comes last because the box waits for the user: by then the images and settings are complete.
    if (!allCurrent) {
        messageBox(kOlderVersion);
    }
    return true;
}

// One reading of the clock serves both folder and file name, so a save at midnight cannot land in
// one day's folder with the next day's name. The image is copied under the lock and written after
// it.
std::intptr_t CMainFrame::OnSaveImageText() {
    const std::tm now = files::localNow();
    const fs::path folder = files::QuickImageSave::datedFolder(userDataFolder(), now);
    std::error_code ec;
    fs::create_directories(folder, ec);
    CImageRecord image;
    {
        const auto lock = m_acquisition.lockCurrentImage();
        image = m_acquisition.m_currentImage;
    }
    image.ExportText(folder / files::QuickImageSave::fileName(now, ".txt"));
    return 0;
}

// The file name is fixed and carries no time, so every export goes to the same file in the user
// data folder.
std::intptr_t CMainFrame::OnExportPixelMatrix() {
    const fs::path folder = userDataFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    CImageRecord image;
    {
        const auto lock = m_acquisition.lockCurrentImage();
        image = m_acquisition.m_currentImage;
    }
    files::exportPixelMatrix(folder / "lumetra.txt", image);
    return 0;
}

// --- M2 buffer images ------------------------------------------------------------------------

void CMainFrame::DeleteFolderTree(const fs::path& folder) {
    files::DeleteFolderTree(folder);
}

std::uint64_t CMainFrame::GetFolderSize(const fs::path& folder) {
    return files::GetFolderSize(folder);
}

void CMainFrame::ClearM2RunTime() {
    m_m2.names().clearRunTime();
}

// The path is purely an output and is filled in before the write, so it names the intended file
// even when the write fails.
void CMainFrame::SaveM2BufferImage(fs::path& path, int beam) {
    const fs::path root = m2TempFolder();
    const std::tm now = files::localNow();
    std::error_code ec;
    // This form of create_directories does not throw, and a folder that is already there is not an
    // error. A folder that could not be made shows up when the image is written.
    fs::create_directories(root, ec);
    const fs::path folder = m_m2.names().runFolder(root, now);
    fs::create_directories(folder, ec);
    path = folder / files::M2BufferImageNames::imageName(beam, now);
    CImageRecord image;
    {
        const auto lock = m_acquisition.lockCurrentImage();
        image = m_acquisition.m_currentImage;
    }
    stampForSave(image, true);
    // Replaces the serial stampForSave has just chosen: an M2 image carries the connected camera's
    // serial whatever the record said.
    image.m_serialNumber = m_files.m_strCameraSerial.toStdString();
    {
        const auto hold = LockCameraList();
        // The camera's present exposure replaces the record's. It is held in seconds and saved in
        // milliseconds, so 0.02 becomes 20.
        image.m_exposureMs = GetCurrentCamera()->m_exposure.load() * 1000.0f;
    }
    try {
        files::writeSingleImage(path, image);
    } catch (const std::exception& e) {
        cannotWrite(path, e.what());
        // Leaves before lastSaved and the image list change, so both refer only to files that were
        // written.
        return;
    }
    m_m2.lastSaved().imagePath = path;
    m_m2.lastSaved().diameterX = image.m_diameterX;
    m_m2.lastSaved().diameterY = image.m_diameterY;
    m_m2.lastSaved().ellipticity = image.m_ellipticity;
    m_m2.lastSaved().orientation = image.m_orientation;
    // The beam number is the key by which LoadM2BufferImage finds this file again.
    m_m2.imageList().Add({.id = beam, .key = 0.0, .sorted = false, .path = path.string()});
}

// Shows a saved M2 image as if it were the current one. The file is read directly on this thread,
// without the progress window or Cancel of OpenImageFile.
void CMainFrame::LoadM2BufferImage(int beam) {
    if (m_m2.imageList().empty()) {
        return;
    }
    // A beam without an entry shows the image loaded last again.
    m_m2.imageList().Select(beam);
    if (m_m2.imageList().hasCurrent()) {
        m_m2.currentImageFile() = m_m2.imageList().currentPath();
    }
    files::ImageFileContent content = files::readImageFile(m_m2.currentImageFile());
    if (!content.ok) {
        messageBox("The file " + m_m2.currentImageFile().string() +
                       " cannot be opened: " + content.error,
                   BoxButtons::Ok, BoxIcon::Error);
        // The image on show and the M2 buffer stay as they were when the file cannot be read.
        return;
    }
    m_m2.imageBuffer() = std::move(content.buffer);
    {
        const auto lock = m_acquisition.lockCurrentImage();
        // The current image is a copy, so the filters below work on it while the M2 buffer keeps
        // the record as it was read. The filters applied are those switched on now.
        m_acquisition.m_currentImage = m_m2.imageBuffer().GetAt(m_m2.imageBuffer().m_index);
        FramePipeline::ApplyFilters(m_acquisition.m_currentImage, m_acquisition.m_smoothing != 0,
                                    m_acquisition.m_despeckle != 0);
    }
    if (CTabMeasure* measure = measurePageOf(m_pView)) {
        // The algorithm is sized first, since the message after it hands over a frame with these
        // dimensions. That message carries the address of m_currentImage, not a copy.
        measure->ResizeAlgorithm(m_acquisition.m_currentImage.m_pixelSize,
                                 m_acquisition.m_currentImage.m_width,
                                 m_acquisition.m_currentImage.m_height);
        lumetra::platform::sendMessage(
            measure, UM_MEASURE_FRAME, 0,
            reinterpret_cast<std::intptr_t>(&m_acquisition.m_currentImage));
    }
    if (m_pTab2D != nullptr) {
        m_pTab2D->ShowImage(m_acquisition.m_currentImage);
    }
    if (m_pTab3D != nullptr) {
        m_pTab3D->SetImage(m_acquisition.m_currentImage, m_acquisition.m_3dPageActive == 0, false);
    }
    if (CTabMeasure* measure = measurePageOf(m_pView)) {
        measure->OnDefinitionChange();
        measure->OnCenterChange();
        measure->OnOrientationChange();
    }
    RefreshCurrentRecord();
    SetRibbonEditText(ID_EDIT_IMG_INDEX_M2, QString::number(beam));
    m_m2.imageIndex() = beam;
    // Read after the measurement and the change handlers have run, so that lastSaved describes the
    // image now on show.
    m_m2.lastSaved().diameterX = m_acquisition.m_currentImage.m_diameterX;
    m_m2.lastSaved().diameterY = m_acquisition.m_currentImage.m_diameterY;
    m_m2.lastSaved().ellipticity = m_acquisition.m_currentImage.m_ellipticity;
    m_m2.lastSaved().orientation = m_acquisition.m_currentImage.m_orientation;
}

// --- Disk space --------------------------------------------------------------------------------

namespace {

// With 40 GB free on one volume and 12 GB on the other the answer is 12 GB. A folder whose volume
// gives no answer is passed over; if neither does, the largest possible number comes back, so an
// unknown amount counts as plenty.
std::uint64_t freeDiskBytes() {
    const auto& system = lumetra::shell::frameHosts().system();
    // Images go to the documents folder and the M2 folder: the tighter volume decides.
    std::uint64_t least = std::numeric_limits<std::uint64_t>::max();
    for (const fs::path& folder : {CMainFrame::userDataFolder(), CMainFrame::m2TempFolder()}) {
        if (const auto bytes = system.freeDiskBytes(folder)) {
            least = std::min(least, *bytes);
        }
    }
    return least;
}

// Carries the verdict from CheckDiskSpace to WarnDiskSpace, so the check has to run before the
// warning can say anything about it.
files::DiskSpaceCheck g_lastDiskCheck;

} // namespace

// The two results differ: m_enoughDiskSpace follows the check's enough field, while the caller
// gets ok().
bool CMainFrame::CheckDiskSpace() {
    g_lastDiskCheck = files::checkDiskSpace(freeDiskBytes());
    m_files.m_enoughDiskSpace = g_lastDiskCheck.enough ? 1 : 0;
    return g_lastDiskCheck.ok();
}

void CMainFrame::WarnDiskSpace() {
    const fs::path folder = userDataFolder();
    // The verdict is the one of the last check, but the free bytes and the folder's size are read
    // afresh. An empty text means there is nothing to warn about.
    const std::string text = files::diskSpaceWarning(g_lastDiskCheck, freeDiskBytes(),
                                                     GetFolderSize(folder), folder.string());
    if (!text.empty()) {
        messageBox(text, BoxButtons::Ok, BoxIcon::Warning);
    }
}
