#include "cleanup/CleanupReview.h"

#include <map>
#include <tuple>
#include <unordered_map>

#include <sys/stat.h>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "cleanup/CleanupTexts.h"
#include "common/Format.h"
#include "concurrency/BoundedCall.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/TextHelpers.h"
#include "kit/store/DesktopActions.h"
#include "shell/NoticeBanner.h"
#include "shell/NoticeSlot.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

const QColor kWarningColor(232, 182, 134);

// The object name of a row's texts (name, path, reason, warnings), for tests.
constexpr const char* kRowText = "cleanupRowText";
// The object names of a row's two buttons.
constexpr const char* kRevealButton = "cleanupRowReveal";
constexpr const char* kRemoveButton = "cleanupRowRemove";

// Symbols are drawn once per symbol, size and colour: a long queue repeats the same few on every row.
QPixmap symbolPixmap(KitEnvironment& environment, const QString& symbol, double side, const QColor& color) {
    static std::map<std::tuple<QString, double, QRgb>, QPixmap> cache;
    const auto key = std::make_tuple(symbol, side, color.rgba());
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    const qreal ratio = 2;
    QPixmap pixmap(QSize(static_cast<int>(side * ratio), static_cast<int>(side * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, environment.assets(), symbol, QPointF(side / 2, side / 2), side * 0.8, color);
    painter.end();
    cache.emplace(key, pixmap);
    return pixmap;
}

QToolButton* symbolButton(KitEnvironment& environment, const QString& symbol, const QString& tip,
                          const QString& accessible, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QIcon(symbolPixmap(environment, symbol, 18, environment.theme().muted)));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    button->setAccessibleName(accessible);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A warning line: the cloud symbol and the text, both amber, the text wrapping.
QWidget* warningLine(KitEnvironment& environment, const std::string& text, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* icon = new QLabel(line);
    icon->setPixmap(symbolPixmap(environment, "exclamationmark.icloud", 13, kWarningColor));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* words = new KitText(environment, qs(text),
                              TextStyle{.size = 11,
                                        .weight = FontWeight::medium,
                                        .color = KitColor::fixedColor(kWarningColor),
                                        .wrap = true},
                              line);
    words->setObjectName(kRowText);
    row->addWidget(words, 1);
    return line;
}

} // namespace

QIcon cleanupItemIcon(KitEnvironment& environment, const std::string& path, std::optional<bool> folder) {
    static std::unordered_map<std::string, QIcon> cache;
    // One status call at a time: while one on a mount that does not answer is still stuck, the rows after it show
    // the document symbol at once.
    static CallLane lane;
    if (!folder) {
        const auto asked = callWithinLimit(
            [path] {
                struct stat s {};
                return ::lstat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
            },
            &lane);
        folder = asked.answered() && *asked.value;
    }
    // By the name alone: the database's lookups by file look at the file itself.
    const QMimeDatabase types;
    QMimeType type = types.mimeTypeForName(QStringLiteral("application/octet-stream"));
    if (*folder) {
        type = types.mimeTypeForName(QStringLiteral("inode/directory"));
    } else {
        const QString name = QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
        if (const QList<QMimeType> named = types.mimeTypesForFileName(name); !named.isEmpty())
            type = named.front();
    }
    const std::string key = type.name().toStdString();
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = QIcon(symbolPixmap(environment, *folder ? "folder" : "doc", 30, environment.theme().accent));
    cache.emplace(key, icon);
    return icon;
}

CleanupReview::CleanupReview(AppStore& store, KitEnvironment& environment, QWidget* parent)
    : QDialog(parent), store_(store), environment_(environment) {
    setWindowTitle(cleanup::kReviewTitle);
    setFixedSize(730, 560);
    setFont(interfaceFont(13));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);

    done_ = new MacButton(environment, cleanup::kDone, false, false);
    connect(done_, &QAbstractButton::clicked, &store, [&store] {
        if (!store.cleanupBusy())
            store.cleanupReviewPresented.set(false);
    });
    column->addWidget(new WorkspaceHeading(environment, cleanup::kReviewTitle, cleanup::kReviewDetail, {done_}, this));

    // The notice's place is always there, empty or not: the summary, the list and every row's buttons keep their
    // places when a notice comes or goes, and the notice never lies over a row.
    auto* noticeSlot = new NoticeSlot(store, environment, this);
    banner_ = noticeSlot->banner();
    column->addWidget(noticeSlot);

    empty_ = new EmptyState(environment, "tray", cleanup::kEmptyTitle, cleanup::kEmptyDetail, this);
    column->addWidget(empty_, 1);

    items_ = new QWidget(this);
    auto* itemsColumn = new QVBoxLayout(items_);
    itemsColumn->setContentsMargins(0, 0, 0, 0);
    itemsColumn->setSpacing(20);
    auto* summary = new QHBoxLayout;
    summary->setSpacing(10);
    count_ = new KitText(environment, "", TextStyle{.size = 13, .weight = FontWeight::medium}, items_);
    summary->addWidget(count_, 0, Qt::AlignVCenter);
    summary->addStretch(1);
    bytes_ = new KitText(environment, "", TextStyle{.size = 25, .weight = FontWeight::semibold, .tabularDigits = true},
                         items_);
    summary->addWidget(bytes_, 0, Qt::AlignVCenter);
    summary->addWidget(new KitText(environment, cleanup::kSummaryTail,
                                   TextStyle{.size = 13, .color = KitColor::of(ThemeRole::muted)}, items_),
                       0, Qt::AlignVCenter);
    itemsColumn->addLayout(summary);

    list_ = new QScrollArea(items_);
    list_->setWidgetResizable(true);
    list_->setFrameShape(QFrame::NoFrame);
    // The bar shows when there is more than fits, as a scroll indicator would; a short list shows none.
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->viewport()->setAutoFillBackground(false);
    // The list is no Tab stop of its own: its rows' buttons are, and each is scrolled into view as it takes the focus.
    list_->setFocusPolicy(Qt::NoFocus);
    itemsColumn->addWidget(list_, 1);

    auto* note = new QWidget(items_);
    auto* noteRow = new QHBoxLayout(note);
    noteRow->setContentsMargins(0, 0, 0, 0);
    noteRow->setSpacing(6);
    auto* noteIcon = new QLabel(note);
    noteIcon->setPixmap(symbolPixmap(environment, "info.circle", 14, environment.theme().muted));
    noteRow->addWidget(noteIcon);
    noteRow->addWidget(new KitText(environment, cleanup::kTrashNote,
                                   TextStyle{.size = 12, .color = KitColor::of(ThemeRole::muted), .wrap = true}, note),
                       1);
    itemsColumn->addWidget(note);

    actions_ = new QWidget(items_);
    auto* actionRow = new QHBoxLayout(actions_);
    actionRow->setContentsMargins(0, 0, 0, 0);
    removeAll_ = new MacButton(environment, cleanup::kRemoveAll, false, false, actions_);
    connect(removeAll_, &QAbstractButton::clicked, &store, [&store] {
        if (!store.cleanupBusy())
            store.queue.set({});
    });
    actionRow->addWidget(removeAll_);
    actionRow->addStretch(1);
    move_ = new MacButton(environment, cleanup::kMoveTitle, true, true, actions_);
    move_->setSymbol("trash");
    connect(move_, &QAbstractButton::clicked, &store, [&store] { store.confirmCleanup(); });
    actionRow->addWidget(move_);
    itemsColumn->addWidget(actions_);
    column->addWidget(items_, 1);

    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        switch (field) {
        case StoreField::queue:
            rebuildRows();
            refresh();
            break;
        case StoreField::activeCleanup:
            refresh();
            break;
        default:
            break;
        }
    });
    connect(&environment, &KitEnvironment::highContrastChanged, this, [this] { update(); });
    rebuildRows();
    refresh();
}

