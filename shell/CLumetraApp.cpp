/*
 * Takes the program from its arguments to a shown main frame, filters that frame's key presses and
 * takes everything down again. InitInstance checks the named file first, then builds the frame,
 * publishes its pointer, installs the key filter and creates the view's pages before it touches
 * the camera or opens a file. ExitInstance removes the filter and clears the pointer before the
 * frame is destroyed.
 */
#include "shell/CLumetraApp.h"

#include "platform/MessageBox.h"
#include "platform/MessageCall.h"
#include "shell/CColoredDialog.h"
#include "shell/CLumetraView.h"
#include "shell/CMainFrame.h"
#include "shell/CommandLine.h"
#include "shell/FrameHosts.h"
#include "shell/UserMessages.h"
#include "shell/assembly/ApplicationAssembly.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStyle>
#include <QTextEdit>

// A global is destroyed after main returns, while the frame's widgets need a living QApplication.
// ExitInstance should therefore be called before that object goes.
CLumetraApp theApp;

namespace {

// Edit boxes that take keys even when they are not edit controls of ours.
constexpr int kKeyIds[] = {1067, 1068, 1110, 1111, 1156, 32849, 32853, 32949, 32954, 32961, 32974};

// A stored list replaces the defaults only when it holds exactly three words; a missing one or any
// other length leaves them all in place.
std::array<std::string, 3> serviceWords() {
    auto words = lumetra::shell::defaultServiceWords();
    const QStringList stored = QSettings().value("Service/Words").toStringList();
    if (stored.size() == 3) {
        for (int i = 0; i < 3; ++i) {
            words[i] = stored[i].toStdString();
        }
    }
    return words;
}

bool takesKeys(const QWidget* focus) {
    if (focus == nullptr) {
        return false;
    }
    if (qobject_cast<const QLineEdit*>(focus) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(focus) != nullptr ||
        qobject_cast<const QPlainTextEdit*>(focus) != nullptr ||
        qobject_cast<const QTextEdit*>(focus) != nullptr) {
        return true;
    }
    // A widget without an id yields 0, which is not in the list, so it does not take keys.
    const int id = CColoredDialog::itemId(focus);
    for (int k : kKeyIds) {
        if (k == id) {
            return true;
        }
    }
    return false;
}

// The standard keys with Ctrl by which a text box edits its text.
bool isEditingKey(const QKeyEvent& key) {
    static constexpr QKeySequence::StandardKey kEditing[] = {
        QKeySequence::SelectAll,
        QKeySequence::Copy,
        QKeySequence::Cut,
        QKeySequence::Paste,
        QKeySequence::Undo,
        QKeySequence::Redo,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::SelectStartOfDocument,
        QKeySequence::SelectEndOfDocument,
    };
    for (QKeySequence::StandardKey k : kEditing) {
        // Matching by standard key follows the platform's own bindings instead of fixed key codes.
        if (key.matches(k)) {
            return true;
        }
    }
    return false;
}

// The command line's file request: a parameter that is not a flag. Flags begin with a minus, or
// are a slash and one word ("/QUALIFICATION"); absolute paths hold further slashes.
bool isFlag(const QString& p) {
    return p.startsWith('-') || (p.startsWith('/') && p.indexOf('/', 1) < 0);
}

// When several parameters qualify, the last one wins; the result is empty when none does.
QString fileParameter(const QStringList& arguments) {
    QString file;
    for (const QString& p : arguments) {
        if (!p.isEmpty() && !isFlag(p)) {
            file = p;
        }
    }
    return file;
}

} // namespace

CLumetraApp::CLumetraApp() = default;

CLumetraApp::~CLumetraApp() {
    ExitInstance();
}

