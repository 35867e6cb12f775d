// PC-Lumetra as a test drives it when no pipe command reaches what it needs: the whole program,
// started as main() starts it, plus an inlet on stdin standing in for a peer that sends the frame
// a command id, and for the M2 calculation that asks the other instance for its diameters.
//
// stdin, one request a line:
//   command ID   runs frame command ID on the GUI thread       -> "done command ID"
//   ribbon ID    clicks the ribbon's element ID as a user would, once the command states are
//                refreshed: "ribbon ID CHECKED" (the check mark after the click, 0 or 1),
//                "ribbon ID disabled" when the ribbon shows it disabled, or "ribbon ID unknown"
//   ribbon ID later  the same click once the inlet has answered "ribbon ID later", for an element
//                that opens a modal dialog (the modal requests below then reach it)
//   m2x | m2y    the other instance's X or Y diameter (um)       -> "m2x VALUE" | "m2y VALUE"
//   file PATH    the next file dialog chooses PATH ("file" alone: it is cancelled) -> "queued file"
//   beam on|off  switches the simulated camera's beam                -> "beam on" | "beam off"
//   title        the main window's caption                          -> "title TEXT"
//   close        closes the frame as its close button does       (the program then ends)
//   page CAPTION shows the outlook pane's page of that caption       -> "done page CAPTION"
//   tools        the Utility Tools of service mode: "tools open SERIAL" (the serial number
//                edit) or "tools none"
//   tools ID     clicks the Utility Tools' button ID                -> "done tools ID"
//   findjig      the Utility Tools' jig scan      -> "findjig RESULT PORT" (PORT when it is open)
//   frames       frames processed so far, the steady clock in microseconds and the resident
//                memory in kB                                      -> "frames N T RSS"
//   m2mode MODE  the accessory calibration mode in force: stage, realtime, atlens, saved or
//                none (the mode flags only, as the mode switches leave them) -> "done m2mode MODE"
//   m2step on|off  the M2 mode flag: the accessory step runs on every frame -> "done m2step on|off"
//   m2offset MM  moves the simulated camera back along the M2 accessory's beam -> "m2offset MM"
//   m2step       what the last M2 step handed on: "m2step N VALID WX WY STEPS MS PEAK DEF
//                P1,DX1,DY1 ...": N records, the sensor fit's flag and waists (um), the steps
//                shown so far, the current record's exposure (ms) and peak value, the measure
//                page's diameter definition
//   m2calibrate WL F L   the parameters page's Calibrate (nm, mm, mm)
//                                                  -> "m2calibrate active" | "m2calibrate reset"
//   m2fit P:DX:DY ...    the calibrated fit of spots at sensor column P with diameters DX, DY (um)
//                -> "m2fit STATE SX SY M2X M2Y": STATE valid, invalid (too few) or reset, then the
//                   current record's z scales and M2
//   m2cal edit ID TEXT   clicks into the calibration page's step edit ID, types TEXT over its text
//                        and leaves it with Tab -> "m2cal edit ID done" | "m2cal ID disabled" |
//                        "m2cal edit ID nofocus" (it never got the focus)
//   m2cal click ID       clicks the calibration page's button ID   -> "m2cal click ID done" |
//                        "m2cal ID disabled"
//   m2cal                the page's state: "m2cal COUNT1 COUNT2 CALIBRATED"
//   m2results            the results page's and the current record's M2 block:
//                        "m2results M2X M2Y D0X D0Y ZRX ZRY | M2X M2Y D0X D0Y ZRX ZRY" (um, mm)
//   answer WORD TEXT     boxes whose text contains TEXT are answered WORD (ok, cancel, yes, no,
//                        retry) from now on                       -> "queued answer"
//   calfast STATE        the sensor calibration of the Utility Tools without the waits that the
//                        simulation does not need; after each jig command it waits until the jig
//                        has written its light to STATE, the simulated camera's jig file
//                                                                  -> "done calfast"
//   calibration          whether the Utility Tools' calibration still runs: "calibration running"
//                        until it has ended and its buttons are back, then "calibration idle"
//   identity             the simulated camera's EEPROM identity -> "identity B0 B1 ... B33"
//   rotation DEGREES     the camera set-up page's rotation          -> "done rotation DEGREES"
//   processing           the user's processing: "processing ROTATION SMOOTHING DESPECKLE IRFILTER
//                        NORMALIZE BITS"
//   progress             the "Calibration" progress window: "progress POSITION ENABLED TEXT"
//                        (ENABLED: the main window's state) or "progress none"
//   shot PATH            the whole screen into the PNG file PATH    -> "shot PATH" | "shot failed"
//   m2stage              the "Setup" page's stage: "m2stage FOUND WORKER SCAN SETUP BEAMS
//                        BACKGROUND PEAK EXPOSURE DISTANCE" (flags 0 or 1, the beam list's row
//                        count, background subtraction, peak %, exposure ms, distance edit mm)
//                        or "m2stage none"
//   m2stage MESSAGE      sends the page its message MESSAGE (0x43D: START)
//                                                                -> "done m2stage MESSAGE"
//   m2click ID           clicks the "Setup" page's button ID as a user would, when it is shown
//                        enabled, from the event loop (it may open a modal dialog)
//                       -> "m2click ID done" | "m2click ID disabled" | "m2click ID none"
//   m2rows               the beam list: "m2rows N D:X:Y:EXPOSURE:ORIENTATION ..." (mm, um, ms,
//                        deg)
//   m2shown              the results page's read-outs as shown: "m2shown ID=TEXT ..." (TEXT
//                        without blanks)
//   modal                the modal dialog in front: "modal TITLE" or "modal none"
//   modal accept         accepts it                                  -> "done modal accept"
//   modal edit ID TEXT   clicks into the modal dialog's edit ID, types TEXT over its text and
//                        leaves it with Tab   -> "modal edit ID done" | "modal ID disabled" |
//                        "modal edit ID nofocus" | "modal none"
//   modal click ID       clicks the modal dialog's button ID from the event loop
//                             -> "modal click ID done" | "modal ID disabled" | "modal none"
//   modal text ID        the text of the modal dialog's line edit ID -> "modal text ID TEXT" |
//                        "modal text ID none" | "modal none"
//   printbar BUTTON      clicks "Print" or "Exit" of the report's floating bar when shown
//                        enabled       -> "printbar done" | "printbar disabled" | "printbar none"
//   printto PATH         in the print dialog in front, chooses the PDF file printer, types PATH
//                        as its file name and presses Print -> "printto done" | "printto none"
// stdout, besides the answers: "ready" once the frame exists, "box TEXT" for every message box,
// which is answered with its first button unless an answer was given for it, and "dialog PATH"
// for every file dialog (PATH empty when nothing was queued: the dialog is cancelled). The end of
// stdin closes the frame.

