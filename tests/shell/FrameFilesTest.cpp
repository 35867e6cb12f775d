// Images to disk and back through the frame's own commands: the dialogs are answered by a script,
// every box is recorded.
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "display/CTab3D.h"
#include "files/ImageFile.h"
#include "platform/Archive.h"
#include "platform/FileDialog.h"
#include "platform/GuiMessageDispatcher.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "resources/CommandIds.h"
#include "resources/TabCamSetupIds.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/CProgressDialog.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"
#include "shell/ribbon/RibbonBar.h"
#include "support/FrameSurroundings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using lumetra::platform::BoxAnswer;
using lumetra::platform::ScriptedFileDialog;
using lumetra::platform::ScriptedResponder;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that offsets in the tests match the file byte for byte. A file that
// can't be opened gives an empty vector, not an error, so callers compare the size before they
// index.
std::vector<std::uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary here too: the exports are compared with their "\r\n" line ends, which text mode would
// change on some platforms. A missing file reads as an empty string.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pixels count up row by row from `first`, so one pixel value tells which image came through:
// image(3, 2) holds 1 to 6, image(32, 32, 7) starts 7, 8, 9. The exposure is fixed at 50 ms with
// automatic exposure off; the open test relies on that value when it looks at the camera.
CImageRecord image(int width, int height, int first = 1) {
    CImageRecord r;
    r.Resize(width, height);
    for (std::size_t i = 0; i < r.m_pixels.size(); ++i) {
        r.m_pixels[i] = first + static_cast<int>(i);
    }
    r.m_pixelSize = 5.5f;
    r.m_exposureMs = 50.0f;
    r.m_autoExposure = false;
    return r;
}

// Starts the application anew for each test in a temporary home and keeps a script for the boxes
// and one for the file dialogs. Tests drive `frame` through its commands and then look at the
// files, the acquisition state and the recorded boxes.
class FrameFiles : public ::testing::Test {
protected:
    // The order matters: the folders and HOME are set before the application starts, the
    // acquisition and the system sources are installed before InitInstance makes the frame, and
    // the commands come last because they need that frame.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        dir = home.filePath("files").toStdString();
        fs::create_directories(dir);
        surroundings.enter(home);
        qputenv("HOME", home.filePath("home").toUtf8());
        // The program's real pages, without a camera search.
        lumetra::assembly::installAcquisitionBeforeFrame();
        CLumetraView::setCameraSearchStarter({});
        // The hosts get the fixture's own object, so a test can change `system` later and the
        // running frame sees it, as the disk space test does with freeDisk.
        lumetra::shell::frameHosts().install(system);
        ASSERT_TRUE(theApp.InitInstance({}));
        frame = theApp.m_pMainFrame;
        lumetra::assembly::installCommandsOnFrame(*frame);
        ribbon = frame->ribbon();
    }
    // Leaves the surroundings first, so a box shown while they are taken down is still counted.
    // The streamed front() is evaluated only when the check fails, that is, when the list has an
    // entry.
    void TearDown() override {
        surroundings.leave();
        EXPECT_TRUE(responder.unexpected().empty())
            << "unexpected box: " << responder.unexpected().front();
        EXPECT_EQ(dialogs.unexpected(), 0);
    }
    // Puts the record in both places the commands work from: the shown image and the image buffer.
    // In a fresh frame it becomes entry 0 of the buffer, which the tests compare later.
    void setCurrent(const CImageRecord& record) {
        frame->acquisition().m_currentImage = record;
        frame->acquisition().m_imageBuffer.Add(record);
    }
    // Text as the ribbon shows it, formatting included. The id must belong to an element of the
    // ribbon, since the result of element() is used unchecked.
    std::string edit(int id) { return ribbon->element(id)->text().toStdString(); }
    // Gives null if the page at kCamSetup is of another class; the tests use the result without a
    // check.
    CTabCamSetup* setup() {
        return qobject_cast<CTabCamSetup*>(frame->GetActiveView()->page(CLumetraView::kCamSetup));
    }

    // Declared first and so destroyed last: the folder on disk outlives the other members.
    QTemporaryDir home;
    fs::path dir;
    ScriptedResponder responder;
    ScriptedFileDialog dialogs;
    lumetra::test::FrameSurroundings surroundings;
    lumetra::test::NullSystemSources system;
    // Borrowed from theApp in SetUp and not deleted here; null until InitInstance has succeeded.
    CMainFrame* frame = nullptr;
    RibbonBar* ribbon = nullptr;
};

} // namespace

