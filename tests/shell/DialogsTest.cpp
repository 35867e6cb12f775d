/*
 * Google Test cases that build real Qt dialogs and widgets, operate them as a user would, and
 * check the resulting answers, palettes, rectangles and pixels. The shared fixture supplies two
 * collaborators: a scripted responder for message boxes and a host object through which a test
 * sets the program state the dialogs read. Tests of modal answers go through runModal(), while the
 * others create the dialog modelessly or paint a widget into an image. State in the fixture has to
 * be set before the dialog reads it, and scripted boxes are announced before the call that raises
 * them.
 */
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "shell/AppWindows.h"
#include "shell/CAboutCamera.h"
#include "shell/CCaptionDialog.h"
#include "shell/CColoredDialog.h"
#include "shell/CCustomMemDC.h"
#include "shell/CProgressDialog.h"
#include "shell/CRoiValueDlg.h"
#include "shell/CWarningDialog.h"
#include "shell/CXGroupBox.h"
#include "shell/DisconnectDlg.h"
#include "shell/UserMessages.h"
#include "support/NullFrameHosts.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

using lumetra::platform::ScriptedResponder;

namespace {

class Dialogs : public ::testing::Test {
protected:
    // Fails a test in which a box appeared that the test had not announced. The streamed text is
    // evaluated only when the check fails, so front() is never called on an empty list.
    void TearDown() override {
        EXPECT_TRUE(responder.unexpected().empty())
            << "unexpected box: " << responder.unexpected().front();
    }
    ScriptedResponder responder;
    // The program's state as the dialogs read it: no frame (no subtraction to tell) and no camera
    // until the test says otherwise.
    struct Program : lumetra::test::NullDialogsHost {
        // Null means no frame and gives false. Otherwise the pointed-to flag is inverted:
        // subtracting false gives red results, subtracting true does not.
        bool resultsInRed() const override { return subtracting != nullptr && !*subtracting; }
        std::optional<AboutCameraInfo> aboutCameraInfo() const override { return camera; }
        // Borrowed from a test's local variable and read afresh at each call, so flipping that
        // local changes the answer without assigning the pointer again.
        const bool* subtracting = nullptr;
        std::optional<AboutCameraInfo> camera;
    } program;
    // Declared after program because it is built from it: members are destroyed in reverse order,
    // so the installed host goes while program still exists.
    lumetra::test::InstalledHost<lumetra::shell::DialogsHost> installed{program};
};

// Runs `action` on the dialog once its modal loop runs, then returns DoModal's result.
int runModal(CColoredDialog& dialog, std::function<void()> action) {
    // Queued before DoModal() because that call blocks until the dialog ends. A zero timer fires
    // only when an event loop runs, here the modal one. The action must end the dialog, or
    // DoModal() does not return.
    QTimer::singleShot(0, &dialog, std::move(action));
    return dialog.DoModal();
}

} // namespace

TEST_F(Dialogs, WarningDialogModesAndAnswers) {
    struct Case {
        int mode;
        int pressId; // 0: Escape
        int expected;
        bool okShown, cancelShown, continueShown;
    };
    // Modes 0 and 3 offer OK alone and answer 1. Mode 5 offers Cancel and Continue, answering 2
    // and 4, and Escape there gives the same 2 as Cancel.
    const Case cases[] = {
        {0, IDOK, 1, true, false, false},    {5, CWarningDialog::kContinueId, 4, false, true, true},
        {5, IDCANCEL, 2, false, true, true}, {5, 0, 2, false, true, true},
        {3, IDOK, 1, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " press " << c.pressId);
        CWarningDialog dialog;
        dialog.m_mode = c.mode;
        dialog.m_message = QStringLiteral("Download error!");
        // Filled inside the modal loop and compared afterwards, because a child of a hidden dialog
        // reports isVisible() as false whatever its own setting.
        bool shown[3] = {};
        QString text;
        const int result = runModal(dialog, [&] {
            shown[0] = dialog.item(IDOK)->isVisible();
            shown[1] = dialog.item(IDCANCEL)->isVisible();
            shown[2] = dialog.item(CWarningDialog::kContinueId)->isVisible();
            text = dialog.itemAs<QLabel>(CWarningDialog::kTextId)->text();
            if (c.pressId == 0) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else {
                dialog.itemAs<QPushButton>(c.pressId)->click();
            }
        });
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(shown[0], c.okShown);
        EXPECT_EQ(shown[1], c.cancelShown);
        EXPECT_EQ(shown[2], c.continueShown);
        EXPECT_EQ(text, "Download error!");
        EXPECT_EQ(dialog.windowTitle(), "Warning");
    }
}

