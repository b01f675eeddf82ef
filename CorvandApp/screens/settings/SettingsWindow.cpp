#include "settings/SettingsWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

#include "BuildInfo.h"
#include "cleanup/JournalFolder.h"
#include "kit/store/DesktopActions.h"
#include "kit/KitEnvironment.h"
#include "kit/PaintKit.h"
#include "kit/Typography.h"
#include "scan/ScanAccess.h"
#include "settings/SettingsTexts.h"
#include "updates/UpdateSettingsSection.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

QLabel* footer(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// One section of a grouped form: a rounded frame around the rows, an optional header above and footer below.
QWidget* section(const QString& header, QWidget* body, const QString& footerText = {}) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!header.isEmpty()) {
        auto* title = new QLabel(header);
        title->setFont(interfaceFont(12, FontWeight::semibold));
        column->addWidget(title);
    }
    auto* frame = new QFrame;
    frame->setObjectName("formSection");
    frame->setStyleSheet("#formSection { background: palette(base); border: 1px solid palette(mid); border-radius: 8px; }");
    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(12, 10, 12, 10);
    inner->addWidget(body);
    column->addWidget(frame);
    if (!footerText.isEmpty()) column->addWidget(footer(footerText));
    return box;
}

QWidget* tabPage(const QList<QWidget*>& sections) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);
    for (QWidget* s : sections) column->addWidget(s);
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

// A tab's symbol, tinted with the palette's ink.
QIcon tabIcon(KitEnvironment& env, const QString& symbol) {
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, env.assets(), symbol, QPointF(8, 8), 13, env.theme().ink);
    return QIcon(pixmap);
}

QWidget* labelledRow(const QString& label, QWidget* control) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label));
    layout->addStretch(1);
    layout->addWidget(control);
    return row;
}

} // namespace

SettingsWindow::SettingsWindow(AppStore& store, KitEnvironment& env, UpdateController& updates, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), env_(env) {
    setWindowTitle("Settings");
    setFixedSize(540, 460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget;
    tabs_->setDocumentMode(true);
    tabs_->addTab(generalTab(updates), tabIcon(env, "gearshape"), "General");
    tabs_->addTab(accessTab(), tabIcon(env, "lock.shield"), "Access");
    tabs_->addTab(aboutTab(), tabIcon(env, "info.circle"), "About");
    column->addWidget(tabs_);
    // Closing it, as any settings window closes; the window is kept for the next time.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField f) {
        if (f == StoreField::showMenuBar || f == StoreField::spaceAlerts || f == StoreField::onDisk ||
            f == StoreField::labels)
            refresh();
        if (f == StoreField::recoveryRecords) refreshRecoveryRecords();
    });
    refresh();
    refreshRecoveryRecords();
}

QWidget* SettingsWindow::generalTab(UpdateController& updates) {
    menuBar_ = new QCheckBox("Show Vellumin in the menu bar");
    connect(menuBar_, &QCheckBox::clicked, this, [this](bool on) { store_.showMenuBar.set(on); });
    spaceAlerts_ = new QCheckBox("Alert me when space is low");
    // The low-space watcher belongs to the keep-watch feature, which is not part of this build: the setting is shown
    // as stored and cannot be switched on yet; switching it off always works.
    connect(spaceAlerts_, &QCheckBox::clicked, this, [this](bool on) {
        if (!on) store_.spaceAlerts.set(false);
        refresh();
    });
    updates_ = new UpdateSettingsSection(updates);

    auto* measurement = new QWidget;
    auto* rows = new QVBoxLayout(measurement);
    rows->setContentsMargins(0, 0, 0, 0);
    sizes_ = new QComboBox;
    sizes_->addItem("Size on disk", true);
    sizes_->addItem("Logical size", false);
    connect(sizes_, &QComboBox::activated, this, [this](int index) { store_.onDisk.set(index == 0); });
    rows->addWidget(labelledRow("Report sizes as", sizes_));
    labels_ = new QCheckBox("Show labels on the map");
    connect(labels_, &QCheckBox::clicked, this, [this](bool on) { store_.labels.set(on); });
    rows->addWidget(labels_);

    return tabPage({
        section({}, menuBar_,
                "See storage, memory, CPU and network at a glance, and eject drives. With the menu bar item on, closing "
                "the window keeps Vellumin running."),
        section({}, spaceAlerts_,
                "A notification when less than 10% or 15 GB is available, at most once a day, and when the Trash holds "
                "more than 5 GB."),
        section({}, updates_),
        section("Measurement", measurement),
    });
}

QWidget* SettingsWindow::accessTab() {
    access_ = new ScanAccessSetup(store_, env_);
    // The privileged helper that performs system cleanup is not part of this build: its switch is shown, not offered.
    auto* turnOn = new QPushButton("Turn On…");
    turnOn->setEnabled(false);
    return tabPage({
        section({}, access_),
        section({}, labelledRow("System cleanup", turnOn), "System cleanup is not available in this version."),
    });
}

QWidget* SettingsWindow::aboutTab() {
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    auto* version = new QLabel(versionText(build::kShortVersion, build::kBuildVersion));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(labelledRow("Version", version));
    auto* show = new QPushButton("Show in Files");
    connect(show, &QPushButton::clicked, this, [this] { revealInFiles(store_, store_.supportPath()); });
    column->addWidget(labelledRow("Saved data", show));
    // The "Interrupted cleanup" section exists only while the store lists unfinished cleanup records.
    auto* recovery = new QWidget;
    recoveryHost_ = new QVBoxLayout(recovery);
    recoveryHost_->setContentsMargins(0, 0, 0, 0);
    interrupted_ = nullptr;
    return tabPage({section({}, rows,
                            "Snapshots, Guard results and cleanup records stay in this computer’s data folder. Scans "
                            "never leave this computer."),
                    recovery});
}

void SettingsWindow::refreshRecoveryRecords() {
    const RecoveryRecords records{*store_.recoveryRecords, store_.supportPath(), corvand::kJournalListingUnfinished};
    if (records.entries.empty()) {
        delete interrupted_;
        interrupted_ = nullptr;
        return;
    }
    if (!interrupted_) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        interruptedSentence_ = new QLabel;
        interruptedSentence_->setTextFormat(Qt::PlainText);
        interruptedSentence_->setWordWrap(true);
        column->addWidget(interruptedSentence_);
        auto* buttons = new QHBoxLayout;
        auto* show = new QPushButton("Show Records");
        connect(show, &QPushButton::clicked, this, [this] {
            revealInFiles(store_, recordToShow({*store_.recoveryRecords, store_.supportPath(), 0}));
        });
        markReviewed_ = new QPushButton("Mark as Reviewed");
        connect(markReviewed_, &QPushButton::clicked, this, [this] { store_.markRecoveryRecordsReviewed(); });
        buttons->addWidget(show);
        buttons->addStretch(1);
        buttons->addWidget(markReviewed_);
        column->addLayout(buttons);
        interrupted_ = section("Interrupted cleanup", body);
        recoveryHost_->addWidget(interrupted_);
    }
    interruptedSentence_->setText(interruptedCleanupSentence(records));
    markReviewed_->setEnabled(markReviewedEnabled(records));
}

void SettingsWindow::refresh() {
    menuBar_->setChecked(*store_.showMenuBar);
    spaceAlerts_->setChecked(*store_.spaceAlerts);
    spaceAlerts_->setEnabled(*store_.spaceAlerts);
    sizes_->setCurrentIndex(*store_.onDisk ? 0 : 1);
    labels_->setChecked(*store_.labels);
}

} // namespace vellumin
