/*
 * Lets the user measure applications, search the result and look at one application at a time.
 * build() makes either an introduction, while there is no inventory, or a list and a detail pane
 * side by side. Search text, selection and the system apps switch then change only the contents of
 * those two panes, through fillPanes(), while the search field and the rest of the frame stay. The
 * list works on a shared copy of the inventory, so rows created later still find their data.
 */
#include "applications/ApplicationsWorkspace.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFrame>
#include <QHelpEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "applications/AppDetail.h"
#include "applications/ApplicationsTexts.h"
#include "kit/Boxes.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/LazyRowList.h"
#include "kit/TextHelpers.h"
#include "kit/PaintKit.h"
#include "kit/ScrollPage.h"
#include "kit/WorkProgress.h"
#include "kit/store/DesktopActions.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace applications;

namespace {

// Shared by the count above the list and the heading of the leftovers, so that both read as
// headings of the same rank.
TextStyle caption() {
    return TextStyle{.size = 10, .weight = FontWeight::semibold, .tracking = 0.8, .color = KitColor::of(ThemeRole::muted)};
}

// One application of the list: its icon, name and subtitle, and its size; `raised` behind the chosen one.
class ApplicationRow : public QAbstractButton {
public:
    // Whether the row is the chosen one is settled here and never changes afterwards; another
    // choice makes new rows.
    ApplicationRow(KitEnvironment& env, const corvand::InstalledApplication& app, bool current)
        : env_(env), current_(current) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::fromStdString(app.name));
        QHBoxLayout* row = hbox(this, 10);
        row->setContentsMargins(7, 7, 7, 7);
        row->addWidget(makeApplicationIcon(env, app, 24));
        auto* texts = new QWidget;
        QVBoxLayout* lines = vbox(texts, 3);
        name_ = new KitText(env, QString::fromStdString(app.name),
                            TextStyle{.size = 12, .weight = FontWeight::semibold, .elideMiddle = true});
        lines->addWidget(name_);
        // A long version takes the room it needs and is shortened only where the row ends.
        TextStyle subtitleStyle = muted(11);
        subtitleStyle.elideEnd = true;
        subtitle_ = new KitText(env, subtitle(app), subtitleStyle);
        lines->addWidget(subtitle_);
        row->addWidget(texts, 1);
        row->addWidget(new KitText(env, QString::fromStdString(app.sizeDescription()),
                                   TextStyle{.size = 11, .weight = FontWeight::semibold}));
        // Lets a click on the icon or a text reach the button itself. It has to come after the
        // last child is added, because it covers only the children that exist at this moment.
        for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool current() const { return current_; }
    const KitText* subtitleText() const { return subtitle_; }

protected:
    // The texts take no mouse events, so the row shows in full what they shorten.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            QStringList whole;
            // Only shortened texts are collected: when the name fits and the version does not, the
            // tooltip holds the version line alone. When both fit, the event goes on to the base
            // class.
            for (const KitText* text : {name_, subtitle_})
                if (text->elided()) whole << text->text();
            if (!whole.isEmpty()) {
                QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), whole.join('\n'), this);
                return true;
            }
        }
        return QAbstractButton::event(event);
    }
    void paintEvent(QPaintEvent*) override {
        // Rows that are not chosen paint no background, so the screen shows through behind their
        // texts.
        if (!current_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(continuousRoundedRect(QRectF(rect()), 10), env_.theme().raised);
    }

private:
    KitEnvironment& env_;
    bool current_;
    KitText* name_;
    KitText* subtitle_;
};

} // namespace

// The fields listed here are the store values this view is bound to. The selection, the search
// text and the system apps switch are not among them, which is why their setters call fillPanes()
// themselves.
ApplicationsWorkspace::ApplicationsWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env,
                     {StoreField::inventory, StoreField::appBusy, StoreField::appProgress, StoreField::extraAppRoots,
                      StoreField::highContrast},
                     parent) {
    buildNow();
}