TEST_F(Dialogs, ProgressSteps) {
    bool go = true;
    CProgressDialog dialog(&go);
    dialog.Create();
    // Positions are clamped to 0..100, so 150 shows 100 and -5 shows 0. The bar may also move
    // backwards, as the step from 100 down to 0 requires.
    const std::pair<int, int> steps[] = {{0, 0}, {40, 40}, {150, 100}, {-5, 0}, {100, 100}};
    for (auto [step, shown] : steps) {
        dialog.SetProgress(step);
        EXPECT_EQ(dialog.position(), shown) << step;
    }
    EXPECT_EQ(dialog.itemAs<QProgressBar>(CProgressDialog::kBarId)->maximum(), 100);
}

// The dialog re-enables the main window exactly once, either at Cancel or, if nobody cancelled, at
// destruction. The caller's flag is cleared only by Cancel.
TEST_F(Dialogs, ProgressCancelClearsTheFlagAndEnablesTheMainWindowOnce) {
    QMainWindow main;
    lumetra::shell::setMainWindow(&main);
    main.setEnabled(false);
    bool go = true;
    {
        CProgressDialog dialog(&go);
        dialog.Create();
        dialog.itemAs<QPushButton>(IDCANCEL)->click();
        EXPECT_FALSE(go);
        EXPECT_TRUE(main.isEnabled());
        EXPECT_FALSE(dialog.isVisible());
        // After Cancel the window is gone: stepping only pumps, the destructor leaves the main
        // window as the caller set it.
        dialog.SetProgress(50);
        // Disabled again after Cancel has already enabled it, so that a second enabling by the
        // destructor would show up in the check after this scope.
        main.setEnabled(false);
    }
    EXPECT_FALSE(main.isEnabled());
    {
        // The other path: no Cancel, and progress reaches 100. Leaving the scope destroys the
        // dialog, which must enable the window and leave the flag true.
        go = true;
        CProgressDialog dialog(&go);
        dialog.Create();
        dialog.SetProgress(100);
    }
    EXPECT_TRUE(go);
    EXPECT_TRUE(main.isEnabled());
    // The registered window is a local of this test, so the global pointer is reset before it goes
    // out of scope.
    lumetra::shell::setMainWindow(nullptr);
}

TEST_F(Dialogs, ColouredDialogFindsControlsAndColoursThem) {
    CColoredDialog dialog(106);
    auto* label = dialog.addItem(1001, new QLabel("Peak", &dialog));
    auto* editable = dialog.addItem(1067, new QLineEdit(&dialog));
    auto* readOnly = dialog.addItem(1032, new QLineEdit(&dialog));
    readOnly->setReadOnly(true);
    auto* disabled = dialog.addItem(1200, new QLineEdit(&dialog));
    disabled->setEnabled(false);
    auto* layout = new QVBoxLayout(&dialog);
    for (QWidget* w : std::initializer_list<QWidget*>{label, editable, readOnly, disabled}) {
        layout->addWidget(w);
    }
    EXPECT_EQ(dialog.item(1001), label);
    EXPECT_EQ(dialog.itemAs<QLineEdit>(1067), editable);
    // An id that no control carries gives null, not an error.
    EXPECT_EQ(dialog.item(999), nullptr);

    // False makes resultsInRed() answer true, hence the red text expected in the read-only field
    // below.
    bool subtracting = false;
    program.subtracting = &subtracting;
    dialog.Create();
    EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(222, 226, 232));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    // Only a field the user can type in keeps the application's base colour; read-only and
    // disabled fields take on the dialog's background.
    EXPECT_EQ(editable->palette().color(QPalette::Base),
              QApplication::palette().color(QPalette::Base));
    EXPECT_EQ(readOnly->palette().color(QPalette::Base), QColor(222, 226, 232));
    EXPECT_EQ(disabled->palette().color(QPalette::Base), QColor(222, 226, 232));
    EXPECT_EQ(readOnly->palette().color(QPalette::Text), QColor(255, 0, 0));

    // The dialog is not told of the change by itself: the host's answer flips with this local, and
    // refreshAllColours() makes the open dialog read it again.
    subtracting = true;
    CColoredDialog::refreshAllColours();
    EXPECT_EQ(readOnly->palette().color(QPalette::Text), QColor(0, 0, 0));
    // A label drawn on the dialog shows the dialog's colour behind its text, not a white box.
    const QImage shot = dialog.grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(label->geometry().right() - 1, label->geometry().top() + 1)),
              QColor(222, 226, 232));
}