QList<QWidget*> CleanupReview::rows() const {
    QList<QWidget*> out;
    for (const ShownRow& shown : shown_)
        out.push_back(shown.row);
    return out;
}

QWidget* CleanupReview::makeRow(const QueueItem& item) {
    auto* row = new QWidget;
    row->setObjectName("cleanupRow");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 14, 0, 14);
    layout->setSpacing(14);

    auto* icon = new QLabel(row);
    // A folder staged from the scan carries its review; any other item is asked.
    const std::optional<bool> folder = item.directoryReview ? std::optional(true) : std::nullopt;
    icon->setPixmap(cleanupItemIcon(environment_, item.path, folder).pixmap(30, 30));
    icon->setFixedSize(30, 30);
    layout->addWidget(icon, 0, Qt::AlignVCenter);

    // The texts give way to the controls: the name is shortened in the middle and the path, the reason and the warnings
    // wrap (anywhere, when a word is longer than the line), so however long a name, the size and both buttons stay in
    // the row. Names and paths may hold control characters or bytes that are not UTF-8: each is shown as an escape.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    TextStyle nameStyle{.size = 13, .weight = FontWeight::medium, .color = KitColor::of(ThemeRole::ink)};
    nameStyle.elideMiddle = true;
    auto* name = new KitText(environment_, qs(visibleText(item.name)), nameStyle, row);
    name->setToolTip(qs(visibleText(item.name)));
    name->setObjectName(kRowText);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    texts->addWidget(name);
    auto* path = new KitText(environment_, qs(visibleText(abbreviatedPath(item.path, store_.homePath()))),
                             TextStyle{.size = 11, .color = KitColor::of(ThemeRole::muted), .wrap = true}, row);
    path->setObjectName(kRowText);
    path->setToolTip(qs(visibleText(item.path)));
    texts->addWidget(path);
    auto* reason = new KitText(environment_, qs(item.reason),
                               TextStyle{.size = 11, .color = KitColor::of(ThemeRole::muted, 0.8), .wrap = true}, row);
    reason->setObjectName(kRowText);
    texts->addWidget(reason);
    for (const std::string& warning : item.warnings)
        texts->addWidget(warningLine(environment_, warning, row));
    layout->addLayout(texts, 1);
    layout->addSpacing(10);

    layout->addWidget(new KitText(environment_, qs(corvand::formatBytes(item.bytes)),
                                  TextStyle{.size = 13, .tabularDigits = true}, row),
                      0, Qt::AlignVCenter);
    const std::string itemPath = item.path;
    auto* reveal = symbolButton(environment_, "arrow.up.forward.app", cleanup::kRevealTip,
                                qs(cleanup::revealLabel(visibleText(item.name))), row);
    reveal->setObjectName(kRevealButton);
    connect(reveal, &QAbstractButton::clicked, row, [store = &store_, itemPath] { revealInFiles(*store, itemPath); });
    layout->addWidget(reveal, 0, Qt::AlignVCenter);
    auto* remove =
        symbolButton(environment_, "minus.circle", cleanup::kRemoveTip, qs(cleanup::removeLabel(visibleText(item.name))),
                     row);
    remove->setObjectName(kRemoveButton);
    AppStore* store = &store_;
    connect(remove, &QAbstractButton::clicked, row, [store, itemPath] {
        if (store->cleanupBusy())
            return;
        std::vector<QueueItem> kept;
        for (const QueueItem& entry : *store->queue)
            if (entry.path != itemPath)
                kept.push_back(entry);
        // Deferred: this row is deleted when the queue changes, and it must not go while its own click runs.
        QMetaObject::invokeMethod(
            store, [store, kept = std::move(kept)]() mutable { store->queue.set(std::move(kept)); },
            Qt::QueuedConnection);
    });
    layout->addWidget(remove, 0, Qt::AlignVCenter);
    return row;
}

