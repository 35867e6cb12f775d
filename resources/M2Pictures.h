#pragma once

#include <QIcon>
#include <QPixmap>

namespace lumetra::res {

// The pictures of the M2 dialogs and pages, drawn by the program, by resource id: the done
// (559) and canceled (560) notices, the results page's caustic (490).
QPixmap m2Picture(int pictureId);
// The 32 x 32 icons of the M2 dialogs: the lens (412) and the active area (367).
QIcon m2DialogIcon(int iconId);

inline constexpr int kM2DonePicture = 559;
inline constexpr int kM2CanceledPicture = 560;
inline constexpr int kM2ResultsPicture = 490;
inline constexpr int kM2LensIcon = 412;
inline constexpr int kM2ActiveAreaIcon = 367;

} // namespace lumetra::res
