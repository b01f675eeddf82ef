#pragma once
// What a screen shows, for widget tests: the texts of the kit's text views below a widget.

#include <algorithm>
#include <vector>

#include <QString>
#include <QWidget>

#include "kit/KitText.h"

namespace vellumin::testing {

// The text of every KitText below `w`, in the order findChildren gives them. KitText has no meta-object of its own,
// so the cast is a dynamic one.
inline std::vector<QString> kitTexts(const QWidget& w) {
    std::vector<QString> out;
    for (QWidget* child : w.findChildren<QWidget*>())
        if (auto* t = dynamic_cast<KitText*>(child)) out.push_back(t->text());
    return out;
}

// Whether one of those texts is exactly `text`.
inline bool showsText(const QWidget& w, const QString& text) {
    const std::vector<QString> all = kitTexts(w);
    return std::find(all.begin(), all.end(), text) != all.end();
}

} // namespace vellumin::testing
