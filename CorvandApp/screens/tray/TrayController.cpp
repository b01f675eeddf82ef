#include "tray/TrayController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "kit/KitEnvironment.h"
#include "kit/PaintKit.h"
#include "tray/HealthPanel.h"
#include "tray/PanelTexts.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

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

// The window that carries the panel: it reports its own hiding (a popup closes when the user clicks elsewhere or
// presses Escape; the window when the user closes it), and whether a mouse button was down then (a click elsewhere).
class PanelHost : public QWidget {
public:
    PanelHost(Qt::WindowFlags flags, std::function<void(bool byClick)> hidden)
        : QWidget(nullptr, flags), hidden_(std::move(hidden)) {
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

protected:
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        if (hidden_)
            hidden_(QGuiApplication::mouseButtons() != Qt::NoButton);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Escape, and the "System Health" shortcut that opened it (the popup holds the keyboard, so the main
        // window's command cannot close it).
        const bool healthShortcut =
            event->key() == Qt::Key_M && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
        if (event->key() == Qt::Key_Escape || healthShortcut) {
            hide();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    std::function<void(bool)> hidden_;
};

} // namespace

TrayController::TrayController(AppStore& store, KitEnvironment& env, Options options, QObject* parent)
    : QObject(parent), store_(store), env_(env), options_(std::move(options)) {
    if (!options_.trayAvailable)
        options_.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!options_.quit)
        options_.quit = [] { QCoreApplication::quit(); };
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        if (field == StoreField::showMenuBar)
            refreshItem();
    });
    trayWatch_.setInterval(options_.trayPoll);
    connect(&trayWatch_, &QTimer::timeout, this, [this] { refreshItem(); });
    refreshItem();
}

TrayController::~TrayController() {
    if (QWidget* host = host_) {
        // The store outlives the controller: it learns that the panel went away (hiding clears host_).
        host->hide();
        delete host;
    }
    delete menu_;
}

HealthPanel* TrayController::panel() const {
    return panel_;
}

bool TrayController::trayMode() const {
    return options_.trayAvailable();
}

bool TrayController::trayShown() const {
    return item_ != nullptr;
}

void TrayController::refreshItem() {
    setVisible(*store_.showMenuBar && trayMode());
    const bool waiting = *store_.showMenuBar && !item_;
    if (waiting && !trayWatch_.isActive())
        trayWatch_.start();
    else if (!waiting)
        trayWatch_.stop();
}

void TrayController::setVisible(bool visible) {
    if (visible && !item_) {
        item_ = new QSystemTrayIcon(trayIcon(env_), this);
        item_->setToolTip(QStringLiteral("Vellumin · System health"));
        if (!menu_) {
            menu_ = new QMenu;
            connect(menu_->addAction(QStringLiteral("Open Vellumin")), &QAction::triggered, this,
                    [this] { openWorkspace(store_.workspace()); });
            menu_->addSeparator();
            connect(menu_->addAction(QStringLiteral("Quit")), &QAction::triggered, this, [this] { options_.quit(); });
        }
        item_->setContextMenu(menu_);
        connect(item_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                toggle();
        });
        item_->show();
        if (options_.shownChanged)
            options_.shownChanged();
    } else if (!visible && item_) {
        // Turning the item off closes the panel first, so the store learns it closed before the item goes.
        close();
        delete item_;
        item_ = nullptr;
        if (options_.shownChanged)
            options_.shownChanged();
    }
}

void TrayController::toggle() {
    if (host_) {
        close();
        return;
    }
    const bool popup = trayMode();
    // A click on the icon while the popup is open first closes the popup (a click outside it), then arrives here:
    // that click meant "close", not "open again".
    if (popup && lastDismissed_.isValid() && lastDismissed_.elapsed() < 300)
        return;
    if (popup ? !item_ : !*store_.showMenuBar)
        return;
    QPointer<TrayController> self(this);
    host_ = new PanelHost(popup ? Qt::Popup | Qt::FramelessWindowHint : Qt::Window, [self](bool byClick) {
        if (self)
            self->panelClosed(byClick);
    });
    host_->setWindowTitle(QStringLiteral("Vellumin · System health"));
    // The popup opens on the screen of its icon; the panel takes its height from there as it is built.
    const QRect icon = popup && item_ ? item_->geometry() : QRect();
    QScreen* screen = icon.isValid() ? QGuiApplication::screenAt(icon.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        host_->setScreen(screen);
    panel_ = new HealthPanel(
        store_, env_,
        [self](Workspace w) {
            if (self)
                self->openWorkspace(w);
        },
        [self] {
            if (self)
                self->options_.quit();
        },
        host_);
    host_->layout()->addWidget(panel_);
    host_->adjustSize();
    if (popup && screen)
        host_->move(tray::panelPosition(icon, screen->availableGeometry(), host_->size()));
    host_->show();
    host_->raise();
    host_->activateWindow();
}

void TrayController::close() {
    if (host_)
        host_->hide();
}

void TrayController::panelClosed(bool byClick) {
    if (byClick)
        lastDismissed_.start();
    else
        lastDismissed_.invalidate();
    // Hiding the panel with its window told the store; the panel and its subscriptions go with the window.
    if (host_)
        host_->deleteLater();
    host_ = nullptr;
    panel_ = nullptr;
}

void TrayController::openWorkspace(Workspace workspace) {
    close();
    store_.showIntroduction.set(false);
    store_.navigate(workspace);
    store_.mainWindowVisible.set(true);
    if (options_.showMainWindow)
        options_.showMainWindow();
}

} // namespace vellumin