// The simulator's headers come before Qt's, whose keyword macros they would collide with.
#include "camera/usb/UsbBackend.h"
#include "simulators/JigSensorModel.h"
#include "simulators/SimulatedBus.h"
#include "simulators/SimulatedDevice.h"

#include "analysis/CTabMeasure.h"
#include "camera/CCameraDevice.h"
#include "camera/CCameraList.h"
#include "camera/CTabCamSetup.h"
#include "files/CPrintReport2D3D.h"
#include "m2/CTabM2Calibration.h"
#include "m2/CTabM2Manual.h"
#include "m2/CTabM2Measure.h"
#include "m2/StageController.h"
#include "platform/FileDialog.h"
#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "resources/TabM2MeasureIds.h"
#include "service/CUtilityToolsDlg.h"
#include "shell/CColoredDialog.h"
#include "shell/CLumetraApp.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/COutlookBar.h"
#include "shell/CProgressDialog.h"
#include "shell/assembly/ProgramMain.h"
#include "shell/assembly/RemoteAssembly.h"
#include "shell/remote/RemoteControl.h"
#include "shell/ribbon/RibbonBar.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPrintDialog>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using lumetra::platform::BoxAnswer;
using lumetra::platform::BoxButtons;
using lumetra::platform::BoxRequest;
using lumetra::platform::firstButtonAnswer;

std::mutex g_outMutex;
// M2 steps handed on to the GUI thread (GUI thread only).
int g_m2Steps = 0;
// The answers of the coming file dialogs (GUI thread only).
std::deque<std::optional<std::filesystem::path>> g_fileAnswers;
// Answers given for boxes by a fragment of their text (boxes come from any thread).
std::mutex g_answerMutex;
std::vector<std::pair<std::string, BoxAnswer>> g_boxAnswers;

std::optional<BoxAnswer> givenAnswer(const std::string& text) {
    const std::lock_guard lock(g_answerMutex);
    for (const auto& [fragment, answer] : g_boxAnswers) {
        if (text.find(fragment) != std::string::npos) {
            return answer;
        }
    }
    return std::nullopt;
}