// A control once found is remembered; one deleted, given another id or moved to another
// dialog is not returned for its old id again.
TEST_F(Dialogs, ColouredDialogFindsAControlThatReplacedOneFoundBefore) {
    CColoredDialog dialog(106);
    CColoredDialog other(106);
    auto* first = dialog.addItem(1001, new QLineEdit(&dialog));
    ASSERT_EQ(dialog.item(1001), first);
    // The lookup above has already remembered this control, so the next one with id 1001 proves
    // that the deleted pointer is not handed out again.
    delete first;
    auto* second = dialog.addItem(1001, new QLineEdit(&dialog));
    EXPECT_EQ(dialog.item(1001), second);

    CColoredDialog::setItemId(second, 1002);
    EXPECT_EQ(dialog.item(1001), nullptr);
    EXPECT_EQ(dialog.item(1002), second);

    // The other dialog finds the control although addItem() was never called on it: being its
    // child and carrying the id is enough.
    second->setParent(&other);
    EXPECT_EQ(dialog.item(1002), nullptr);
    EXPECT_EQ(other.item(1002), second);
}

TEST_F(Dialogs, RegionEditorBoundsFollowTheSensor) {
    struct Case {
        bool fourMp;
        const char* top;
        const char* bottom;
        bool accepted;
        const char* message;
    };
    // Top runs from 0 to the last row and bottom from 1 to one more: 0..1087 and 1..1088, or
    // 0..2047 and 1..2048 with fourMp set. For example, 1088/1088 without fourMp has a valid
    // bottom, but the top exceeds 1087, so the message quotes the top's range. Fractions and text
    // are refused with the same message as numbers out of range.
    const Case cases[] = {
        {false, "0", "1089", false, "Enter an integer between 1 and 1088."},
        {true, "0", "1089", true, nullptr},
        {false, "1087", "1088", true, nullptr},
        {false, "1088", "1088", false, "Enter an integer between 0 and 1087."},
        {true, "2047", "2048", true, nullptr},
        {true, "-1", "10", false, "Enter an integer between 0 and 2047."},
        {true, "1.5", "10", false, "Enter an integer between 0 and 2047."},
        {true, "abc", "10", false, "Enter an integer between 0 and 2047."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fourMp << " " << c.top << " " << c.bottom);
        // The responder is shared by all the cases, and the check below wants exactly one text, so
        // earlier cases' boxes must be forgotten first.
        responder.clear();
        if (c.message != nullptr) {
            // Announces the box by the opening words common to both messages; the full text with
            // its range is compared after the exchange.
            responder.expect("Enter an integer", lumetra::platform::BoxAnswer::Ok);
        }
        CRoiValueDlg dialog(c.fourMp);
        // Columns are the same in every case and lie within limits for both sensors: a right edge
        // of 2048 is accepted even where rows end at 1088. Any refusal therefore comes from top or
        // bottom.
        dialog.m_left = 10;
        dialog.m_right = 2048;
        dialog.Create();
        dialog.itemAs<QLineEdit>(CRoiValueDlg::kTopId)->setText(c.top);
        dialog.itemAs<QLineEdit>(CRoiValueDlg::kBottomId)->setText(c.bottom);
        EXPECT_EQ(dialog.DoDataExchange(), c.accepted);
        if (c.message != nullptr) {
            ASSERT_EQ(responder.texts().size(), 1u);
            EXPECT_EQ(responder.texts()[0], c.message);
        } else {
            EXPECT_TRUE(responder.texts().empty());
            EXPECT_EQ(dialog.m_left, 10);
            EXPECT_EQ(dialog.m_right, 2048);
        }
    }
}