// The text is stored before it goes into the field: the field's change handler then finds it equal
// to search_ and returns, and the panes are filled once, not twice. Before the field exists the
// text is simply kept, and build() puts it in.
void ApplicationsWorkspace::setSearch(const QString& text) {
    search_ = text;
    if (searchField_ && searchField_->text() != text) searchField_->setText(text);
    fillPanes();
}

void ApplicationsWorkspace::setShowSystem(bool show) {
    // The switch lives in the store, not in this widget, so it is kept when the view is built
    // again.
    store_.showSystemApps = show;
    fillPanes();
}

bool ApplicationsWorkspace::showSystem() const { return store_.showSystemApps; }

// Takes any path, also one that is not in the inventory; no row is then marked and the detail pane
// shows one of its placeholders.
void ApplicationsWorkspace::select(const std::string& path) {
    selected_ = path;
    // The list is the same, so it stays where the user scrolled it.
    int scrolled = 0;
    // Read before the refill, which throws this scroll area away. During a scan the host holds no
    // scroll area and the offset stays 0.
    if (auto* scroll = listHost_ ? listHost_->findChild<QScrollArea*>() : nullptr)
        scrolled = scroll->verticalScrollBar()->value();
    fillPanes();
    // Looked up again because the refill put a new scroll area in place. The old one no longer has
    // the host as its parent, so it cannot be found here even though its deletion is still
    // pending. The new one is also the timer's context: if it is deleted first, the handler does
    // not run.
    if (auto* scroll = listHost_ ? listHost_->findChild<QScrollArea*>() : nullptr; scroll && scrolled > 0) {
        // Once the new list is laid out and its scroll range known.
        QTimer::singleShot(0, scroll, [scroll, scrolled] { scroll->verticalScrollBar()->setValue(scrolled); });
    }
}

QWidget* ApplicationsWorkspace::build() {
    // These pointers refer to the widgets of the previous build. They are cleared first because
    // the introduction below sets only some of them, and fillPanes() takes a null host to mean
    // that there are no panes.
    searchField_ = nullptr;
    refresh_ = hero_ = options_ = nullptr;
    listHost_ = detailHost_ = nullptr;

    auto* screen = new QWidget;
    QVBoxLayout* column = vbox(screen, 24);
    column->setContentsMargins(24, 24, 24, 24);
    // The heading comes before the choice of content, so folders can be added from Options before
    // anything has been measured.
    column->addWidget(new WorkspaceHeading(env_, "Apps", "Each app\u2019s full footprint, including the files it leaves behind",
                                           {optionsMenuButton()}));
    if (!store_.inventory->has_value()) {
        // Dropping the copy makes the next inventory be taken afresh, even if the panes are first
        // built while a scan is running.
        shown_.reset();
        column->addWidget(heroPanel(), 1);
        return screen;
    }
    // While a scan runs the list is not shown; the copy is taken once per inventory shown, not per progress text.
    if (!*store_.appBusy || !shown_) shown_ = std::make_shared<const corvand::AppInventory>(**store_.inventory);

    auto* panes = new QWidget;
    QHBoxLayout* row = hbox(panes, 0);
    auto* list = new QWidget;
    list->setFixedWidth(300);
    QVBoxLayout* listColumn = vbox(list, 10);
    auto* searchRow = new QWidget;
    QHBoxLayout* searchLine = hbox(searchRow, 8);
    searchLine->setContentsMargins(12, 12, 12, 12);
    auto* field = new QLineEdit;
    field->setPlaceholderText("Search applications");
    field->setClearButtonEnabled(true);
    // Set before the handler is connected, so restoring the text does not try to fill panes that
    // are not there yet.
    field->setText(search_);
    field->setMinimumHeight(30);
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Ignores the echo of setSearch(), which has already stored this text and fills the panes
        // itself.
        if (text == search_) return;
        search_ = text;
        fillPanes();
    });
    searchField_ = field;
    searchLine->addWidget(field, 1);
    QAbstractButton* refresh = makeSymbolButton(env_, "arrow.clockwise");
    refresh->setToolTip("Refresh application inventory");
    refresh->setAccessibleName("Refresh application inventory");
    // A second scan cannot be started from here while one runs. The state is fixed at build time,
    // and appBusy is among the fields this view is bound to.
    refresh->setEnabled(!*store_.appBusy);
    connect(refresh, &QAbstractButton::clicked, this, [this] { store_.loadApps(); });
    refresh_ = refresh;
    searchLine->addWidget(refresh);
    listColumn->addWidget(searchRow);
    // The host is an empty box whose layout fillPanes() relies on when it replaces the content.
    // Because the search field lies outside it, typing does not destroy the field or lose its
    // cursor.
    listHost_ = new QWidget;
    vbox(listHost_, 0);
    listColumn->addWidget(listHost_, 1);
    row->addWidget(list);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::WindowText, env_.theme().border);
    divider->setPalette(palette);
    row->addWidget(divider);
    detailHost_ = new QWidget;
    vbox(detailHost_, 0);
    row->addWidget(detailHost_, 1);
    column->addWidget(panes, 1);
    // Has to wait until both hosts exist, as fillPanes() does nothing while either is missing.
    fillPanes();
    return screen;
}

