#pragma once

// Control ids of the M2 list and stage page (dialog 455) that other parts of the program read.
namespace lumetra::res::m2manual {

constexpr int kDialogId = 455;

// The list's buttons whose enabled state the ribbon's M2 file commands follow.
constexpr int kClearAll = 1254;
constexpr int kExport = 1260;
constexpr int kLoad = 1261;
constexpr int kSave = 1262;

} // namespace lumetra::res::m2manual