TEST_F(Dialogs, AboutBoxWithAndWithoutCamera) {
    {
        CAboutCamera about;
        about.Create();
        EXPECT_EQ(about.itemAs<QLabel>(CAboutCamera::kVersionId)->text(), "PC - Lumetra V1.08.04");
        EXPECT_TRUE(about.itemAs<QLineEdit>(CAboutCamera::kSerialId)->text().isEmpty());
        EXPECT_TRUE(about.itemAs<QLineEdit>(CAboutCamera::kModelId)->text().isEmpty());
    }
    // Set before the second dialog is built, which then shows these values; the first one, without
    // a camera, left its fields empty.
    program.camera = AboutCameraInfo{"Lumetra-B40", "123456", "1.70", "4 MP, 5.5 um"};
    CAboutCamera about;
    about.Create();
    EXPECT_EQ(about.itemAs<QLineEdit>(CAboutCamera::kSerialId)->text(), "123456");
    EXPECT_EQ(about.itemAs<QLineEdit>(CAboutCamera::kFirmwareId)->text(), "1.70");
    EXPECT_EQ(about.itemAs<QPlainTextEdit>(CAboutCamera::kDescriptionId)->toPlainText(),
              "4 MP, 5.5 um");
}

TEST_F(Dialogs, DisconnectQuestionAnswers) {
    // A fresh dialog is used for each answer. DoModal() returns the id of the button pressed.
    DisconnectDlg yes;
    EXPECT_EQ(runModal(yes, [&] { yes.itemAs<QPushButton>(IDOK)->click(); }), IDOK);
    DisconnectDlg no;
    EXPECT_EQ(runModal(no, [&] { no.itemAs<QPushButton>(IDCANCEL)->click(); }), IDCANCEL);
}

namespace {
// Parent of the legend that records the number of each message it receives, in order of arrival,
// and answers 0.
class LegendOwner : public QWidget, public lumetra::platform::MessageReceiver {
public:
    std::intptr_t handleMessage(unsigned message, std::uintptr_t, std::intptr_t) override {
        messages.push_back(message);
        return 0;
    }
    std::vector<unsigned> messages;
};
} // namespace

TEST_F(Dialogs, ColourLegendReportsItsDestructionByAPostedMessage) {
    LegendOwner owner;
    auto* legend = new CCaptionDialog(&owner);
    legend->Create();
    legend->reject(); // the user's close only hides it
    EXPECT_FALSE(legend->isVisible());
    // Pumps the queue before checking, so that a message posted by the mere hiding would have
    // arrived by now.
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.messages.empty());
    // Deleting the child also detaches it from its parent, so the owner's destructor does not
    // delete it a second time.
    delete legend;
    EXPECT_TRUE(owner.messages.empty()); // posted, not sent
    // A posted message waits in the event queue until events are processed, which is why the list
    // was still empty one step earlier.
    QCoreApplication::processEvents();
    ASSERT_EQ(owner.messages.size(), 1u);
    EXPECT_EQ(owner.messages[0], UM_COLOR_LEGEND_CLOSED);
}

// The indices run through ramps of 256 entries, and the checks sit at their ends. 256 * 3 + 255 =
// 1023 closes the fourth ramp in yellow, and 1791 = 256 * 6 + 255 closes the seventh in white.
TEST_F(Dialogs, ColourLegendPaletteRamps) {
    EXPECT_EQ(CCaptionDialog::paletteColour(0), QColor(0, 0, 0));
    EXPECT_EQ(CCaptionDialog::paletteColour(255), QColor(0, 0, 255));
    EXPECT_EQ(CCaptionDialog::paletteColour(256 * 3 + 255), QColor(255, 255, 0));
    EXPECT_EQ(CCaptionDialog::paletteColour(1791), QColor(255, 255, 255));
}