// Shown until there is an inventory, in two states: idle with a button that starts the
// measurement, or busy with a bar and a cancel button. hero_ points at whichever of the two
// buttons was made.
QWidget* ApplicationsWorkspace::heroPanel() {
    const bool busy = *store_.appBusy;
    FeatureHeroContent content;
    // The line separator breaks the title at this place without starting a new paragraph.
    content.title = QString("Know what your") + QChar::LineSeparator + "apps really weigh.";
    content.detail = "Apps leave caches, logs and preferences behind. Vellumin measures each app together with its "
                     "support files so you can see the true footprint.";
    content.chips = {"App bundles", "Support files", "Leftovers"};
    content.symbol = "sparkles";
    // While busy the helper text is the scan's own progress, or a general sentence until the first
    // progress text arrives. When idle it says what measuring does.
    content.helper = busy ? (store_.appProgress->empty() ? QString("Measuring applications\u2026")
                                                         : QString::fromStdString(visibleText(*store_.appProgress)))
                          : QString("Measuring reads sizes only. Nothing changes until you review it.");
    content.color = rgb(178, 222, 255);
    content.height = 400;
    content.artwork = QString("applications");

    auto* actions = new QWidget;
    QHBoxLayout* row = hbox(actions, 14);
    if (!busy) {
        auto* measure = new HeroButton(env_, "Measure Apps");
        measure->setSymbol("square.stack.3d.up");
        measure->setSpacing(14);
        measure->setTrailingSymbol("arrow.right", 0);
        setDefaultButton(*measure);
        connect(measure, &QAbstractButton::clicked, this, [this] { store_.loadApps(); });
        hero_ = measure;
        row->addWidget(measure);
    } else {
        auto* bar = new ProgressBar(env_);
        // The scan reports its progress as text, without a fraction, so the bar is given none.
        bar->setFraction(std::nullopt);
        bar->setFixedWidth(60);
        row->addWidget(bar, 0, Qt::AlignVCenter);
        row->addWidget(new KitText(env_, "Measuring your applications\u2026",
                                   TextStyle{.size = 14, .weight = FontWeight::medium}));
        auto* cancel = new MacButton(env_, "Cancel");
        connect(cancel, &QAbstractButton::clicked, this, [this] { store_.cancelApplicationScan(); });
        hero_ = cancel;
        row->addWidget(cancel);
    }
    row->addStretch(1);
    const ScrollPage page = makeVerticalScrollPage();
    vbox(page.page, 0)->addWidget(new FeatureHero(env_, content, actions));
    return page.scroll;
}