TEST_F(FrameFiles, SaveAsStampsTheCameraSerialAndTheOptions) {
    CImageRecord r = image(3, 2);
    // The record has a serial of its own, unlike the one given to the frame below, so the two
    // sources differ when the image is saved.
    r.m_serialNumber = "000000";
    setCurrent(r);
    frame->files().m_strCameraSerial = "123456";
    frame->acquisition().m_irFilter = 1;
    // Two extensions, one format: both names must give the same 533 bytes, the last 24 of them the
    // 3 x 2 pixels at 4 bytes each.
    for (const char* name : {"a.lmt", "b.dat"}) {
        dialogs.choose(dir / name);
        frame->OnCommand(ID_RIBBON_SAVE_CURRENT);
        const auto bytes = readBytes(dir / name);
        ASSERT_EQ(bytes.size(), 533u) << name;
        EXPECT_EQ(bytes[0], 1) << name; // the count, also for a name that is not .lmt
        // Six option bytes, of which only the third is set, just as m_irFilter is the one option
        // this test switched on.
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 467, bytes.begin() + 473),
                  (std::vector<std::uint8_t>{0, 0, 1, 0, 0, 0}));
        // The start of a Unicode string in the MFC archive format: the mark FF FE FF, then the
        // length, here 6 for a six-digit serial.
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 473, bytes.begin() + 477),
                  (std::vector<std::uint8_t>{0xFF, 0xFE, 0xFF, 0x06}));
    }
    dialogs.choose(dir / "c.bin");
    frame->OnCommand(ID_RIBBON_SAVE_CURRENT);
    // A .bin file is the bare pixels without count or header: 3 x 2 pixels of 4 bytes make 24.
    EXPECT_EQ(fs::file_size(dir / "c.bin"), 24u);
    const auto requests = dialogs.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_TRUE(requests[0].save && requests[0].promptOverwrite);
    EXPECT_EQ(requests[0].defaultExtension, "LMT");

    // Cancel writes nothing.
    dialogs.cancel();
    frame->OnCommand(ID_RIBBON_SAVE_CURRENT);
    // Still the three files saved above: a.lmt, b.dat and c.bin.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);
}

TEST_F(FrameFiles, SaveAllNumbersTheTextFilesAndKeepsEachExposure) {
    // Room for all 150 images, so that none pushes out an earlier one and entry i stays image i.
    frame->acquisition().m_imageBuffer.SetCapacity(150);
    for (int i = 0; i < 150; ++i) {
        CImageRecord r = image(2, 1, i);
        // Exposures run from 1 to 150 ms, equal to the number in the text file's name, so a mix-up
        // between images shows in the text.
        r.m_exposureMs = static_cast<float>(i + 1);
        r.m_autoExposure = false;
        frame->acquisition().m_imageBuffer.Add(r);
    }
    dialogs.choose(dir / "run.txt");
    frame->OnCommand(ID_RIBBON_SAVE_ALL);
    // The first two and the last are enough to show the numbering: it starts at 1 and has no
    // leading zeros, so entry 149 goes to run_150.txt.
    for (int i : {0, 1, 149}) {
        const fs::path file = dir / ("run_" + std::to_string(i + 1) + ".txt");
        ASSERT_TRUE(fs::exists(file)) << file;
        // The " ms" after the number closes the match: a search for 1 doesn't hit "15 ms" or "150
        // ms". "Manual" comes from m_autoExposure being false.
        EXPECT_NE(readText(file).find("Manual Exposure Time to " + std::to_string(i + 1) + " ms"),
                  std::string::npos)
            << file;
    }
    EXPECT_FALSE(fs::exists(dir / "run_151.txt"));
    EXPECT_TRUE(frame->isEnabled()); // the progress window gave the main window back

    // As one image file: every image, each with its own exposure.
    dialogs.choose(dir / "all.lmt");
    frame->OnCommand(ID_RIBBON_SAVE_ALL);
    const auto back = lumetra::files::readImageFile(dir / "all.lmt");
    ASSERT_TRUE(back.ok) << back.error;
    // The buffer that was read is as large as the number of images in the file. This is an ASSERT
    // because GetAt(149) follows.
    ASSERT_EQ(back.buffer.GetCapacity(), 150);
    EXPECT_EQ(back.buffer.GetAt(149).m_exposureMs, 150.0f);
}