std::shared_ptr<lumetra::simulators::SimulatedBus> simulatedBus() {
    auto bus = std::dynamic_pointer_cast<lumetra::simulators::SimulatedBus>(
        lumetra::usb::UsbBackend::active());
    return bus != nullptr && bus->slotCount() > 0 ? bus : nullptr;
}

CUtilityToolsDlg* utilityTools(CMainFrame* frame) {
    CLumetraView* view = frame != nullptr ? frame->GetActiveView() : nullptr;
    return view != nullptr ? view->m_pUtilityToolsDlg : nullptr;
}

CProgressDialog* calibrationProgress() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* progress = qobject_cast<CProgressDialog*>(window);
        if (progress != nullptr && progress->isVisible() &&
            progress->windowTitle() == QStringLiteral("Calibration")) {
            return progress;
        }
    }
    return nullptr;
}

// Whether the jig's state file says `lit`, waiting up to 60 s for it (the jig is another process).
bool awaitJigLight(const std::string& state, bool lit) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (lumetra::simulators::JigSensorModel::readJigLit(state) != lit) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void say(const std::string& line) {
    const std::lock_guard lock(g_outMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int measureDefinition(CMainFrame* frame) {
    CLumetraView* view = frame->GetActiveView();
    auto* measure =
        view != nullptr ? qobject_cast<CTabMeasure*>(view->page(CLumetraView::kHome)) : nullptr;
    return measure != nullptr ? measure->model().definition() : -1;
}

// Types `text` into `line` as a user would: clicks into it (keys go to the widget with the focus
// only), replaces its whole text key by key and leaves it with Tab. False when the edit never
// got the focus.
bool typeAndLeave(QLineEdit* line, const QString& text) {
    line->window()->activateWindow();
    line->setFocus(Qt::MouseFocusReason);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (QApplication::focusWidget() != line && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (QApplication::focusWidget() != line) {
        return false;
    }
    line->selectAll();
    const auto key = [line](Qt::Key code, const QString& typed) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(line, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(line, &release);
    };
    if (text.isEmpty()) {
        key(Qt::Key_Backspace, QString());
    }
    for (const QChar c : text) {
        key(static_cast<Qt::Key>(c.toUpper().unicode()), QString(c));
    }
    key(Qt::Key_Tab, QStringLiteral("\t"));
    if (line->hasFocus()) {
        // Nothing else takes the focus: it leaves all the same.
        line->clearFocus();
    }
    return true;
}

// Clicks `button` as the mouse does: it takes the focus first, where its policy lets a click take
// it (a dialog may act on the widget with the focus).
void clickAsUser(QAbstractButton* button) {
    if ((button->focusPolicy() & Qt::ClickFocus) != 0) {
        button->setFocus(Qt::MouseFocusReason);
    }
    button->click();
}

// Whether a user sees `control` on `page` and can use it.
bool usable(const QWidget* control, const QWidget* page) {
    return control != nullptr && control->isEnabled() && control->isVisibleTo(page);
}

void closeFrame() {
    if (theApp.m_pMainFrame != nullptr) {
        theApp.m_pMainFrame->close();
    }
}

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    }
    return -1;
}

void run(const std::string& line) {
    CMainFrame* frame = theApp.m_pMainFrame;
    if (line.rfind("command ", 0) == 0) {
        const int id = std::atoi(line.c_str() + 8);
        if (frame != nullptr) {
            frame->OnCommand(id);
        }
        say("done command " + std::to_string(id));
    } else if (line.rfind("ribbon ", 0) == 0) {
        const int id = std::atoi(line.c_str() + 7);
        RibbonBar* ribbon = frame != nullptr ? frame->ribbon() : nullptr;
        RibbonElement* element = ribbon != nullptr ? ribbon->element(id) : nullptr;
        if (element == nullptr) {
            say("ribbon " + std::to_string(id) + " unknown");
            return;
        }
        frame->refreshRibbon();
        const bool enabled =
            element->widget() != nullptr ? element->widget()->isEnabled() : element->isEnabled();
        if (!enabled) {
            say("ribbon " + std::to_string(id) + " disabled");
            return;
        }
        const auto press = [ribbon, element, id] {
            if (auto* button = qobject_cast<QAbstractButton*>(element->widget())) {
                button->click();
            } else if (element->action() != nullptr && element->widget() == nullptr) {
                element->action()->trigger();
            } else {
                ribbon->trigger(id);
            }
        };
        if (line.ends_with(" later")) {
            say("ribbon " + std::to_string(id) + " later");
            QTimer::singleShot(0, frame, press);
            return;
        }
        press();
        frame->refreshRibbon();
        say("ribbon " + std::to_string(id) + (element->isChecked() ? " 1" : " 0"));
    } else if (line == "printbar Print" || line == "printbar Exit") {
        const bool print = line == "printbar Print";
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* bar = qobject_cast<CPrintReport2D3D*>(window);
            if (bar != nullptr && bar->isVisible()) {
                auto* button = bar->itemAs<QPushButton>(print ? CPrintReport2D3D::kPrintId
                                                              : CPrintReport2D3D::kExitId);
                if (button != nullptr && !button->isEnabled()) {
                    say("printbar disabled");
                    return;
                }
                if (button != nullptr) {
                    // The print dialog the button opens is modal: its answer comes later.
                    QTimer::singleShot(0, button, &QPushButton::click);
                    say("printbar done");
                    return;
                }
            }
        }
        say("printbar none");
    } else if (line.rfind("printto ", 0) == 0) {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        auto* printers = dialog != nullptr ? dialog->findChild<QComboBox*>("printers") : nullptr;
        auto* name = dialog != nullptr ? dialog->findChild<QLineEdit*>("filename") : nullptr;
        auto* buttons = dialog != nullptr ? dialog->findChild<QDialogButtonBox*>() : nullptr;
        if (printers == nullptr || name == nullptr || buttons == nullptr) {
            say("printto none");
            return;
        }
        for (int i = 0; i < printers->count(); ++i) {
            if (printers->itemText(i).contains("PDF")) {
                printers->setCurrentIndex(i);
            }
        }
        name->setText(QString::fromStdString(line.substr(8)));
        QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
        if (ok == nullptr) {
            say("printto none");
            return;
        }
        QTimer::singleShot(0, ok, &QPushButton::click);
        say("printto done");
    } else if (line == "m2x" || line == "m2y") {
        lumetra::remote::RemoteControl* control = lumetra::assembly::remoteControl();
        const double value = control == nullptr ? -1.0
                             : line == "m2x"    ? control->RequestRemoteDiameterX()
                                                : control->RequestRemoteDiameterY();
        char text[64];
        std::snprintf(text, sizeof text, "%s %f", line.c_str(), value);
        say(text);
    } else if (line == "file" || line.rfind("file ", 0) == 0) {
        if (line.size() > 5) {
            g_fileAnswers.emplace_back(line.substr(5));
        } else {
            g_fileAnswers.emplace_back(std::nullopt);
        }
        say("queued file");
    } else if (line == "beam on" || line == "beam off") {
        auto bus = std::dynamic_pointer_cast<lumetra::simulators::SimulatedBus>(
            lumetra::usb::UsbBackend::active());
        if (bus != nullptr && bus->slotCount() > 0) {
            bus->device(0).setBeamOn(line == "beam on");
        }
        say(line);
    } else if (line == "title") {
        say("title " + (frame != nullptr ? frame->windowTitle().toStdString() : std::string()));
    } else if (line == "close") {
        closeFrame();
    } else if (line.rfind("page ", 0) == 0) {
        COutlookBar* pane = frame != nullptr ? frame->outlookBar() : nullptr;
        const QString caption = QString::fromStdString(line.substr(5));
        int index = -1;
        for (int i = 0; pane != nullptr && i < pane->pageCount(); ++i) {
            if (pane->pageCaption(i) == caption) {
                index = i;
            }
        }
        if (index >= 0 && pane->setActivePage(index)) {
            say("done " + line);
        } else {
            say("unknown " + line);
        }
    } else if (line.rfind("m2mode ", 0) == 0 && frame != nullptr) {
        const std::string mode = line.substr(7);
        frame->m2Session().stageCalibration() = mode == "stage" ? 1 : 0;
        frame->m2Session().realTime() = mode == "realtime" ? 1 : 0;
        frame->m2Session().lensCalibration() = mode == "atlens" ? 1 : 0;
        frame->m2Session().showSaved() = mode == "saved" ? 1 : 0;
        say("done " + line);
    } else if ((line == "m2step on" || line == "m2step off") && frame != nullptr) {
        frame->acquisition().m_m2AccessoryMode = line == "m2step on" ? 1 : 0;
        say("done " + line);
    } else if (line.rfind("m2offset ", 0) == 0) {
        auto bus = std::dynamic_pointer_cast<lumetra::simulators::SimulatedBus>(
            lumetra::usb::UsbBackend::active());
        if (bus != nullptr && bus->slotCount() > 0) {
            bus->device(0).setM2CameraOffset(std::atof(line.c_str() + 9));
        }
        say(line);
    } else if (line == "m2step" && frame != nullptr) {
        std::ostringstream text;
        // The processing thread writes the current record under this lock.
        const auto lock = frame->acquisition().lockCurrentImage();
        text << "m2step " << frame->m2Session().records().size() << ' '
             << frame->m2Session().fitValid() << ' ' << frame->m2Session().waistX() << ' '
             << frame->m2Session().waistY() << ' ' << g_m2Steps << ' '
             << frame->acquisition().m_currentImage.m_exposureMs << ' '
             << frame->acquisition().m_currentImage.m_peakValue << ' ' << measureDefinition(frame);
        for (const CM2DiametersData& r : frame->m2Session().records()) {
            text << ' ' << r.m_dPosition << ',' << r.m_dDiameterX << ',' << r.m_dDiameterY;
        }
        say(text.str());
    } else if (line.rfind("m2calibrate ", 0) == 0 && frame != nullptr) {
        float wl = 0, f = 0, l = 0;
        std::sscanf(line.c_str() + 12, "%f %f %f", &wl, &f, &l);
        frame->m2Session().applyLensCalibration(wl, f, l);
        say(frame->m2Session().calibration().m_calibrationActive ? "m2calibrate active"
                                                                 : "m2calibrate reset");
    } else if (line.rfind("m2fit ", 0) == 0 && frame != nullptr) {
        std::vector<CM2DiametersData> records;
        std::istringstream spots(line.substr(6));
        std::string spot;
        while (spots >> spot) {
            CM2DiametersData r;
            std::sscanf(spot.c_str(), "%lf:%lf:%lf", &r.m_dPosition, &r.m_dDiameterX,
                        &r.m_dDiameterY);
            records.push_back(r);
        }
        double mX = 1.0, mY = 1.0;
        frame->m2Session().calculateWithLens(records, mX, mY);
        const char* state = frame->m2Session().fitValid() == 0                      ? "invalid"
                            : !frame->m2Session().calibration().m_calibrationActive ? "reset"
                                                                                    : "valid";
        const CImageRecord& r = frame->acquisition().m_currentImage;
        char text[160];
        std::snprintf(text, sizeof text, "m2fit %s %.9g %.9g %.9g %.9g", state, r.m_lensCal1,
                      r.m_lensCal2, r.m_m2X, r.m_m2Y);
        say(text);
    } else if (line.rfind("m2cal", 0) == 0 && frame != nullptr) {
        CLumetraView* view = frame->GetActiveView();
        auto* page =
            view != nullptr
                ? qobject_cast<CTabM2Calibration*>(view->page(CLumetraView::kM2Calibration))
                : nullptr;
        std::istringstream words(line.substr(5));
        std::string verb;
        int id = 0;
        words >> verb >> id;
        std::string text;
        std::getline(words >> std::ws, text);
        if (page == nullptr) {
            say("unknown " + line);
        } else if (verb == "edit" || verb == "click") {
            QWidget* control = page->item(id);
            auto* edit = qobject_cast<QLineEdit*>(control);
            auto* button = qobject_cast<QAbstractButton*>(control);
            if (!usable(control, page) || (verb == "edit" ? edit == nullptr : button == nullptr)) {
                say("m2cal " + std::to_string(id) + " disabled");
            } else if (edit != nullptr) {
                say("m2cal edit " + std::to_string(id) +
                    (typeAndLeave(edit, QString::fromStdString(text)) ? " done" : " nofocus"));
            } else {
                clickAsUser(button);
                say("m2cal click " + std::to_string(id) + " done");
            }
        } else {
            const auto& m = page->model();
            say("m2cal " + std::to_string(m.m_count1) + ' ' + std::to_string(m.m_count2) + ' ' +
                std::to_string(m.m_calibrated));
        }
    } else if (line == "m2results" && frame != nullptr) {
        const M2ResultRecord& r = frame->m2Session().results().m_results;
        double rec[6] = {};
        {
            const auto lock = frame->acquisition().lockCurrentImage();
            const CImageRecord& c = frame->acquisition().m_currentImage;
            const double values[6] = {c.m_m2X,      c.m_m2Y,      c.m_d0XAfter,
                                      c.m_d0YAfter, c.m_zrXAfter, c.m_zrYAfter};
            std::copy(std::begin(values), std::end(values), rec);
        }
        char text[400];
        std::snprintf(text, sizeof text,
                      "m2results %.6g %.6g %.6g %.6g %.6g %.6g | %.6g %.6g %.6g "
                      "%.6g %.6g %.6g",
                      r.m_x.m_dM2, r.m_y.m_dM2, r.m_x.m_dD0After * 1e6, r.m_y.m_dD0After * 1e6,
                      r.m_x.m_dZRAfter * 1e3, r.m_y.m_dZRAfter * 1e3, rec[0], rec[1], rec[2] * 1e6,
                      rec[3] * 1e6, rec[4] * 1e3, rec[5] * 1e3);
        say(text);
    } else if (line == "tools" || line.rfind("tools ", 0) == 0 || line == "findjig") {
        CLumetraView* view = frame != nullptr ? frame->GetActiveView() : nullptr;
        CUtilityToolsDlg* tools = view != nullptr ? view->m_pUtilityToolsDlg : nullptr;
        if (tools == nullptr || !tools->isVisible()) {
            say("tools none");
        } else if (line == "tools") {
            say("tools open " + tools->itemAs<QLineEdit>(CUtilityToolsDlg::IDC_SERIAL_NUMBER)
                                    ->text()
                                    .toStdString());
        } else if (line == "findjig") {
            const int result = tools->FindJig();
            say("findjig " + std::to_string(result) + " " + tools->m_serialPort.PortName());
        } else {
            const int id = std::atoi(line.c_str() + 6);
            if (auto* button = tools->itemAs<QAbstractButton>(id)) {
                button->click();
                say("done tools " + std::to_string(id));
            } else {
                say("unknown " + line);
            }
        }
    } else if (line.rfind("answer ", 0) == 0) {
        std::istringstream words(line.substr(7));
        std::string word, fragment;
        words >> word;
        std::getline(words >> std::ws, fragment);
        const std::pair<const char*, BoxAnswer> names[] = {{"ok", BoxAnswer::Ok},
                                                           {"cancel", BoxAnswer::Cancel},
                                                           {"yes", BoxAnswer::Yes},
                                                           {"no", BoxAnswer::No},
                                                           {"retry", BoxAnswer::Retry}};
        const auto* named = std::find_if(std::begin(names), std::end(names),
                                         [&](const auto& n) { return word == n.first; });
        if (named == std::end(names) || fragment.empty()) {
            say("unknown " + line);
        } else {
            const std::lock_guard lock(g_answerMutex);
            g_boxAnswers.emplace_back(fragment, named->second);
            say("queued answer");
        }
    } else if (line.rfind("calfast ", 0) == 0) {
        CUtilityToolsDlg* tools = utilityTools(frame);
        if (tools == nullptr) {
            say("tools none");
        } else {
            // The jig and the EEPROM take no time here; frames are still awaited. A sanitized
            // program on a loaded machine gets 5 s for its first frames after the capture
            // starts and 2 min for settled frames, instead of 2 s and 10 s.
            lumetra::service::CalibrationWaits& w = tools->m_calibrationWaits;
            w.captureStart = std::chrono::milliseconds(5000);
            w.settleLimit = std::chrono::milliseconds(120000);
            for (auto* ms : {&w.initialRegisters, &w.bitDepthChange, &w.jigLitLaser,
                             &w.registerWrite, &w.bitDepthToStore, &w.eepromHold, &w.jigDark,
                             &w.jigLit, &w.lampSetup, &w.lampSettle, &w.exposureFound}) {
                *ms = std::chrono::milliseconds(0);
            }
            tools->m_jigCommandWritten = [state = line.substr(8)](char command) {
                if (command == 'G' || command == 'J') {
                    awaitJigLight(state, command == 'J');
                }
            };
            say("done calfast");
        }
    } else if (line == "calibration") {
        CUtilityToolsDlg* tools = utilityTools(frame);
        const QWidget* button =
            tools != nullptr ? tools->item(CUtilityToolsDlg::IDC_CALIBRATION) : nullptr;
        const bool idle = tools != nullptr && !tools->CalibrationRunning() && button != nullptr &&
                          button->isEnabled();
        say(idle ? "calibration idle" : "calibration running");
    } else if (line == "identity") {
        std::string text = "identity";
        if (const auto bus = simulatedBus()) {
            for (const std::uint8_t byte : bus->device(0).identity()) {
                text += ' ' + std::to_string(byte);
            }
        }
        say(text);
    } else if (line.rfind("rotation ", 0) == 0 && frame != nullptr) {
        CLumetraView* view = frame->GetActiveView();
        auto* setup = view != nullptr
                          ? dynamic_cast<CTabCamSetup*>(view->page(CLumetraView::kCamSetup))
                          : nullptr;
        if (setup == nullptr) {
            say("unknown " + line);
        } else {
            setup->SetRotation(std::atoi(line.c_str() + 9));
            say("done " + line);
        }
    } else if (line == "processing" && frame != nullptr) {
        int rotation = -1, bits = -1;
        {
            const auto hold = LockCameraList();
            if (CCameraDevice* camera = GetCurrentCamera()) {
                rotation = camera->m_rotation;
                bits = camera->m_bits;
            }
        }
        std::ostringstream text;
        text << "processing " << rotation << ' ' << frame->acquisition().m_smoothing << ' '
             << frame->acquisition().m_despeckle << ' ' << frame->acquisition().m_irFilter << ' '
             << frame->acquisition().m_normalize << ' ' << bits;
        say(text.str());
    } else if (line == "progress") {
        if (CProgressDialog* progress = calibrationProgress()) {
            const auto* text = progress->itemAs<QLabel>(CProgressDialog::kTextId);
            say("progress " + std::to_string(progress->position()) + ' ' +
                (frame != nullptr && frame->isEnabled() ? "enabled" : "disabled") + ' ' +
                (text != nullptr ? text->text().simplified().toStdString() : std::string()));
        } else {
            say("progress none");
        }
    } else if (line.rfind("shot ", 0) == 0) {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QString path = QString::fromStdString(line.substr(5));
        const bool saved = screen != nullptr && screen->grabWindow(0).save(path, "PNG");
        say(saved ? line : "shot failed");
    } else if ((line == "m2stage" || line.rfind("m2stage ", 0) == 0) && frame != nullptr) {
        CTabM2Manual* page = manualM2PageOf(frame->GetActiveView());
        if (page == nullptr) {
            say("m2stage none");
        } else if (line == "m2stage") {
            StageController& stage = page->stage();
            const auto* distance = page->itemAs<QLineEdit>(1251);
            char text[256];
            std::snprintf(text, sizeof text, "m2stage %d %d %d %d %zu %d %.3f %.4f %s",
                          stage.stageFound() ? 1 : 0, stage.workerRunning() ? 1 : 0,
                          stage.scanRunning() ? 1 : 0, stage.setupRunning() ? 1 : 0,
                          page->list().m_beams.size(),
                          frame->acquisition().m_subtractBackground.load(), page->peakSaturation(),
                          page->exposureMs(),
                          distance != nullptr ? distance->text().toStdString().c_str() : "-");
            say(text);
        } else {
            const unsigned message =
                static_cast<unsigned>(std::strtoul(line.c_str() + 8, nullptr, 0));
            lumetra::platform::sendMessage(page->receiver(), message);
            say("done " + line);
        }
    } else if (line == "m2rows" && frame != nullptr) {
        CTabM2Manual* page = manualM2PageOf(frame->GetActiveView());
        std::ostringstream text;
        text << "m2rows " << (page != nullptr ? page->list().m_beams.size() : 0);
        for (std::size_t i = 0; page != nullptr && i < page->list().m_beams.size(); ++i) {
            const CM2ManualDiameters& r = page->list().m_beams[i];
            text << ' ' << r.m_dDistance << ':' << r.m_dWidthX << ':' << r.m_dWidthY << ':'
                 << r.m_dExposure << ':' << r.m_fOrientation;
        }
        say(text.str());
    } else if (line.rfind("m2click ", 0) == 0 && frame != nullptr) {
        const std::string name = "m2click " + std::to_string(std::atoi(line.c_str() + 8));
        CTabM2Manual* page = manualM2PageOf(frame->GetActiveView());
        auto* button =
            page != nullptr ? page->itemAs<QAbstractButton>(std::atoi(line.c_str() + 8)) : nullptr;
        if (button == nullptr) {
            say(name + " none");
        } else if (!usable(button, page)) {
            say(name + " disabled");
        } else {
            // A button that opens a modal dialog returns only once it is closed.
            QTimer::singleShot(0, button, [button] { clickAsUser(button); });
            say(name + " done");
        }
    } else if (line == "m2shown" && frame != nullptr) {
        CLumetraView* view = frame->GetActiveView();
        auto* page = view != nullptr
                         ? qobject_cast<CTabM2Measure*>(view->page(CLumetraView::kM2Results))
                         : nullptr;
        std::string text = "m2shown";
        for (const int id : lumetra::res::m2measure::kResultTexts) {
            QWidget* control = page != nullptr ? page->item(id) : nullptr;
            QString shown;
            if (auto* label = qobject_cast<QLabel*>(control)) {
                shown = label->text();
            } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
                shown = edit->text();
            }
            text += ' ' + std::to_string(id) + '=' + shown.simplified().remove(' ').toStdString();
        }
        say(text);
    } else if (line.rfind("modal text ", 0) == 0) {
        // The text a modal dialog's line edit shows: "modal text ID TEXT".
        auto* dialog = qobject_cast<CColoredDialog*>(QApplication::activeModalWidget());
        const int id = std::atoi(line.c_str() + 11);
        auto* edit = dialog != nullptr ? qobject_cast<QLineEdit*>(dialog->item(id)) : nullptr;
        say(dialog == nullptr ? std::string("modal none")
            : edit == nullptr
                ? "modal text " + std::to_string(id) + " none"
                : "modal text " + std::to_string(id) + " " + edit->text().toStdString());
    } else if (line.rfind("modal edit ", 0) == 0 || line.rfind("modal click ", 0) == 0) {
        auto* dialog = qobject_cast<CColoredDialog*>(QApplication::activeModalWidget());
        std::istringstream words(line.substr(6));
        std::string verb, text;
        int id = 0;
        words >> verb >> id;
        std::getline(words >> std::ws, text);
        QWidget* control = dialog != nullptr ? dialog->item(id) : nullptr;
        auto* edit = qobject_cast<QLineEdit*>(control);
        auto* button = qobject_cast<QAbstractButton*>(control);
        if (dialog == nullptr) {
            say("modal none");
        } else if (!usable(control, dialog) ||
                   (verb == "edit" ? edit == nullptr : button == nullptr)) {
            say("modal " + std::to_string(id) + " disabled");
        } else if (verb == "edit") {
            say("modal edit " + std::to_string(id) +
                (typeAndLeave(edit, QString::fromStdString(text)) ? " done" : " nofocus"));
        } else {
            QTimer::singleShot(0, button, [button] { clickAsUser(button); });
            say("modal click " + std::to_string(id) + " done");
        }
    } else if (line == "modal" || line == "modal accept") {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            say("modal none");
        } else if (line == "modal") {
            say("modal " + dialog->windowTitle().toStdString());
        } else {
            dialog->accept();
            say("done modal accept");
        }
    } else if (line == "frames") {
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
        const unsigned long long n =
            frame != nullptr ? frame->acquisition().m_framesProcessed.load() : 0;
        char text[96];
        std::snprintf(text, sizeof text, "frames %llu %lld %ld", n, static_cast<long long>(now),
                      residentKilobytes());
        say(text);
    } else {
        say("unknown " + line);
    }
}