// The menu is made anew at each click, so the check mark and the list of added folders are those
// of that moment and nothing has to be kept up to date in between.
QWidget* ApplicationsWorkspace::optionsMenuButton() {
    auto* button = new MacButton(env_, "Options");
    button->setSymbol("ellipsis.circle");
    connect(button, &QAbstractButton::clicked, this, [this, button] {
        auto* menu = new QMenu(button);
        // The button is the parent and would otherwise gather one closed menu per click.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* system = menu->addAction("Show system apps");
        system->setCheckable(true);
        // Checked before the handler is connected; the other way round, opening the menu with
        // system apps shown would itself refill the panes.
        system->setChecked(store_.showSystemApps);
        connect(system, &QAction::toggled, this, [this](bool on) { setShowSystem(on); });
        menu->addSeparator();
        menu->addAction("Add Application Folder\u2026", this, [this] { store_.addApplicationFolder(); });
        // Each handler holds its own copy of the path, because popup() returns at once and the
        // store's list may have changed by the time an entry is chosen.
        for (const std::string& path : *store_.extraAppRoots)
            menu->addAction(plainMenuText("Remove " + shownPath(path)), this,
                            [this, path] { store_.removeApplicationFolder(path); });
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    options_ = button;
    return button;
}

// Gives the menu's entries as plain texts without opening it, with "-" for the separator. The
// order repeats optionsMenuButton(), so the two must be changed together. Ampersands stay single
// here, whereas the menu needs them doubled.
QStringList ApplicationsWorkspace::optionsEntries() const {
    QStringList entries{"Show system apps", "-", "Add Application Folder\u2026"};
    for (const std::string& path : *store_.extraAppRoots) entries.push_back("Remove " + shownPath(path));
    return entries;
}

// Empties both hosts and fills them from the current search, selection and switch. It may be
// called at any time: while the introduction is shown there are no hosts and it returns at once.
void ApplicationsWorkspace::fillPanes() {
    if (!listHost_ || !detailHost_) return;
    // This button lies inside the list that is about to go; listContent() sets it again if it is
    // needed.
    showSystemButton_ = nullptr;
    for (QWidget* host : {listHost_, detailHost_}) {
        QLayout* layout = host->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                // A row may be handling its own click: it leaves the screen now and is deleted afterwards.
                widget->hide();
                widget->setParent(nullptr);
                widget->deleteLater();
            }
            // takeAt() hands the item over to the caller. Deleting it leaves its widget alone,
            // which is why the widget is dealt with separately above.
            delete item;
        }
    }
    listHost_->layout()->addWidget(listContent());
    detailHost_->layout()->addWidget(detailContent());
}

