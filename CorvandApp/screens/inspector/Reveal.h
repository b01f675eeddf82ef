#pragma once
// Shows a file or folder selected in the desktop's file manager (D-Bus org.freedesktop.FileManager1.ShowItems); when
// no file manager answers, opens the folder that holds it. Returns at once; nothing is executed through a shell.

#include <string>

namespace vellumin {

void revealInFiles(const std::string& path);

} // namespace vellumin