TEST_F(Dialogs, MemoryPaintCoversOnlyTheClipBox) {
    QImage target(200, 100, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::green);
    {
        // The painter is declared first so that it outlives the memory object, whose destructor
        // copies the finished picture through it to the target.
        QPainter p(&target);
        CCustomMemDC dc(p, QRect(50, 20, 40, 30), QColor(0, 13, 25));
        EXPECT_TRUE(dc.isMemory());
        EXPECT_EQ(dc.bitmapSize(), QSize(40, 30));
        // Drawn in the target's coordinates; what falls outside the clip box is lost.
        dc->fillRect(QRect(60, 25, 10, 10), Qt::white);
        // Covers rows 0 to 9, whereas the clip box starts at row 20, so none of this red may
        // arrive. Pixel (10, 5) checks that below.
        dc->fillRect(QRect(0, 0, 200, 10), Qt::red);
        // Before the object goes, nothing has reached the target.
        EXPECT_EQ(QColor(target.pixel(65, 30)), QColor(Qt::green));
    }
    EXPECT_EQ(QColor(target.pixel(65, 30)), QColor(Qt::white));
    EXPECT_EQ(QColor(target.pixel(51, 21)), QColor(0, 13, 25)); // undrawn: the background
    EXPECT_EQ(QColor(target.pixel(10, 5)), QColor(Qt::green));  // outside: untouched
    // The clip box spans columns 50 to 89, so column 95 lies just to the right of it.
    EXPECT_EQ(QColor(target.pixel(95, 30)), QColor(Qt::green));
}

TEST_F(Dialogs, PrintingDrawsStraightIntoThePrinter) {
    // Declared before the printer and painter so that it is destroyed last; its destructor removes
    // the directory with the PDF in it.
    QTemporaryDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("graph.pdf"));
    QPainter p(&printer);
    {
        CCustomMemDC dc(p, QRect(0, 0, 300, 200), Qt::white);
        EXPECT_FALSE(dc.isMemory());
        // No buffer lies in between: the object hands out the caller's own painter, so drawing
        // goes directly to the printer.
        EXPECT_EQ(&dc.painter(), &p);
        dc->drawLine(0, 0, 300, 200);
    }
    EXPECT_TRUE(p.isActive()); // the printer's painter is still usable
    p.drawText(10, 10, "after");
    // Ending the painter finishes the document, so it must come before the file size is read.
    EXPECT_TRUE(p.end());
    EXPECT_GT(QFileInfo(dir.filePath("graph.pdf")).size(), 0);
}

TEST_F(Dialogs, GroupBoxCaptionPlacement) {
    QWidget host;
    auto* box = new CColoredGroupBox("Measure", &host);
    box->applyPageColours();
    box->setGeometry(0, 0, 300, 120);
    host.resize(300, 120);
    const int textWidth = box->fontMetrics().horizontalAdvance("Measure");

    // grab() paints the box at once, so captionRect() is read after a paint with the current
    // alignment. The same is done after each change of alignment below.
    box->grab();
    EXPECT_EQ(box->captionRect().left(), 8);
    EXPECT_EQ(box->captionRect().width(), textWidth + 6);

    box->SetTextAlignment(CXGroupBox::AlignRight);
    box->grab();
    // QRect::right() is left + width - 1, so adding 1 gives the outer edge: 292, the same 8-pixel
    // margin as on the left.
    EXPECT_EQ(box->captionRect().right() + 1, 300 - 8);

    box->SetTextAlignment(CXGroupBox::AlignCenter);
    box->grab();
    // The caption is the text plus 6 pixels, centred in 300. With a text 50 pixels wide it would
    // start at (300 - 56) / 2 = 122.
    EXPECT_EQ(box->captionRect().left(), (300 - (textWidth + 6)) / 2);

    // No text and no icon: the frame is still drawn and the caption band is one pixel high.
    auto* bare = new CColoredGroupBox(QString(), &host);
    bare->applyPageColours();
    bare->setGeometry(0, 0, 100, 60);
    const QImage shot = bare->grab().toImage();
    EXPECT_EQ(bare->captionRect().height(), 1);
    EXPECT_EQ(QColor(shot.pixel(50, shot.height() - 1)), QColor(0, 79, 121));
}

