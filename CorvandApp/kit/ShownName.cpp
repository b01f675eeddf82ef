/*
 * Turns raw name bytes into display text: visibleText rewrites them, the result is read as UTF-8,
 * and the menu form then doubles each ampersand.
 */
#include "kit/ShownName.h"

#include "kit/TextHelpers.h"

namespace vellumin {

QString shownName(std::string_view bytes) {
    const std::string visible = visibleText(bytes);
    return QString::fromUtf8(visible.data(), static_cast<qsizetype>(visible.size()));
}

QString shownMenuName(std::string_view bytes) {
    QString text = shownName(bytes);
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

} // namespace vellumin
