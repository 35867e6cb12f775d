#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class CMainFrame;

// The application object: start-up, the keyboard filter, and the few process-wide values other
// parts read (above all the frame pointer).
class CLumetraApp : public QObject {
    Q_OBJECT
public:
    CLumetraApp();
    ~CLumetraApp() override;

    // Start-up (command line, frame, start-up options, camera defaults, a named file). The
    // arguments joined by blanks are the command-line tail the forms are read from. False ends
    // the program before the event loop.
    bool InitInstance(const QStringList& arguments);
    // Destroys the frame (after it closed); safe to call twice.
    void ExitInstance();
    // 0: done or no camera; 1: the current camera has no transfer buffers yet.
    int InitCameraDefaults();
    // The start-up update check; the camera search thread runs it once per run.
    void CheckForUpdates();

    CMainFrame* m_pMainFrame = nullptr;
    int m_bServiceMode = 0;
    int m_bQualification = 0;
    unsigned char m_bCommandLineDone = 1;
    unsigned char m_bPipelineThreadAllowed = 1;
    unsigned m_nApplicationLook = 0;
    double m_dScaleX = 1.0;
    double m_dScaleY = 1.0;
    QString m_commandLine;
    // The program joins its subsystems to the frame (lumetra::assembly); tests of the bare shell
    // leave it off.
    bool m_assemble = false;

protected:
    // The keyboard filter: every key-down with Control held is consumed (Ctrl with minus or plus
    // zooms the shown plots, with an arrow pans the 2D plot); other key-downs reach only edit
    // boxes. Applies to the frame's own window.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<CMainFrame> m_frame;
    bool m_filterInstalled = false;
};

extern CLumetraApp theApp;