// During a scan this is a progress line with a cancel button; otherwise it is the scrolled list,
// in the order count, applications, leftovers and skipped entries.
QWidget* ApplicationsWorkspace::listContent() {
    if (*store_.appBusy) {
        auto* box = new QWidget;
        QVBoxLayout* column = vbox(box, 10);
        column->setContentsMargins(12, 0, 12, 0);
        auto* line = new QWidget;
        QHBoxLayout* row = hbox(line, 8);
        auto* bar = new ProgressBar(env_);
        bar->setFraction(std::nullopt);
        bar->setFixedWidth(40);
        row->addWidget(bar, 0, Qt::AlignVCenter);
        row->addWidget(new KitText(env_,
                                   store_.appProgress->empty() ? QString("Measuring applications and support files\u2026")
                                                               : QString::fromStdString(visibleText(*store_.appProgress)),
                                   TextStyle{.size = 11, .color = KitColor::of(ThemeRole::muted), .elideMiddle = true}),
                       1);
        column->addWidget(line);
        auto* cancel = new MacButton(env_, "Cancel application scan");
        connect(cancel, &QAbstractButton::clicked, this, [this] { store_.cancelApplicationScan(); });
        column->addWidget(cancel, 0, Qt::AlignLeft);
        column->addStretch(1);
        return box;
    }
    // Holds the inventory alive for the row maker below, which captures this pointer. The
    // application pointers lead into that inventory and stay valid even when a later build
    // replaces shown_.
    const std::shared_ptr<const corvand::AppInventory> inventory = shown_;
    const auto apps = visibleApps(*inventory, search_, store_.showSystemApps);
    const ScrollPage page = makeVerticalScrollPage();
    QVBoxLayout* column = vbox(page.page, 5);
    column->setContentsMargins(12, 0, 12, 12);
    // Counts the applications that pass the filter, not the whole inventory: a search that leaves
    // 3 of 40 gives "3 APPS".
    auto* count = new KitText(env_, countLine(static_cast<int64_t>(apps.size())), caption());
    column->addWidget(count);
    column->addSpacing(7);
    if (apps.empty()) {
        column->addSpacing(18);
        column->addWidget(new KitText(env_,
                                      search_.isEmpty() ? "No applications found in these locations."
                                                        : "No applications match this search.",
                                      muted(12, true)));
        // System apps are hidden by default: where they are all there is (or all that matches), say so and offer
        // them, rather than suggest nothing was found.
        const size_t hidden =
            store_.showSystemApps ? 0 : visibleApps(*inventory, search_, true).size();
        // The search with system apps left out found nothing, so whatever the second pass finds
        // must be system apps: with two system matches and no others, hidden is 2. With the switch
        // already on there is nothing left to offer and hidden is 0.
        if (hidden > 0) {
            column->addSpacing(6);
            column->addWidget(new KitText(env_, hiddenSystemAppsLine(hidden, !search_.isEmpty()), muted(12, true)));
            column->addSpacing(6);
            auto* show = new MacButton(env_, "Show System Apps");
            connect(show, &QAbstractButton::clicked, this, [this] { setShowSystem(true); });
            showSystemButton_ = show;
            column->addWidget(show, 0, Qt::AlignLeft);
        }
        column->addSpacing(18);
    }
    // Rows, with their icons, are made only as they come near the visible part of the list.
    if (!apps.empty())
        column->addWidget(new LazyRowList(apps.size(), 5, [this, inventory, apps](size_t i) {
            // Runs when the row is needed, possibly long after this function has returned. The
            // selection read here is still the right one, since select() replaces the whole list
            // when it changes. Without a selection no row is marked.
            return applicationRow(*apps[i], selected_ && *selected_ == apps[i]->path);
        }));
    // These rows are made at once, unlike the applications above; the default limit of 100 bounds
    // how many that can be.
    const auto leftovers = visibleLeftovers(*inventory, search_);
    if (!leftovers.empty()) {
        column->addSpacing(12);
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        column->addWidget(divider);
        column->addSpacing(12);
        column->addWidget(new KitText(env_, "POSSIBLE LEFTOVERS", caption()));
        column->addWidget(new KitText(env_,
                                      "Support files whose app wasn\u2019t found. The app may live elsewhere, so review "
                                      "before removing.",
                                      muted(12, true)));
        for (const corvand::SupportItem* item : leftovers) column->addWidget(leftoverRow(*item));
    }
    // The line gives only the number of skipped entries; the notes themselves go into the tooltip,
    // one to a line.
    if (!inventory->notes.empty()) {
        column->addSpacing(12);
        auto* skipped = new KitText(env_, skippedLine(inventory->notes.size()), muted(11, true));
        QStringList lines;
        for (const std::string& note : inventory->notes) lines.push_back(shownPath(note));
        skipped->setToolTip(plainToolTip(lines.join('\n')));
        column->addWidget(skipped);
    }
    // Keeps a short list at the top instead of spreading its parts over the height.
    column->addStretch(1);
    return page.scroll;
}

