#pragma once
// What the preview programs (tools/*-preview) set up before their screen: the interface environment with the kit's
// style, a store over throw-away folders, and a window on the celestial background holding one column.

#include <QString>
#include <QStringList>

#include "viewmodel/AppStore.h"

class QApplication;
class QTemporaryDir;
class QVBoxLayout;

namespace vellumin {

class CelestialBackground;
class KitEnvironment;

namespace preview {

// The word after `name` in `args`; empty when `name` is missing or last.
QString optionValue(const QStringList& args, const QString& name);

// The interface environment over the built fonts and icons, owned by `app`, with the kit's style applied to `app`.
KitEnvironment* environment(QApplication& app, bool highContrast = false);

// Store options with support and preferences folders inside `scratch`, full file access available and the user's
// home folder as home.
AppStore::Options isolatedOptions(const QTemporaryDir& scratch);

// A window titled `title` on the celestial background, with a column without margins to put the screen in; column()
// answers that column.
CelestialBackground* window(KitEnvironment& env, const QString& title);
QVBoxLayout* column(QWidget* window);

} // namespace preview
} // namespace vellumin
