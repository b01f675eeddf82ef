/*
 * Builds the program's parts in dependency order and passes events between them. Store,
 * environment, window, portal and tray are made in the constructor; start() then begins the
 * portal's reading, shows the window and opens the links. Links from later starts take the same
 * openLink() path once serve() has attached the server. A run ends either through the destructor,
 * which takes the parts down in order, or through leave(), which skips destructors.
 */
#include "app/VelluminApplication.h"

#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "app/SettingsPortal.h"
#include "app/LinkServer.h"
#include "kit/KitEnvironment.h"
#include "kit/KitStyle.h"
#include "shell/MainWindow.h"
#include "shell/WorkspaceShell.h"
#include "tray/TrayController.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

std::optional<Workspace> startWorkspaceFromEnvironment() {
    const QByteArray name = qgetenv("VELLUMIN_START_WORKSPACE");
    if (name.isEmpty()) return std::nullopt;
    return workspaceFromRawValue(std::string_view(name.constData(), static_cast<size_t>(name.size())));
}

VelluminApplication::VelluminApplication(QApplication& application, ShellHooks hooks, std::unique_ptr<AppStore> store)
    : application_(application), store_(store ? std::move(store) : std::make_unique<AppStore>()) {
    // The style, palette and fonts come first, so every view measures its text with the interface fonts.
    environment_ = std::make_shared<KitEnvironment>(KitAssets::forApplication());
    // Set before applyKitStyle is handed the environment, so styling starts from the stored
    // choice.
    environment_->setHighContrast(*store_->highContrast);
    applyKitStyle(application_, *environment_);
    // The "System Health" command opens or closes the tray's panel (a small window where the desktop has no tray).
    hooks.toggleHealthPanel = [this](AppStore&) {
        // The hook is handed over before the tray exists, so it looks at tray_ when called and
        // does nothing while that is null.
        if (tray_) tray_->toggle();
    };
    window_ = std::make_unique<MainWindow>(*store_, std::move(hooks), environment_);

    // Connected here but idle until start(), so no answer can come before its receivers are in
    // place.
    portal_ = new SettingsPortal(this);
    connect(portal_, &SettingsPortal::contrastChanged, this, [this](bool on) { window_->shell().setSystemContrast(on); });
    connect(portal_, &SettingsPortal::reduceMotionChanged, this,
            [this](bool on) { window_->environment().setReduceMotion(on); });

    TrayController::Options tray;
    tray.showMainWindow = [this] { window_->bringForward(); };
    tray.quit = [this] { application_.quit(); };
    tray.shownChanged = [this] { refreshTray(); }; // a tray that starts later keeps the program running too
    tray_ = new TrayController(*store_, *environment_, std::move(tray), this);
    connect(store_.get(), &StoreAnnouncer::changed, this, [this](StoreField field) {
        if (field == StoreField::showMenuBar) refreshTray();
    });
    // The connections report only later changes, so the quit rule is set once by hand.
    refreshTray();
}

VelluminApplication::~VelluminApplication() {
    // The panel and the window's views refer to the store: they go first.
    delete tray_;
    // Cleared so that the health panel hook and trayShown() find no tray while the window is torn
    // down.
    tray_ = nullptr;
    window_.reset();
}

bool VelluminApplication::trayShown() const { return tray_ && tray_->trayShown(); }

// With the tray shown, closing the last window must not end the event loop; without it nothing
// would be left to reopen the window, so closing quits.
void VelluminApplication::refreshTray() { application_.setQuitOnLastWindowClosed(!trayShown()); }

void VelluminApplication::start(const QStringList& links) {
    portal_->start();
    // Navigates before the window comes forward, so it opens on the requested workspace.
    if (const auto workspace = startWorkspaceFromEnvironment()) store_->navigate(*workspace);
    window_->bringForward();
    for (const QString& link : links) openLink(link);
    if (qEnvironmentVariableIsSet("VELLUMIN_REPORT_ASSETS")) {
        std::fputs(assetReport(environment_->assets()).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
}

void VelluminApplication::openLink(const QString& link) {
    store_->openExternal(link.toStdString());
    window_->bringForward();
}

void VelluminApplication::attach(LinkServer& server) {
    server_ = &server;
    connect(&server, &LinkServer::linkReceived, this, &VelluminApplication::openLink);
    connect(&server, &LinkServer::activationRequested, this, [this] { window_->bringForward(); });
}

} // namespace vellumin

namespace vellumin {

void VelluminApplication::serve(LinkServer& server, InstanceRole role) {
    // A start that runs alone has no listening socket, and one that handed over its links is about
    // to end.
    if (role == InstanceRole::alone || role == InstanceRole::handedOver) return;
    attach(server);
    if (role == InstanceRole::tookOver) store_->notify(kTookOverNotice, false);
}

void VelluminApplication::leave(int code) {
    store_->stopAllWork();
    window_->hide();
    // The _Exit below runs no LinkServer destructor, so the socket is closed here; server_ is null
    // if none was attached or it is already destroyed.
    if (server_) server_->close();
    // _Exit need not write out buffered output, so both streams are flushed first.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

} // namespace vellumin
