/*
 * Builds a Settings window of fixed size with three tabs over the shared store. The controls pass
 * the user's choices to the store, and the store's change signal leads back to the refresh
 * methods, which set the controls from the store's values. The unfinished cleanup records are read
 * in a detached task, whose numbered result is dropped if a newer read has begun. The tabs must be
 * built before the first refresh, because the refresh methods use the widgets without checking for
 * them.
 */
#include "settings/SettingsWindow.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "BuildInfo.h"
#include "cleanup/JournalFolder.h"
#include "concurrency/GuiHop.h"
#include "kit/store/DesktopActions.h"
#include "kit/KitEnvironment.h"
#include "kit/PaintKit.h"
#include "kit/TextHelpers.h"
#include "kit/Typography.h"
#include "scan/ScanAccess.h"
#include "settings/SettingsTexts.h"
#include "updates/UpdateSettingsSection.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

// The colour comes from a palette role instead of a fixed value, so the text follows a change of
// palette.
QLabel* footer(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// One section of a grouped form: a rounded frame around the rows, an optional header above and footer below.
QWidget* section(const QString& header, QWidget* body, const QString& footerText = {}) {
    // Made without a parent; the layout it is later added to gives it one. The body and the labels
    // pass to this box in the same way, so none of them needs deleting by hand.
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
    // The selector names this one frame. A bare rule would pass on to the widgets inside, and each
    // label would get its own border and background.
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
    // Lets the page take the width of the viewport, so wrapped texts break to fit instead of
    // scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);
    for (QWidget* s : sections) column->addWidget(s);
    // Takes up the spare height, so short pages keep their sections together at the top.
    column->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

// A tab's symbol, tinted with the palette's ink.
QIcon tabIcon(KitEnvironment& env, const QString& symbol) {
    QPixmap pixmap(32, 32);
    // 32 pixels at a ratio of 2 make a canvas of 16 by 16 units, so the point (8, 8) below is its
    // centre. The ratio has to be set before the painter starts, since the painter takes its scale
    // from it.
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
    // The stretch keeps the label at the left edge and the control at the right, so controls in
    // different rows line up.
    layout->addStretch(1);
    layout->addWidget(control);
    return row;
}

} // namespace

SettingsWindow::SettingsWindow(AppStore& store, KitEnvironment& env, UpdateController& updates, QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), env_(env) {
    setWindowTitle("Settings");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget;
    tabs_->setDocumentMode(true);
    // tabPage() returns the scroll area as a plain QWidget; the cast gets the real type back,
    // because the page inside it is measured below.
    auto* general = qobject_cast<QScrollArea*>(generalTab(updates));
    tabs_->addTab(general, tabIcon(env, "gearshape"), "General");
    accessPage_ = accessTab();
    tabs_->addTab(accessPage_, tabIcon(env, "lock.shield"), "Access");
    tabs_->addTab(aboutTab(), tabIcon(env, "info.circle"), "About");
    column->addWidget(tabs_);
    // 540 wide and at least 460 high; taller when the General tab needs it to show whole with the fonts in use, up to
    // what a 1280 × 800 screen leaves beside its panels.
    constexpr int kWidth = 540, kHeight = 460, kTallest = 680;
    // Measures the page and not the scroll area, whose own size hint is limited and would hide how
    // tall the content is. Wrapped labels make the height depend on the width, so it is asked for
    // at the final width when the page supports that.
    const QWidget* page = general->widget();
    const int pageHeight = page->hasHeightForWidth() ? page->heightForWidth(kWidth) : page->sizeHint().height();
    const int needed = tabs_->tabBar()->sizeHint().height() + pageHeight;
    // A need of 400 gives 460, 600 stays 600, and 750 gives 680, with the page scrolling for the
    // rest.
    setFixedSize(kWidth, std::clamp(needed, kHeight, kTallest));
    // Closing it, as any settings window closes; the window is kept for the next time.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        connect(new QShortcut(key, this), &QShortcut::activated, this, &QWidget::close);
    // Each group of fields leads to the one method that shows them. A running cleanup belongs to
    // the helper group because it decides whether the Turn On and Turn Off buttons are enabled.
    // With this window as the context, the connection ends when the window is destroyed.
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField f) {
        if (f == StoreField::showMenuBar || f == StoreField::spaceAlerts || f == StoreField::onDisk ||
            f == StoreField::labels)
            refresh();
        if (f == StoreField::recoveryRecords) refreshRecoveryRecords();
        if (f == StoreField::helperStatus || f == StoreField::helperConnectionIssue ||
            f == StoreField::helperChecking || f == StoreField::activeCleanup)
            refreshHelper();
    });
    // Every showing of the Access tab reads the helper's status again and checks it when it is registered: when the
    // tab is chosen, and when the window opens again on it (an approval given meanwhile shows at once).
    accessPage_->installEventFilter(this);
    // The signal reports later changes alone, so the values the store already holds are read here
    // once.
    refresh();
    refreshRecoveryRecords();
    refreshHelper();
}

