#include "app/VelluminApplication.h"

#include <cstdio>

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

#include "app/SettingsPortal.h"
#include "app/LinkServer.h"
#include "kit/KitEnvironment.h"
#include "kit/KitStyle.h"
#include "kit/PaintKit.h"
#include "shell/MainWindow.h"
#include "shell/WorkspaceShell.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

std::optional<Workspace> startWorkspaceFromEnvironment() {
    const QByteArray name = qgetenv("VELLUMIN_START_WORKSPACE");
    if (name.isEmpty()) return std::nullopt;
    return workspaceFromRawValue(std::string_view(name.constData(), static_cast<size_t>(name.size())));
}

namespace {

// The tray picture: the brand illustration when present, else the sparkles symbol in the accent colour.
QIcon trayIcon(const KitEnvironment& environment) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (const QImage* brand = environment.assets().artwork(QStringLiteral("brand")))
        painter.drawImage(QRectF(0, 0, 64, 64), *brand);
    else
        paintSymbol(painter, environment.assets(), QStringLiteral("sparkles"), QPointF(32, 32), 44,
                    environment.theme().accent);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

VelluminApplication::VelluminApplication(QApplication& application, ShellHooks hooks, std::unique_ptr<AppStore> store)
    : application_(application), store_(store ? std::move(store) : std::make_unique<AppStore>()) {
    // The style, palette and fonts come first, so every view measures its text with the interface fonts.
    environment_ = std::make_shared<KitEnvironment>(KitAssets::forApplication());
    environment_->setHighContrast(*store_->highContrast);
    applyKitStyle(application_, *environment_);
    window_ = std::make_unique<MainWindow>(*store_, std::move(hooks), environment_);

    portal_ = new SettingsPortal(this);
    connect(portal_, &SettingsPortal::contrastChanged, this, [this](bool on) { window_->shell().setSystemContrast(on); });
    connect(portal_, &SettingsPortal::reduceMotionChanged, this,
            [this](bool on) { window_->environment().setReduceMotion(on); });

    tray_ = new QSystemTrayIcon(trayIcon(*environment_), this);
    tray_->setToolTip(QStringLiteral("Vellumin"));
    auto* menu = new QMenu(window_.get());
    connect(menu->addAction(QStringLiteral("Open Vellumin")), &QAction::triggered, this,
            [this] { window_->bringForward(); });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Quit")), &QAction::triggered, &application_, &QApplication::quit);
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) window_->bringForward();
    });
    connect(store_.get(), &StoreAnnouncer::changed, this, [this](StoreField field) {
        if (field == StoreField::showMenuBar) refreshTray();
    });
    refreshTray();
}

VelluminApplication::~VelluminApplication() {
    // The window's views refer to the store: they go first.
    window_.reset();
}

bool VelluminApplication::trayShown() const { return tray_ && tray_->isVisible(); }

void VelluminApplication::refreshTray() {
    const bool shown = *store_->showMenuBar && QSystemTrayIcon::isSystemTrayAvailable();
    tray_->setVisible(shown);
    application_.setQuitOnLastWindowClosed(!shown);
}

void VelluminApplication::start(const QStringList& links) {
    portal_->start();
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
    connect(&server, &LinkServer::linkReceived, this, &VelluminApplication::openLink);
    connect(&server, &LinkServer::activationRequested, this, [this] { window_->bringForward(); });
}

} // namespace vellumin
