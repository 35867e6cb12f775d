#pragma once

class CMainFrame;

// Joins the subsystems to the shell. The frame, the view and their dialogs know only the hosts of
// shell/FrameHosts.h, the view's page factories and the frame's command and message handlers; each
// area below fills its share of them. main() calls installBeforeFrame() before the frame is
// created, which installs every host (CLumetraApp::InitInstance refuses to make a frame while one
// is missing), and InitInstance calls installOnFrame() once the frame exists. Tests that build a
// bare frame call neither and install the do-nothing hosts of tests/support instead; an area's
// OnFrame installs its hosts too, for the tests that assemble only that area.
namespace lumetra::assembly {

void installBeforeFrame();
// The machine's free memory, free disk space and AC line, as the platform reads them.
void installSystemSourcesBeforeFrame();
void installOnFrame(CMainFrame& frame);

// The camera list, camera search and connection, capture control and the processing thread.
void installAcquisitionBeforeFrame();
void installAcquisitionOnFrame(CMainFrame& frame);
// The relative-position, fixed-crosshair, divergence and camera-lens pages.
void installOptionPagesBeforeFrame();
// The bus's hot-plug notices as the frame's device changes.
void installDeviceChangeOnFrame(CMainFrame& frame);
// The 2D and 3D display pages.
void installDisplayBeforeFrame();
void installDisplayOnFrame(CMainFrame& frame);
// The pipe servers and clients.
void installRemoteBeforeFrame();
void installRemoteOnFrame(CMainFrame& frame);
// The Data Acquisition page, the settings files and data logging.
void installFilesBeforeFrame();
void installFilesOnFrame(CMainFrame& frame);
// The update check, the USB 2.0 notice and the Contact Support page.
void installUpdateBeforeFrame();
void installUpdateOnFrame(CMainFrame& frame);
// The ribbon's command handlers and command state, and the opening of a dropped or named file.
void installCommandsBeforeFrame();
void installCommandsOnFrame(CMainFrame& frame);
// The printed reports' commands.
void installReportsOnFrame(CMainFrame& frame);
// The motorised stage: the manual M2 page's stage row, and the list's share of the M2 report.
void installStageBeforeFrame();
// The M2 accessory's pages: results (and the calibration, parameters and beams pages).
void installM2PagesBeforeFrame();
void installM2ToolsBeforeFrame();
void installM2OnFrame(CMainFrame& frame);
// The manual M2 list's ribbon commands and its share of the reports.
void installManualM2OnFrame(CMainFrame& frame);

} // namespace lumetra::assembly