QWidget* ApplicationsWorkspace::applicationRow(const corvand::InstalledApplication& app, bool current) {
    auto* row = new ApplicationRow(env_, app, current);
    // The handler keeps its own path, so it does not depend on the inventory entry. The row
    // removes itself from the screen during this call, which works because fillPanes() puts off
    // its deletion.
    connect(row, &QAbstractButton::clicked, this, [this, path = app.path] { select(path); });
    return row;
}

// A leftover has no detail pane, so its row carries everything: the name with the full path as
// tooltip, the kind, the size, a button that stages it and a context menu that shows it in its
// folder.
QWidget* ApplicationsWorkspace::leftoverRow(const corvand::SupportItem& item) {
    auto* box = new QWidget;
    QHBoxLayout* row = hbox(box, 8);
    row->setContentsMargins(0, 6, 0, 6);
    row->addWidget(makeSymbolView(env_, "questionmark.folder", 18));
    auto* texts = new QWidget;
    QVBoxLayout* lines = vbox(texts, 2);
    const QString name = shownPath(std::string(item.name()));
    auto* title = new KitText(env_, name, TextStyle{.size = 12, .weight = FontWeight::medium, .elideMiddle = true});
    title->setToolTip(plainToolTip(shownPath(item.path)));
    lines->addWidget(title);
    lines->addWidget(new KitText(env_, QString::fromStdString(item.kind), muted(11)));
    row->addWidget(texts, 1);
    row->addWidget(new KitText(env_, sizeText(item.bytes, item.measured), TextStyle{.size = 12}));
    QAbstractButton* add = makeSymbolButton(env_, "plus.circle");
    add->setToolTip("Add to Cleanup");
    add->setAccessibleName("Add " + name + " to Cleanup");
    // Path and size are copied from the item as it was measured, so the size handed to the store
    // is the one the row shows.
    connect(add, &QAbstractButton::clicked, this, [this, path = item.path, bytes = item.bytes] {
        store_.stagePaths({{path, bytes}}, false, "Possible app leftover");
    });
    row->addWidget(add);
    // With this policy the box emits a signal for a context menu request, so no subclass is needed
    // to handle the event.
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(box, &QWidget::customContextMenuRequested, this, [this, box, path = item.path](const QPoint& at) {
        auto* menu = new QMenu(box);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction("Show in Files", this, [this, path] { revealInFiles(store_, path); });
        // The position arrives in the coordinates of the box, while a menu is placed in those of
        // the screen.
        menu->popup(box->mapToGlobal(at));
    });
    return box;
}

// The first case that fits decides: the chosen application, also during a scan, then the scan,
// then an empty list, and last the request to choose something.
QWidget* ApplicationsWorkspace::detailContent() {
    // Needs an inventory in the store. build() makes the hosts only when there is one, and
    // fillPanes() returns early without hosts.
    const corvand::AppInventory& inventory = **store_.inventory;
    const auto apps = visibleApps(inventory, search_, store_.showSystemApps);
    // The choice is looked for only among the applications that pass the filter. With "Notes"
    // chosen, a search for "mail" shows a placeholder, but selected_ is kept, so clearing the
    // search brings "Notes" back.
    for (const corvand::InstalledApplication* app : apps)
        if (selected_ && *selected_ == app->path) {
            auto* box = new QWidget;
            QVBoxLayout* column = vbox(box, 0);
            column->setContentsMargins(20, 20, 20, 20);
            // The pane receives a copy of the application, so it does not depend on the pointer
            // from the filter.
            column->addWidget(new AppDetail(store_, env_, *app));
            return box;
        }
    if (*store_.appBusy)
        return new EmptyState(env_, "app", "Measuring your applications",
                              "App bundles and their support files will appear as a complete inventory when the scan "
                              "finishes.");
    if (apps.empty())
        return new EmptyState(env_, "square.stack.3d.up", "No applications to show",
                              "Try another search or add an application folder from Options.");
    return new EmptyState(env_, "square.stack.3d.up", "Choose an app to see the full picture",
                          "Review the application bundle and its support files before cleanup.");
}

} // namespace vellumin