namespace {

// The 1-point line under a row, in the palette's border colour.
class Divider : public QWidget {
public:
    Divider(KitEnvironment& environment, QWidget* parent) : QWidget(parent), environment_(environment) {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), environment_.theme().border); }

private:
    KitEnvironment& environment_;
};

bool sameRow(const QueueItem& a, const QueueItem& b) {
    return a.path == b.path && a.name == b.name && a.bytes == b.bytes && a.reason == b.reason &&
           a.warnings == b.warnings;
}

} // namespace

void CleanupReview::rebuildRows() {
    const std::vector<QueueItem>& queue = *store_.queue;
    // Items only taken out (one removed, a cleanup that moved some): drop their rows and keep the others, so a long
    // list does not rebuild for every click.
    if (rowsBox_ && queue.size() <= shown_.size()) {
        std::vector<size_t> drop;
        size_t next = 0;
        for (size_t i = 0; i < shown_.size(); ++i) {
            if (next < queue.size() && sameRow(shown_[i].item, queue[next]))
                ++next;
            else
                drop.push_back(i);
        }
        if (next == queue.size()) {
            for (auto it = drop.rbegin(); it != drop.rend(); ++it) {
                delete shown_[*it].row;
                delete shown_[*it].divider;
                shown_.erase(shown_.begin() + static_cast<std::ptrdiff_t>(*it));
            }
            orderTabStops();
            return;
        }
    }
    shown_.clear();
    auto* box = new QWidget;
    box->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(0);
    for (const QueueItem& item : queue) {
        QWidget* row = makeRow(item);
        column->addWidget(row);
        auto* divider = new Divider(environment_, box);
        column->addWidget(divider);
        shown_.push_back({item, row, divider});
    }
    column->addStretch(1);
    list_->setWidget(box); // deletes the previous rows
    rowsBox_ = box;
    orderTabStops();
}

void CleanupReview::orderTabStops() {
    // As the sheet reads: Done at the top, the notice's close button under it, each row's buttons left to right and
    // row after row, then the action row.
    QWidget* previous = done_;
    const auto next = [&previous](QWidget* widget) {
        if (!widget)
            return;
        QWidget::setTabOrder(previous, widget);
        previous = widget;
    };
    next(banner_->dismissButton());
    for (const ShownRow& shown : shown_) {
        next(shown.row->findChild<QWidget*>(kRevealButton));
        next(shown.row->findChild<QWidget*>(kRemoveButton));
    }
    next(removeAll_);
    next(move_);
}

void CleanupReview::refresh() {
    const bool busy = store_.cleanupBusy();
    const bool empty = store_.queue->empty();
    empty_->setVisible(empty);
    items_->setVisible(!empty);
    count_->setText(qs(cleanup::countText(static_cast<int64_t>(store_.queue->size()))));
    bytes_->setText(qs(corvand::formatBytes(store_.queueBytes())));
    done_->setEnabled(!busy);
    list_->setEnabled(!busy);
    actions_->setEnabled(!busy);
    move_->setText(busy ? cleanup::kMovingTitle : cleanup::kMoveTitle);
    move_->updateGeometry();
}

void CleanupReview::reject() {
    if (store_.cleanupBusy())
        return;
    QDialog::reject();
}

void CleanupReview::closeEvent(QCloseEvent* event) {
    if (store_.cleanupBusy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CleanupReview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), environment_.theme().background);
}

} // namespace vellumin