// Reads stdin on the GUI thread, as the frame's own messages arrive. Owned by the application.
class Inlet : public QObject {
public:
    explicit Inlet(QObject* parent)
        : QObject(parent), m_notifier(STDIN_FILENO, QSocketNotifier::Read, this) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readSome(); });
    }

private:
    void readSome() {
        char chunk[512];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            // The test that drove us is gone: end as a user closing the window would.
            m_notifier.setEnabled(false);
            closeFrame();
            return;
        }
        m_pending.append(chunk, static_cast<std::size_t>(got));
        for (auto end = m_pending.find('\n'); end != std::string::npos;
             end = m_pending.find('\n')) {
            const std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            run(line);
        }
    }

    QSocketNotifier m_notifier;
    std::string m_pending;
};

} // namespace

int main(int argc, char** argv) {
    lumetra::assembly::ProgramHooks hooks;
    hooks.beforeStart = [] {
        lumetra::platform::setMessageBoxHandler([](const BoxRequest& request) {
            say("box " + request.text);
            return givenAnswer(request.text).value_or(firstButtonAnswer(request.buttons));
        });
        lumetra::platform::setFileDialogHandler([](const lumetra::platform::FileDialogRequest&)
                                                    -> std::optional<std::filesystem::path> {
            std::optional<std::filesystem::path> answer;
            if (!g_fileAnswers.empty()) {
                answer = g_fileAnswers.front();
                g_fileAnswers.pop_front();
            }
            say("dialog " + (answer ? answer->string() : std::string()));
            return answer;
        });
    };
    hooks.beforeLoop = [] {
        new Inlet(QCoreApplication::instance());
        if (CMainFrame* frame = theApp.m_pMainFrame) {
            QObject::connect(frame, &CMainFrame::m2StepShown, frame, [] { ++g_m2Steps; });
        }
        QTimer::singleShot(0, [] { say("ready"); });
    };
    return lumetra::assembly::runProgram(argc, argv, hooks);
}