bool CLumetraApp::InitInstance(const QStringList& arguments) {
    const std::string raw = arguments.join(QLatin1Char(' ')).toStdString();
    const auto info = lumetra::shell::parseCommandLine(raw, serviceWords());
    m_bServiceMode = info.serviceMode ? 1 : 0;
    m_bQualification = info.qualification ? 1 : 0;

    const int icon = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    m_dScaleX = lumetra::shell::displayScaleFactor(icon);
    m_dScaleY = lumetra::shell::displayScaleFactor(icon);

    m_bCommandLineDone = info.commandLineDone ? 1 : 0;
    m_commandLine = QString::fromStdString(info.text);

    // A named document must exist, whatever its extension.
    // Quotes around the path are the caller's, not the file's (the opening removes them too).
    const QString document = fileParameter(arguments).remove(QLatin1Char('"'));
    // Checked before the frame exists, so a refusal leaves nothing to undo.
    if (!document.isEmpty() && !QFileInfo::exists(document)) {
        lumetra::platform::messageBox("Failed to open document.", lumetra::platform::BoxButtons::Ok,
                                      lumetra::platform::BoxIcon::Warning);
        return false;
    }

    // The frame, its pages and its dialogs ask the subsystems' hosts from their first moment.
    lumetra::shell::frameHosts().requireAll();
    m_frame = std::make_unique<CMainFrame>();
    if (m_frame->OnCreate() != 0) {
        // m_pMainFrame has not been set yet, so no stale pointer is left behind.
        m_frame.reset();
        return false;
    }
    m_nApplicationLook = m_frame->startup().applicationLook;
    // The options are read before the camera search can consult them.
    m_frame->LoadStartupConfig();
    // Has to be set before InitCameraDefaults, which marks the link as connected through it, and
    // before key presses can be filtered.
    m_pMainFrame = m_frame.get();
    if (m_assemble) {
        lumetra::assembly::installOnFrame(*m_frame);
    }
    if (!m_filterInstalled) {
        // Installed on the application, the filter sees the events of every object, which is why
        // eventFilter checks the window itself.
        qApp->installEventFilter(this);
        m_filterInstalled = true;
    }
    // Creates the pages, which the file opening below looks up with page().
    m_frame->GetActiveView()->OnInitialUpdate();
    m_frame->show();

    auto& hosts = lumetra::shell::frameHosts();
    if (m_frame->startup().pipelineOnStartup) {
        hosts.remoteLinks().startPipelineOnStartup();
    }
    InitCameraDefaults();
    if (hosts.camera().hasCamera()) {
        hosts.startup().copyCameraToSetupPage();
    }
    m_frame->UpdateConnectionButton();

    // A file named at start-up is opened only now, when the pages exist and the camera defaults
    // have been applied. The flag is set afterwards whatever the file mode was.
    if (m_bCommandLineDone == 0) {
        if (info.fileMode == lumetra::shell::StartupFileMode::ImageFile) {
            hosts.documents().openImageFile(info.text);
        } else if (info.fileMode == lumetra::shell::StartupFileMode::M2BeamFile) {
            if (!hosts.m2Tools().m2ToolsOpen()) {
                hosts.m2Tools().openM2Tools();
            }
            // The message carries the path as NUL-terminated UTF-16.
            const QString path = m_commandLine;
            auto* page = dynamic_cast<lumetra::platform::MessageReceiver*>(
                m_frame->GetActiveView()->page(CLumetraView::kM2Manual));
            lumetra::platform::sendMessage(page, UM_M2_OPEN_FILE_PATH, 0,
                                           reinterpret_cast<std::intptr_t>(path.utf16()));
        }
        m_bCommandLineDone = 1;
        m_commandLine.clear();
    }
    return true;
}

void CLumetraApp::ExitInstance() {
    if (m_filterInstalled && qApp != nullptr) {
        qApp->removeEventFilter(this);
        m_filterInstalled = false;
    }
    // Cleared first, so that code running during the frame's destruction finds null here and not a
    // half-destroyed frame.
    m_pMainFrame = nullptr;
    m_frame.reset();
}

int CLumetraApp::InitCameraDefaults() {
    auto& startup = lumetra::shell::frameHosts().startup();
    lumetra::shell::StartupCamera* camera = startup.startupCamera();
    if (camera == nullptr || camera->cameraListEmpty()) {
        return 0;
    }
    // Returns before anything is changed, so the call can be repeated once the buffers exist.
    if (!camera->hasTransferBuffers()) {
        return 1;
    }
    if (m_pMainFrame != nullptr) {
        m_pMainFrame->link().m_connectionState = CMainFrame::ConnectionState::Connected;
    }
    lumetra::shell::CamSetupDefaults setup;
    lumetra::shell::applyCameraDefaults(*camera, setup);
    startup.applySetupDefaults(setup);
    return 0;
}

// Returning true consumes the key and false lets it go on to its receiver. Only key presses are
// examined; other events pass untouched.
bool CLumetraApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || m_pMainFrame == nullptr) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Qt also delivers keys to window objects that are not widgets; those pass, as do keys meant
    // for separate dialogs.
    if (widget == nullptr || widget->window() != m_pMainFrame) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    auto& display = lumetra::shell::frameHosts().displayPages();
    // A text box keeps its own editing keys (select all, copy, paste, undo, word moves); the
    // window's Ctrl keys work everywhere else, and in a text box for the keys it does not use.
    if ((key->modifiers() & Qt::ControlModifier) && isEditingKey(*key) &&
        takesKeys(QApplication::focusWidget())) {
        return false;
    }
    if (key->modifiers() & Qt::ControlModifier) {
        const int k = key->key();
        int delta = 0;
        // Each sign is paired with a neighbour that shares its key on common layouts, so Ctrl with
        // = zooms in without Shift.
        if (k == Qt::Key_Minus || k == Qt::Key_Underscore) {
            delta = -100;
        } else if (k == Qt::Key_Plus || k == Qt::Key_Equal) {
            delta = 100;
        }
        if (delta != 0) {
            // Both tests are made independently: if both plots are shown, one key press zooms
            // both.
            if (m_pMainFrame->is2DPageShown()) {
                display.zoom2D(delta);
            }
            if (m_pMainFrame->is3DPageShown()) {
                display.zoom3D(delta);
            }
        } else if (k == Qt::Key_Left || k == Qt::Key_Up || k == Qt::Key_Right ||
                   k == Qt::Key_Down) {
            display.pan2D(k);
        }
        // Consumed even when nothing was done, so Ctrl+S, for example, does not reach the focused
        // widget.
        return true;
    }
    // With the focus on an ordinary button without a listed id, Space is swallowed and does not
    // press it.
    return !takesKeys(QApplication::focusWidget());
}
