#pragma once

// Resource ids and private messages of LumetraUpdater.
namespace lumetra::updater {

inline constexpr int IDR_MAINFRAME = 128; // the program's icon
inline constexpr int IDD_CONTROLENDPOINT_DIALOG = 312;
inline constexpr int IDC_FIRMWARE_PATH = 1008; // static text: the firmware path
inline constexpr int IDC_PROGRESS = 1013;
inline constexpr int IDC_UPDATE = 1014;

inline constexpr unsigned WM_USER = 0x0400;
// wParam: percent done (0 to 100).
inline constexpr unsigned UM_UPDATE_PROGRESS = WM_USER + 1;

} // namespace lumetra::updater