TEST_F(FrameFiles, OpenRestoresTheImagesTheirSerialAndTheBufferSize) {
    CImageBuffer three(3);
    for (int i = 0; i < 3; ++i) {
        CImageRecord r = image(64, 48, 100 * i);
        r.m_serialNumber = "654321";
        r.m_optSmoothing = true; // these pixels went through the filter already
        r.m_rotation = 180;
        three.Add(r);
    }
    lumetra::files::writeImageBuffer(dir / "beam.lmt", three);
    CCameraDevice* camera = GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    // Both values are set apart from those in the file, so a match afterwards can only come from
    // the open. The camera counts in seconds and the record in milliseconds: 50 ms must arrive as
    // 0.05.
    camera->m_exposure = 0.01f;
    camera->m_rotation = 0;
    dialogs.choose(dir / "beam.lmt");
    frame->OnCommand(ID_RIBBON_OPEN_FILE);
    // The camera takes the image's set-up back.
    EXPECT_FLOAT_EQ(camera->m_exposure.load(), 0.05f);
    EXPECT_EQ(camera->m_rotation, 180);
    // The buffer shrinks to the number of images in the file, and the size field in the ribbon
    // follows.
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 3);
    EXPECT_EQ(edit(ID_EDIT_IMG_SIZE), "3");
    EXPECT_EQ(frame->windowTitle().toStdString(), "PC-Lumetra - 654321 : beam.lmt");
    EXPECT_TRUE(frame->files().m_imagesFromFile);
    // Comes from the record's m_optSmoothing. The switch shows how the pixels were made, which is
    // why opening must not filter them again.
    EXPECT_EQ(frame->acquisition().m_smoothing.load(), 1);
    // Not filtered a second time.
    EXPECT_EQ(frame->acquisition().m_currentImage.m_pixels, three.GetAt(0).m_pixels);
    // The 3D view skips the mouse move that follows the opened image (its redraw may already
    // have taken the flag).
    const CPlot3D& plot = frame->tab3D()->plot();
    EXPECT_TRUE(plot.openedFile() || plot.skipsNextMove());
    EXPECT_TRUE(frame->isEnabled());
    EXPECT_TRUE(responder.texts().empty());

    // A quoted path opens as an unquoted one.
    frame->OpenImageFile(QString::fromStdString("\"" + (dir / "beam.lmt").string() + "\""));
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 3);
}

TEST_F(FrameFiles, OpenRefusesABadFileAndChangesNothing) {
    setCurrent(image(4, 4));
    // A successful open switches subtraction off, so leaving it on lets the test see whether a
    // refused open stopped before touching it.
    frame->acquisition().m_subtractBackground = 1;
    // A copy of the pixels, since the comparison is made after the attempt to open.
    const auto before = frame->acquisition().m_imageBuffer.GetAt(0).m_pixels;
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // open reads it.
    std::ofstream(dir / "bad.lmt") << "nonsense";
    responder.expect("cannot be opened", BoxAnswer::Ok);
    frame->OpenImageFile(QString::fromStdString((dir / "bad.lmt").string()));
    ASSERT_EQ(responder.texts().size(), 1u);
    EXPECT_NE(responder.texts()[0].find((dir / "bad.lmt").string()), std::string::npos);
    // Ten is the capacity the frame started with; the refused file must not resize the buffer.
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 10);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetAt(0).m_pixels, before);
    EXPECT_EQ(frame->acquisition().m_subtractBackground.load(), 1);
    EXPECT_EQ(frame->windowTitle().toStdString(), "PC-Lumetra");
}

