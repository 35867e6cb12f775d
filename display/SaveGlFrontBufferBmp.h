#pragma once

#include <string>

// Writes the viewport of the current OpenGL context, as last drawn, to a 24-bit BMP file whose
// width is the viewport's rounded down to a multiple of 4. Returns 1 when the file was written,
// 0 when there is no current context, the pixels cannot be read or the file cannot be written.
int SaveGlFrontBufferBmp(const std::string& path);
