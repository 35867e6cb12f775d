#pragma once

#include <QString>

#include <string>

class CImageRecord;
class CTab2D;
class QImage;
class QWidget;

// The writers every picture leaves the program through: the 2D view's false-colour picture as a
// 24-bit BMP or a JPEG, and windows as they are shown. GUI thread (they read the views).

// The 2D page's picture as shown; a page that has shown nothing yet shows `record` first.
void SaveImageAsBmp(CTab2D& page, const CImageRecord& record, const std::string& path);
// The same picture as a JPEG, encoded in memory.
void SaveImageAsJpeg(CTab2D& page, const CImageRecord& record, const QString& path);
// The window without its top 52 pixels (its title and tool rows): a JPEG when the path holds
// "jpg" anywhere (case-sensitive), else a BMP through writeBMP. False when nothing was written.
bool CaptureWindowToFile(const QString& path, QWidget* window);
// A bitmap file of the image's own bit count (with a palette below 24 bits); each failure is told
// in a box of its own. False when no file was written.
bool writeBMP(const QImage& bitmap, const QString& path);
// JPEG at the best quality the encoder offers; false when the file cannot be written.
bool SaveBitmapAsJpeg(const QImage& bitmap, const QString& path);
