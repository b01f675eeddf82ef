/*
 * Supplies the setup steps a preview's main() runs in turn: style the application, build store
 * options, then open a window. The window's layout is the link between window(), which installs
 * it, and column(), which fetches it.
 */
#include "previewkit/PreviewKit.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "kit/KitEnvironment.h"
#include "kit/KitStyle.h"
#include "kit/StatusOrb.h"

namespace vellumin::preview {

QString optionValue(const QStringList& args, const QString& name) {
    const qsizetype i = args.indexOf(name);
    // With three arguments and `name` at index 1, 2 < 3 yields args[2]; at index 2, 3 < 3 fails.
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

KitEnvironment* environment(QApplication& app, bool highContrast) {
    auto* env = new KitEnvironment(KitAssets::forApplication(), &app);
    env->setHighContrast(highContrast);
    applyKitStyle(app, *env);
    return env;
}

AppStore::Options isolatedOptions(const QTemporaryDir& scratch) {
    AppStore::Options options;
    // Only path text is kept, so `scratch` must outlive the store: its destructor deletes the
    // folder.
    options.supportPath = (scratch.path() + "/support").toStdString();
    options.preferences = AppPreferences::isolated((scratch.path() + "/config").toStdString());
    options.fullDiskAccessCheck = [] { return FullDiskAccessStatus::available; };
    options.homePath = QDir::homePath().toStdString();
    return options;
}

CelestialBackground* window(KitEnvironment& env, const QString& title) {
    auto* shown = new CelestialBackground(env);
    shown->setWindowTitle(title);
    auto* layout = new QVBoxLayout(shown);
    layout->setContentsMargins(0, 0, 0, 0);
    return shown;
}

// The cast is unchecked, so pass only widgets made by window().
QVBoxLayout* column(QWidget* window) { return static_cast<QVBoxLayout*>(window->layout()); }

} // namespace vellumin::preview