// "Open" on a file of eight full-sensor images: the progress window is up, with its Cancel, while
// the file is read and the windows keep serving their events; Cancel leaves everything as it was.
TEST_F(FrameFiles, OpenShowsItsProgressWhileTheFileIsReadAndCancelChangesNothing) {
    // Eight images of 2048 x 2048 pixels at 4 bytes are 128 MiB, so that reading them lasts long
    // enough for a 5 ms timer to fire in between.
    CImageBuffer many(8);
    for (int i = 0; i < 8; ++i) {
        CImageRecord r = image(2048, 2048, i);
        r.m_serialNumber = "654321";
        many.Add(r);
    }
    lumetra::files::writeImageBuffer(dir / "many.lmt", many);
    // The images are on disk now; an empty buffer takes their place so the test doesn't hold them
    // while the frame reads its own.
    many = CImageBuffer();
    setCurrent(image(4, 4));
    const auto before = frame->acquisition().m_imageBuffer.GetAt(0).m_pixels;

    // What the user sees while the file is read; the first look with Cancel offered presses it.
    struct Look {
        QString title;
        bool mainEnabled = true;
        int bufferCapacity = 0;
    };
    // One entry for each sight of the progress window up to and including the one that presses
    // Cancel; front() is thus the state early in the read.
    std::vector<Look> looks;
    bool pressed = false;
    QTimer watcher;
    watcher.setInterval(5);
    // Runs only when events are served during the read: if the open blocked the event loop, no
    // look would be recorded and the test would fail below. The captured locals outlive the
    // timer's use, as the watcher is stopped in this same function.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // The frame hands out no pointer to the progress window used here, so it is searched for
        // among the top-level windows.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* progress = qobject_cast<CProgressDialog*>(window);
            if (progress == nullptr || !progress->isVisible() || pressed) {
                continue;
            }
            // Recorded before the click, so the entry describes the frame while the read was still
            // going on.
            looks.push_back({progress->windowTitle(), frame->isEnabled(),
                             frame->acquisition().m_imageBuffer.GetCapacity()});
            auto* cancel = progress->itemAs<QPushButton>(IDCANCEL);
            // A window seen before its Cancel is offered is recorded but not pressed; the next
            // tick tries again.
            if (cancel != nullptr && cancel->isVisible()) {
                cancel->click();
                pressed = true;
            }
        }
    });
    // Must run before the command, because trigger() comes back only when the open has ended.
    watcher.start();
    dialogs.choose(dir / "many.lmt");
    frame->refreshRibbon();
    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_OPEN_FILE));
    // Stopped here so that the second open, which has to finish, isn't watched as well.
    watcher.stop();

    // An ASSERT, because front() on an empty vector is undefined.
    ASSERT_FALSE(looks.empty()) << "no progress window while the file was read";
    EXPECT_EQ(looks.front().title, "Opening images");
    EXPECT_FALSE(looks.front().mainEnabled);
    // While the file is read the frame keeps its old ten slots; the new images replace them only
    // after the read is complete, and that is what lets Cancel leave everything alone.
    EXPECT_EQ(looks.front().bufferCapacity, 10);
    EXPECT_TRUE(pressed) << "the progress window offered no Cancel while the file was read";
    // Cancelled: the buffer, the images, the caption and the window are as they were.
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 10);
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetAt(0).m_pixels, before);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_width, 4);
    EXPECT_EQ(frame->windowTitle().toStdString(), "PC-Lumetra");
    EXPECT_FALSE(frame->files().m_imagesFromFile);
    EXPECT_TRUE(frame->isEnabled());
    EXPECT_TRUE(responder.texts().empty());

    // Not cancelled, the same file opens whole.
    dialogs.choose(dir / "many.lmt");
    frame->refreshRibbon();
    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_OPEN_FILE));
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 8);
    EXPECT_EQ(frame->windowTitle().toStdString(), "PC-Lumetra - 654321 : many.lmt");
    EXPECT_TRUE(frame->isEnabled());
}

// Two million records of 0 x 0 pixels in 202 MB: no image at all, refused at the first with the
// reason, before a buffer for two million is made.
TEST_F(FrameFiles, AFileOfRecordsWithoutPixelsIsRefused) {
    setCurrent(image(4, 4));
    const fs::path path = dir / "empty.lmt";
    {
        std::ofstream out(path, std::ios::binary);
        // The count fits the file's length: 4 + 101 x 2,000,000 = 202,000,004 bytes. A comparison
        // of length and count would therefore let the file pass, and only the size of the first
        // image gives the reason to refuse it. The inner scope closes the stream before the file
        // is stretched with zeros.
        const std::int32_t count = 2'000'000;
        out.write(reinterpret_cast<const char*>(&count), sizeof count);
    }
    // Each unversioned record of a 0 x 0 image is 101 zero bytes.
    fs::resize_file(path, 4 + 101ull * 2'000'000);
    responder.expect("cannot be opened", BoxAnswer::Ok);
    dialogs.choose(path);
    frame->refreshRibbon();
    ASSERT_TRUE(ribbon->trigger(ID_RIBBON_OPEN_FILE));
    ASSERT_EQ(responder.texts().size(), 1u);
    // The whole text is compared: it names the file, the image counted from 1, and the reason.
    EXPECT_EQ(responder.texts()[0],
              "The file " + path.string() +
                  " cannot be opened: image 1 of the file is 0 x 0 pixels: a record without "
                  "pixels is no image");
    EXPECT_EQ(frame->acquisition().m_imageBuffer.GetCapacity(), 10);
    EXPECT_EQ(frame->windowTitle().toStdString(), "PC-Lumetra");
    EXPECT_TRUE(frame->isEnabled());
}

