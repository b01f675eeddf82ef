#pragma once
// The detail pane of one application: its identity, its footprint split into the application and its support files,
// the support files with their kind and how surely they belong to it, and "Show in Files" and "Uninstall…". It shows
// a copy of the application handed in by the screen and keeps no state of its own.

#include <QWidget>

#include "applications/ApplicationScanner.h"
#include "kit/KitText.h"

class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;

namespace vellumin {

class AppStore;
class KitEnvironment;

class AppDetail : public QWidget {
public:
    AppDetail(AppStore& store, KitEnvironment& env, corvand::InstalledApplication app, QWidget* parent = nullptr);

    const corvand::InstalledApplication& app() const { return app_; }
    // Null when the application cannot be uninstalled from here (system, or this program).
    QAbstractButton* uninstallButton() const { return uninstall_; }
    QAbstractButton* showButton() const { return show_; }
    // The accent share of the footprint bar, 0 to 1.
    double applicationShare() const;

private:
    QWidget* header();
    QWidget* footprint();
    QWidget* supportList();

    AppStore& store_;
    KitEnvironment& env_;
    corvand::InstalledApplication app_;
    QAbstractButton* uninstall_ = nullptr;
    QAbstractButton* show_ = nullptr;
};

// The icon of an application at `side` points: its theme or file icon, else the generic application symbol.
QWidget* makeApplicationIcon(KitEnvironment& env, const corvand::InstalledApplication& app, int side);
// A plain button drawn as a symbol, and a symbol alone, in the muted colour.
QAbstractButton* makeSymbolButton(KitEnvironment& env, const QString& symbol);
QWidget* makeSymbolView(KitEnvironment& env, const QString& symbol, int side);

namespace applications {
// A text style in the muted colour, shared by the two screens.
TextStyle muted(double size, bool wrap = false);
} // namespace applications

} // namespace vellumin
