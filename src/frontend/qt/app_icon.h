// The program's icon: one 128 x 128 picture with 32 bits per pixel, drawn
// here so that it needs no file beside the program.
#pragma once

#include <QImage>

namespace tesora {

inline constexpr int kAppIconSize = 128;

// An open telephone book under a magnifying glass, on a rounded blue square
// with a transparent surround.
QImage AppIcon();

}  // namespace tesora