// Watches without consuming: the result comes from the base class, so the page still receives its
// Show event and appears as usual.
bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == accessPage_ && event->type() == QEvent::Show) store_.refreshHelperStatus();
    return QWidget::eventFilter(watched, event);
}

QWidget* SettingsWindow::generalTab(UpdateController& updates) {
    menuBar_ = new QCheckBox("Show Vellumin in the system tray");
    // Uses clicked, not toggled: clicked comes from the user and not from setChecked(), so
    // refresh() can set the box without writing the value back to the store. The other check boxes
    // here rely on the same.
    connect(menuBar_, &QCheckBox::clicked, this, [this](bool on) { store_.showMenuBar.set(on); });
    spaceAlerts_ = new QCheckBox("Alert me when space is low");
    // Switching on asks the notification service first; the box follows the store's answer.
    connect(spaceAlerts_, &QCheckBox::clicked, this, [this](bool on) {
        store_.setSpaceAlerts(on);
        // The click has already ticked the box. Reading the store again at once sets it back if
        // the store did not accept the change, even when no change is announced.
        refresh();
    });
    updates_ = new UpdateSettingsSection(updates);

    auto* measurement = new QWidget;
    auto* rows = new QVBoxLayout(measurement);
    rows->setContentsMargins(0, 0, 0, 0);
    sizes_ = new QComboBox;
    sizes_->addItem("Size on disk", true);
    sizes_->addItem("Logical size", false);
    // Index 0 means size on disk. The order of the two items above and the index chosen in
    // refresh() must both keep to that. The signal activated, like clicked, is for the user's
    // choice and stays silent when code sets the index.
    connect(sizes_, &QComboBox::activated, this, [this](int index) { store_.onDisk.set(index == 0); });
    rows->addWidget(labelledRow("Report sizes as", sizes_));
    labels_ = new QCheckBox("Show labels on the map");
    connect(labels_, &QCheckBox::clicked, this, [this](bool on) { store_.labels.set(on); });
    rows->addWidget(labels_);

    return tabPage({
        section({}, menuBar_,
                "See storage, memory, CPU and network at a glance, and eject drives. With the tray icon on, closing "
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
    return tabPage({
        section({}, access_),
        section("System cleanup", helperSection()),
    });
}

QWidget* SettingsWindow::helperSection() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    helperSentence_ = new QLabel;
    // A QLabel otherwise guesses the format and could take angle brackets in the text for markup.
    helperSentence_->setTextFormat(Qt::PlainText);
    helperSentence_->setWordWrap(true);
    column->addWidget(helperSentence_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    helperCheck_ = new QPushButton("Check Again");
    helperOff_ = new QPushButton("Turn Off");
    helperOn_ = new QPushButton("Turn On…");
    // All three are added here, and refreshHelper() decides which of them are visible.
    for (QPushButton* b : {helperCheck_, helperOff_, helperOn_}) buttons->addWidget(b);
    column->addLayout(buttons);
    // The handlers ask the store and change nothing in the window themselves; the buttons and the
    // sentence follow when the store announces its new state.
    connect(helperOn_, &QPushButton::clicked, this, [this] { store_.enableHelper(); });
    connect(helperOff_, &QPushButton::clicked, this, [this] { store_.disableHelper(); });
    connect(helperCheck_, &QPushButton::clicked, this, [this] { store_.refreshHelperStatus(); });
    return body;
}

void SettingsWindow::refreshHelper() {
    // Any status other than enabled counts as not registered, so exactly one of Turn On and Turn
    // Off is shown, and Check Again appears together with Turn Off.
    const bool registered = *store_.helperStatus == HelperStatus::enabled;
    helperSentence_->setText(QString::fromStdString(store_.helperStatusDescription()));
    helperOn_->setVisible(!registered);
    helperOff_->setVisible(registered);
    helperCheck_->setVisible(registered);
    // Registration changes take the action token; a check may run beside anything.
    helperOn_->setEnabled(!store_.cleanupBusy());
    helperOff_->setEnabled(!store_.cleanupBusy());
    // A second check cannot be started from here while one runs; the change of helperChecking
    // brings the button back.
    helperCheck_->setEnabled(!*store_.helperChecking);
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
    // This empty column stays in the page for good, as the place where the section is put in and
    // taken out, so the rest of the tab need not be rebuilt.
    recoveryHost_ = new QVBoxLayout(recovery);
    recoveryHost_->setContentsMargins(0, 0, 0, 0);
    // Null means that the section does not exist. refreshRecoveryRecords() and showRecordCounts()
    // both go by this.
    interrupted_ = nullptr;
    return tabPage({section({}, rows,
                            "Snapshots, Guard results and cleanup records stay in this computer’s data folder. Scans "
                            "never leave this computer."),
                    recovery});
}

void SettingsWindow::refreshRecoveryRecords() {
    // A copy of the list, so the sentence, the button and the read below all work from the same
    // records, whatever the store does meanwhile.
    const RecoveryRecords records{*store_.recoveryRecords, store_.supportPath(), corvand::kJournalListingUnfinished};
    if (records.entries.empty()) {
        // Deleting the section deletes its labels and buttons too and takes it out of the layout.
        // The members that point to them are not reset, so interrupted_ has to be checked before
        // any of them is used.
        delete interrupted_;
        interrupted_ = nullptr;
        return;
    }
    // Built on the first listing that has entries and kept for later ones, which change its texts
    // alone.
    if (!interrupted_) {
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        interruptedSentence_ = new QLabel;
        interruptedSentence_->setTextFormat(Qt::PlainText);
        interruptedSentence_->setWordWrap(true);
        column->addWidget(interruptedSentence_);
        recordCounts_ = new QLabel;
        recordCounts_->setTextFormat(Qt::PlainText);
        recordCounts_->setWordWrap(true);
        column->addWidget(recordCounts_);
        auto* buttons = new QHBoxLayout;
        showItems_ = new QPushButton("Show Items");
        // Stays off until a read has found at least one item, since the dialog would otherwise
        // open with an empty table.
        showItems_->setEnabled(false);
        connect(showItems_, &QPushButton::clicked, this, [this] { showRecordItems(); });
        buttons->addWidget(showItems_);
        auto* show = new QPushButton("Show Records");
        connect(show, &QPushButton::clicked, this, [this] {
            // Reads the store at the moment of the click, so the button follows a list that
            // changed after it was made. The limit is 0 because recordToShow() does not look at
            // it.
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
    // Numbers the reads. If read 1 is still going when the list changes, read 2 starts and the
    // counter becomes 2; when 1 ends, it no longer matches and its result is dropped.
    const int read = ++recordReads_;
    // The work function holds its own copies of the paths and never touches the window or the
    // store; the window's members are changed in the second function alone.
    runDetached(
        this,
        [entries = records.entries, support = records.supportPath] {
            std::vector<RecordDetail> details;
            for (const std::string& record : entries) {
                // The marker is a folder and not a journal, so it is passed over without a read. A
                // record that yields no rows object is skipped as well, so there can be fewer
                // details than entries.
                const auto rows = record == support ? std::nullopt : corvand::readJournalRows(record);
                if (!rows)
                    continue;
                RecordDetail& detail = details.emplace_back();
                detail.record = record;
                detail.summary = corvand::summarizeJournal(*rows);
                detail.items.reserve(rows->size());
                // Keeps an item and its state as a pair for each row, in journal order, which is
                // the order the dialog lists them in.
                for (const corvand::JournalRow& row : *rows)
                    detail.items.emplace_back(corvand::journalRowItem(row), corvand::journalRowState(row));
            }
            return details;
        },
        [this, read](Outcome<std::vector<RecordDetail>> details) {
            // A result that is out of date or failed leaves the earlier counts and items as they
            // are.
            if (read != recordReads_ || !details.ok())
                return;
            // Stored first, because showRecordCounts() reads the member and takes no argument.
            recordDetails_ = std::move(*details.value);
            showRecordCounts();
        });
}

void SettingsWindow::showRecordCounts() {
    // The list can become empty while a read is under way. That path deletes the section without
    // raising the read number, so the result still arrives, and this check keeps it from using the
    // deleted labels.
    if (!interrupted_)
        return;
    QStringList counts;
    bool anyItems = false;
    for (const RecordDetail& detail : recordDetails_) {
        // One record with items is enough to enable the button, even when the others have none.
        anyItems = anyItems || !detail.items.empty();
        counts << QString::fromStdString(recordTitle(detail.record) + ": " +
                                         corvand::journalSummarySentence(detail.summary));
    }
    recordCounts_->setText(counts.join("\n"));
    // Hidden when there is nothing to say, so no empty line is left between the sentence and the
    // buttons.
    recordCounts_->setVisible(!counts.isEmpty());
    showItems_->setEnabled(anyItems);
}

// Fills the table once from the details held at this moment; a read that ends while the dialog is
// open does not change its rows.
void SettingsWindow::showRecordItems() {
    auto* dialog = new QDialog(this);
    // The dialog outlives this method, so it is made on the heap and deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle("Interrupted Cleanup Items");
    dialog->setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(dialog);
    auto* table = new QTableWidget(0, 3, dialog);
    table->setHorizontalHeaderLabels({"Record", "Item", "State"});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the table for the Close button instead of walking its cells; the arrows move between rows.
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    // The record and the state are short and read whole; the item's path takes the rest of the width and gives way in
    // its middle, whole in its tooltip.
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    table->setTextElideMode(Qt::ElideMiddle);
    for (const RecordDetail& detail : recordDetails_) {
        const QString title = QString::fromStdString(recordTitle(detail.record));
        for (const auto& [item, state] : detail.items) {
            // The current row count is the index of the row after the last one, so rows are
            // appended and keep the order of the records and their items.
            const int row = table->rowCount();
            table->insertRow(row);
            // The title is repeated in each row, so an item can be matched to its record wherever
            // the table is scrolled. A record without items adds no row.
            table->setItem(row, 0, new QTableWidgetItem(title));
            auto* path = new QTableWidgetItem(QString::fromStdString(visibleText(item)));
            path->setToolTip(path->text());
            table->setItem(row, 1, path);
            table->setItem(row, 2, new QTableWidgetItem(QString::fromStdString(state)));
        }
    }
    column->addWidget(table);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // The Close button has the reject role, so its click arrives as rejected and never as
    // accepted.
    connect(close, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(close);
    dialog->resize(760, 420);
    // Unlike exec(), open() returns at once, so no nested event loop runs here; the dialog blocks
    // its parent window until it is closed.
    dialog->open();
}

// Sets all four controls, whichever field changed. Setting a value a control already has does
// nothing, so the extra calls cost little.
void SettingsWindow::refresh() {
    menuBar_->setChecked(*store_.showMenuBar);
    spaceAlerts_->setChecked(*store_.spaceAlerts);
    sizes_->setCurrentIndex(*store_.onDisk ? 0 : 1);
    labels_->setChecked(*store_.labels);
}

} // namespace vellumin