TEST_F(Dialogs, GroupBoxRepaintOfAPartShowsThatPartOfTheWholePicture) {
    // A child's area repaints only that part of the box beneath it: the part must be the same
    // picture as the whole box draws there, caption, frame and background alike.
    auto box = std::make_unique<CColoredGroupBox>("Exposure");
    box->applyPageColours();
    box->resize(240, 120);
    // Both images use RGB32 so that pixel values compare exactly, without differences in alpha.
    const QImage whole = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect caption = box->captionRect();
    const QRect parts[] = {
        caption, // the caption band
        caption.adjusted(caption.width() / 2, 0, 20,
                         10),   // half the caption and the frame beside it
        QRect(0, 50, 12, 70),   // the left edge, down to the corner
        QRect(200, 90, 40, 30), // the bottom right corner
        QRect(60, 40, 100, 40), // inside, background only
    };
    for (const QRect& part : parts) {
        SCOPED_TRACE(testing::Message()
                     << part.x() << "," << part.y() << " " << part.width() << "x" << part.height());
        QImage painted(whole.size(), QImage::Format_RGB32);
        // Magenta marks what was never painted: left inside the part it counts as differing, and
        // any other colour outside the part counts as spilled paint.
        painted.fill(Qt::magenta);
        // The offset equals the part's own corner, so the part lands at the same coordinates as in
        // the whole picture. DrawChildren alone leaves out the window background, so the box has
        // to paint its background itself.
        box->render(&painted, part.topLeft(), QRegion(part), QWidget::DrawChildren);
        int differing = 0;
        int outside = 0;
        for (int y = 0; y < whole.height(); ++y) {
            for (int x = 0; x < whole.width(); ++x) {
                if (part.contains(x, y)) {
                    differing += painted.pixel(x, y) != whole.pixel(x, y) ? 1 : 0;
                } else {
                    outside += painted.pixel(x, y) != qRgb(255, 0, 255) ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(outside, 0) << "painted beyond the part";
    }
}

TEST_F(Dialogs, DisabledGroupBoxTurnsGrey) {
    auto box = std::make_unique<CColoredGroupBox>("Exposure");
    box->applyPageColours();
    box->resize(200, 80);
    const QRgb pageBlue = qRgb(0, 79, 121);
    const QRgb shadow = QApplication::palette().color(QPalette::Dark).rgb();
    const QRgb greyText =
        QApplication::palette().color(QPalette::Disabled, QPalette::WindowText).rgb();
    // If the system's colours happened to equal the page's blue, the pixel counts below could not
    // tell disabled from enabled.
    ASSERT_NE(shadow, pageBlue);
    ASSERT_NE(greyText, pageBlue);

    // Counts the pixels of `colour` inside `area` of a shot.
    const auto count = [](const QImage& shot, const QRect& area, QRgb colour) {
        int n = 0;
        // QRect's bottom and right are the last row and column inside it, hence <= in both loops.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                n += shot.pixel(x, y) == colour ? 1 : 0;
            }
        }
        return n;
    };

    box->setEnabled(false);
    QImage shot = box->grab().toImage();
    const QRect whole = shot.rect();
    // The frame is drawn in the system's shadow colour, the caption in its grey text: the page's
    // blue is nowhere.
    EXPECT_EQ(shot.pixel(100, shot.height() - 1), shadow);
    EXPECT_EQ(shot.pixel(0, shot.height() / 2 + 10), shadow);
    EXPECT_EQ(count(shot, whole, pageBlue), 0);
    // Some pixels of the pure text colour are enough; an exact count would depend on the font and
    // on how its edges are smoothed.
    EXPECT_GT(count(shot, box->captionRect(), greyText), 0);

    // Enabled again, frame and caption are the page's blue once more.
    box->setEnabled(true);
    shot = box->grab().toImage();
    EXPECT_EQ(shot.pixel(100, shot.height() - 1), pageBlue);
    // The shadow colour must be gone entirely, which shows that enabling repaints the whole frame
    // and not only the caption.
    EXPECT_EQ(count(shot, whole, shadow), 0);
    EXPECT_GT(count(shot, box->captionRect(), pageBlue), 0);
}
