#pragma once

#include <QIcon>

namespace lumetra::res {

// The 32 x 32 icons of the settings pages' group boxes, drawn by the program, by icon id.
QIcon groupIcon(int iconId);

} // namespace lumetra::res