TEST_F(FrameFiles, OpenSwitchesSubtractionOffWhateverTheBufferAndNotesOlderFiles) {
    // A 3-image buffer is below the background's minimum, yet the open switches it off.
    CImageBuffer three(3);
    for (int i = 0; i < 3; ++i) {
        three.Add(image(8, 8));
    }
    lumetra::files::writeImageBuffer(dir / "three.lmt", three);
    // The first open brings the frame's own buffer down to three slots. Subtraction is then set
    // directly, as the command would refuse so small a buffer, and the second open must clear it.
    frame->OpenImageFile(QString::fromStdString((dir / "three.lmt").string()));
    frame->acquisition().m_subtractBackground = 1;
    frame->OpenImageFile(QString::fromStdString((dir / "three.lmt").string()));
    EXPECT_EQ(frame->acquisition().m_subtractBackground.load(), 0);
    EXPECT_TRUE(responder.texts().empty());

    // The same file with its record in the format before this one.
    lumetra::files::writeSingleImage(dir / "one.lmt", image(8, 8));
    auto bytes = readBytes(dir / "one.lmt");
    // Byte 4 is the first after the 4-byte count and holds the record's format; 12 is the one
    // before the current.
    bytes[4] = 12;
    // The last 256 bytes are the 8 x 8 pixels at 4 bytes. The 16 bytes in front of them are absent
    // from format 12, so they are cut out and the pixels move up.
    bytes.erase(bytes.end() - 256 - 16, bytes.end() - 256);
    std::ofstream(dir / "v12.lmt", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    responder.expect("older version", BoxAnswer::Ok);
    frame->OpenImageFile(QString::fromStdString((dir / "v12.lmt").string()));
    ASSERT_EQ(responder.texts().size(), 1u);
    EXPECT_EQ(responder.texts()[0],
              "Note that your saved file was created with an older version of this program. To "
              "ensure precise measurements re-save this LMT file right after opening.");
}

TEST_F(FrameFiles, ExportsGoToTheDocumentsFolder) {
    setCurrent(image(3, 2));
    const fs::path documents = CMainFrame::userDataFolder();
    lumetra::platform::sendMessage(frame, UM_EXPORT_PIXEL_MATRIX);
    // The value is followed by a semicolon even at the end of a row, and the rows end in "\r\n":
    // pixels 1 to 6 give two rows of three.
    EXPECT_EQ(readText(documents / "lumetra.txt"), "1;2;3;\r\n4;5;6;\r\n");
    frame->acquisition().m_currentImage.m_rotation = 90;
    lumetra::platform::sendMessage(frame, UM_EXPORT_PIXEL_MATRIX);
    // With the image turned by 90 degrees the file is still created anew but stays empty; the
    // matrix of the first export is gone.
    EXPECT_EQ(fs::file_size(documents / "lumetra.txt"), 0u);

    lumetra::platform::sendMessage(frame, UM_SAVE_IMAGE_TXT);
    std::vector<fs::path> texts;
    for (const auto& e : fs::recursive_directory_iterator(documents)) {
        // rfind with position 0 tests the start of the name. The underscore keeps out lumetra.txt,
        // which the matrix export left in the same folder.
        if (e.path().filename().string().rfind("lumetra_", 0) == 0) {
            texts.push_back(e.path());
        }
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].extension(), ".txt");
    EXPECT_EQ(readText(texts[0]).rfind("PC-Lumetra Text file\r\n", 0), 0u);

    // Two quick saves within a second keep both files.
    lumetra::platform::sendMessage(frame, UM_SAVE_IMAGE_LMT);
    // A copy, because the next save overwrites what lastSaved() describes.
    const fs::path first = frame->m2Session().lastSaved().imagePath;
    lumetra::platform::sendMessage(frame, UM_SAVE_IMAGE_LMT);
    EXPECT_NE(frame->m2Session().lastSaved().imagePath, first);
    EXPECT_TRUE(fs::exists(first));
}

