#pragma once
// The one way a file name or path reaches the screen, wherever it is shown: the title, a list row, a card, a menu.

#include <string_view>

#include <QString>

namespace vellumin {

// `bytes` (a name or path as scanned, any bytes) as shown: one line, each control character and each byte that is not
// UTF-8 written as visibleText writes it ("\n", "\t", "\x1b", "\u2028", "caf\xe9"), so two different names never
// show alike. For display only: every file operation keeps the bytes.
QString shownName(std::string_view bytes);

// shownName for a label in which "&" marks a keyboard shortcut (a menu item, a button, a tab): each "&" is doubled, so
// a name such as "R&D" shows as itself and no letter of it is underlined.
QString shownMenuName(std::string_view bytes);

} // namespace vellumin