TEST_F(FrameFiles, DiskSpaceChecksTellTheRealFolder) {
    constexpr std::uint64_t MiB = 1ull << 20;
    // Refers to the value inside the optional that the frame's hosts read, so assigning to `free`
    // changes the disk space for the checks that follow.
    std::uint64_t& free = system.freeDisk.emplace(100 * MiB);
    EXPECT_FALSE(frame->CheckDiskSpace());
    EXPECT_EQ(frame->files().m_enoughDiskSpace, 0);
    responder.expect("hard drive", BoxAnswer::Ok);
    frame->WarnDiskSpace();
    ASSERT_EQ(responder.texts().size(), 1u);
    EXPECT_EQ(responder.texts()[0].rfind("Your computer hard drive has less than 255 MB", 0), 0u);

    free = 300 * MiB;
    // Between the two limits: 300 MB is enough for the flag yet still fails the check, so the
    // warning is a different one that tells the space and the folder.
    EXPECT_FALSE(frame->CheckDiskSpace());
    EXPECT_EQ(frame->files().m_enoughDiskSpace, 1);
    frame->WarnDiskSpace();
    ASSERT_EQ(responder.texts().size(), 2u);
    EXPECT_NE(responder.texts()[1].find("Available space\t      : 300 MB"), std::string::npos);
    EXPECT_NE(responder.texts()[1].find("Note : Norvexa folder is at " +
                                        CMainFrame::userDataFolder().string()),
              std::string::npos);

    free = 2048 * MiB;
    EXPECT_TRUE(frame->CheckDiskSpace());
    // With 2048 MB the check passes and no further box appears; the count stays at two.
    frame->WarnDiskSpace();
    EXPECT_EQ(responder.texts().size(), 2u);
}

TEST_F(FrameFiles, M2BufferImagesGoToOneRunFolderAndComeBack) {
    setCurrent(image(16, 16));
    frame->files().m_strCameraSerial = "123456";
    fs::path first;
    fs::path second;
    frame->acquisition().m_currentImage.m_diameterX = 123.5f;
    // Fills `first` with the path it wrote; the number is the entry under which LoadM2BufferImage
    // finds the image again.
    frame->SaveM2BufferImage(first, 1);
    // Replaces the whole record, so the diameter of 123.5 goes with the first image. The pixels
    // now start at 1000, which tells the two images apart on loading.
    frame->acquisition().m_currentImage = image(16, 16, 1000);
    frame->SaveM2BufferImage(second, 2);
    EXPECT_EQ(first.parent_path(), second.parent_path());
    EXPECT_EQ(first.parent_path().parent_path(), CMainFrame::m2TempFolder());
    EXPECT_EQ(first.filename().string().rfind("1_lumetra_", 0), 0u);
    EXPECT_EQ(frame->m2Session().lastSaved().imagePath, second);
    const auto saved = lumetra::files::readImageFile(first);
    ASSERT_TRUE(saved.ok);
    // image() sets no serial, so this one was put in from the frame's m_strCameraSerial on saving.
    EXPECT_EQ(saved.buffer.GetAt(0).m_serialNumber, "123456");
    // The last save was the second image, whose record has no diameter; the 123.5 of the first
    // must not linger.
    EXPECT_EQ(frame->m2Session().lastSaved().diameterX, 0.0);

    frame->LoadM2BufferImage(1);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_pixels[0], 1);
    EXPECT_EQ(edit(ID_EDIT_IMG_INDEX_M2), "1");
    // No entry 7: the image loaded last again.
    frame->LoadM2BufferImage(7);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_pixels[0], 1);
    frame->LoadM2BufferImage(2);
    EXPECT_EQ(frame->acquisition().m_currentImage.m_pixels[0], 1000);

    CMainFrame::DeleteFolderTree(CMainFrame::m2TempFolder());
    // is_empty throws on a missing path, so the folder itself has to exist here with its contents
    // gone.
    EXPECT_TRUE(fs::is_empty(CMainFrame::m2TempFolder()));
    EXPECT_EQ(CMainFrame::GetFolderSize(CMainFrame::m2TempFolder()), 0u);
}

// The background commands' edge cases, one row each: the state before, the command and its answer
// to "Please block your laser", then the boxes shown and the state after.
TEST_F(FrameFiles, BackgroundCommands) {
    struct Case {
        const char* name;
        // Ten slots are the least that pass, which is why the rows use 10, 9 and 3.
        int capacity;
        bool capturing;
        bool subtracting;
        int command;
        BoxAnswer blockLaser;
        std::vector<std::string> boxes; // fragments, in order
        bool subtractingAfter;
        // 10 once the laser question is confirmed, the frames still to be taken; 0 where nothing
        // was started.
        int countdownAfter;
    };
    const std::string startFirst = "Please press Start Capture to enable the subtract background";
    const std::string minimum = "needs at least a 10 frames image buffer size";
    // The rows also fix the order of the checks. ID_RIBBON_SUBTRACT_BG looks at the buffer size
    // before it switches off, so with three slots subtraction stays on, while ID_RIBBON_TOGGLE_BG
    // switches off at any size. In the confirmed rows subtraction is still off, because the
    // countdown has only begun.
    const Case cases[] = {
        {"stopped and off",
         10,
         false,
         false,
         ID_RIBBON_SUBTRACT_BG,
         BoxAnswer::Ok,
         {startFirst},
         false,
         0},
        {"nine slots", 9, true, false, ID_RIBBON_SUBTRACT_BG, BoxAnswer::Ok, {minimum}, false, 0},
        {"nine slots, capture",
         9,
         true,
         false,
         ID_RIBBON_CAPTURE_BG,
         BoxAnswer::Ok,
         {minimum},
         false,
         0},
        {"on while stopped", 10, false, true, ID_RIBBON_SUBTRACT_BG, BoxAnswer::Ok, {}, false, 0},
        {"on with three slots",
         3,
         false,
         true,
         ID_RIBBON_SUBTRACT_BG,
         BoxAnswer::Ok,
         {minimum},
         true,
         0},
        {"toggle with three slots",
         3,
         false,
         true,
         ID_RIBBON_TOGGLE_BG,
         BoxAnswer::Ok,
         {},
         false,
         0},
        {"confirmed",
         10,
         true,
         false,
         ID_RIBBON_SUBTRACT_BG,
         BoxAnswer::Ok,
         {"Please block your laser"},
         false,
         10},
        {"declined",
         10,
         true,
         false,
         ID_RIBBON_SUBTRACT_BG,
         BoxAnswer::Cancel,
         {"Please block your laser"},
         false,
         0},
        {"capture confirmed",
         10,
         true,
         false,
         ID_RIBBON_CAPTURE_BG,
         BoxAnswer::Ok,
         {"Please block your laser"},
         false,
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One responder for each row, so texts() starts empty and holds that row's boxes alone.
        // Only the laser question has a scripted answer; the other boxes are checked by their
        // text.
        ScriptedResponder boxes;
        boxes.expect("Please block your laser", c.blockLaser);
        // The whole state is set for every row, so no row depends on what the previous one left.
        frame->acquisition().m_imageBuffer.SetCapacity(c.capacity);
        frame->acquisition().m_bCapturing = c.capturing ? 1 : 0;
        frame->acquisition().m_subtractBackground = c.subtracting ? 1 : 0;
        frame->acquisition().m_backgroundCountdown = 0;
        frame->files().m_backgroundDeclined = 0;
        frame->OnCommand(c.command);
        const auto shown = boxes.texts();
        // An ASSERT, since the loop indexes both lists with the same i.
        ASSERT_EQ(shown.size(), c.boxes.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_NE(shown[i].find(c.boxes[i]), std::string::npos) << shown[i];
        }
        EXPECT_EQ(frame->acquisition().m_subtractBackground.load() != 0, c.subtractingAfter);
        EXPECT_EQ(frame->acquisition().m_backgroundCountdown.load(), c.countdownAfter);
        EXPECT_EQ(frame->files().m_backgroundDeclined, c.blockLaser == BoxAnswer::Cancel ? 1 : 0);
        // The countdown and the capture flag, set by hand, are cleared before subtraction is
        // switched off, so the next row starts from rest.
        frame->acquisition().m_backgroundCountdown = 0;
        frame->acquisition().m_bCapturing = 0;
        frame->SwitchBackgroundOff();
    }
}

TEST_F(FrameFiles, BackgroundCaptureHoldsTheVideoTriggerAtZeroUntilItEnds) {
    frame->acquisition().m_bCapturing = 1;
    frame->acquisition().m_videoTrigger = true;
    // Sets the text and then sends the command, as when a user enters a value; the frame answers
    // by showing it with two decimals and a percent sign.
    ribbon->element(ID_RIBBON_VT)->setText("12.5");
    frame->OnCommand(ID_RIBBON_VT);
    ASSERT_EQ(edit(ID_RIBBON_VT), "12.50 %");

    // Declined: the limit is back, as it was shown.
    responder.expect("Please block your laser", BoxAnswer::Cancel);
    frame->OnCommand(ID_RIBBON_SUBTRACT_BG);
    EXPECT_EQ(edit(ID_RIBBON_VT), "12.50 %");
    EXPECT_FLOAT_EQ(frame->acquisition().m_videoTriggerLevel.load(), 12.5f);

    // Confirmed: the dark frames must reach the buffer, so the limit stays 0 meanwhile.
    ScriptedResponder confirm;
    confirm.expect("Please block your laser", BoxAnswer::Ok);
    frame->OnCommand(ID_RIBBON_SUBTRACT_BG);
    EXPECT_EQ(frame->acquisition().m_backgroundCountdown.load(), 10);
    EXPECT_EQ(edit(ID_RIBBON_VT), "0.00 %");
    EXPECT_EQ(frame->acquisition().m_videoTriggerLevel.load(), 0.0f);
    // The setup page already shows subtraction as on during the countdown, although the background
    // isn't there yet, and kAuto is disabled for that time.
    EXPECT_TRUE(setup()->backgroundSubtraction());
    EXPECT_FALSE(setup()->model().isEnabled(lumetra::res::camsetup::kAuto));
    EXPECT_TRUE(frame->waitDialog()->isVisible());

    // The capture ends before the background is taken: the capture of it ends too.
    frame->AbandonBackgroundCapture();
    EXPECT_EQ(frame->acquisition().m_backgroundCountdown.load(), 0);
    EXPECT_FALSE(frame->waitDialog()->isVisible());
    EXPECT_FALSE(setup()->backgroundSubtraction());
    EXPECT_EQ(edit(ID_RIBBON_VT), "12.50 %");
    EXPECT_FLOAT_EQ(frame->acquisition().m_videoTriggerLevel.load(), 12.5f);
    // No capture really runs; the flag was set by hand and is taken back before the frame is torn
    // down.
    frame->acquisition().m_bCapturing = 0;
}

TEST_F(FrameFiles, BackgroundFilesAndTheirSizes) {
    setCurrent(image(32, 32));
    // A background of another size is refused; subtraction stays as it was.
    lumetra::files::writeSingleImage(dir / "small.lmt", image(16, 16));
    dialogs.choose(dir / "small.lmt");
    responder.expect("Please load a valid background", BoxAnswer::Ok);
    frame->OnCommand(ID_RIBBON_LOAD_BG);
    EXPECT_EQ(responder.texts().size(), 1u);
    // Neither flag may change: the refused file must not count as a background, nor switch
    // subtraction on.
    EXPECT_EQ(frame->acquisition().m_subtractBackground.load(), 0);
    EXPECT_EQ(frame->acquisition().m_haveBackground.load(), 0);

    // One of the right size is taken and switched on.
    lumetra::files::writeSingleImage(dir / "dark.lmt", image(32, 32, 7));
    dialogs.choose(dir / "dark.lmt");
    frame->OnCommand(ID_RIBBON_LOAD_BG);
    EXPECT_EQ(frame->acquisition().m_subtractBackground.load(), 1);
    EXPECT_EQ(frame->acquisition().m_haveBackground.load(), 1);
    // The dark image starts at 7 and the current one at 1, so this value shows which of them was
    // stored.
    EXPECT_EQ(frame->acquisition().m_backgroundImage.m_pixels[0], 7);
    EXPECT_TRUE(setup()->backgroundSubtraction());

    // Saved as text: the background, not the current image.
    dialogs.choose(dir / "dark.txt");
    frame->OnCommand(ID_RIBBON_SAVE_BG);
    // A blank line ends the heading, and the pixels follow. 7;8;9 is the background; the current
    // image would give 1;2;3.
    EXPECT_NE(readText(dir / "dark.txt").find("\r\n\r\n7;8;9;"), std::string::npos);

    // Toggle off, then on again after the image size changed: refused.
    frame->OnCommand(ID_RIBBON_TOGGLE_BG);
    EXPECT_EQ(frame->acquisition().m_subtractBackground.load(), 0);
    frame->acquisition().m_currentImage = image(16, 16);
    responder.expect("Please make a subtract background again", BoxAnswer::Ok);
    frame->OnCommand(ID_RIBBON_TOGGLE_BG);
    EXPECT_EQ(frame->acquisition().m_subtractBackground.load(), 0);
    // Back to the old size: the background was kept through the refusal and fits again, so the
    // toggle works without loading it anew.
    frame->acquisition().m_currentImage = image(32, 32);
    frame->OnCommand(ID_RIBBON_TOGGLE_BG);
    EXPECT_EQ(frame->acquisition().m_subtractBackground.load(), 1);

    // A file with no image loads nothing.
    std::ofstream(dir / "none.lmt", std::ios::binary).write("\0\0\0\0", 4);
    // The file is nothing but a count of zero in four bytes.
    dialogs.choose(dir / "none.lmt");
    responder.expect("cannot be opened", BoxAnswer::Ok);
    frame->OnCommand(ID_RIBBON_LOAD_BG);
    // The background loaded before is still in place.
    EXPECT_EQ(frame->acquisition().m_backgroundImage.m_pixels[0], 7);
}
