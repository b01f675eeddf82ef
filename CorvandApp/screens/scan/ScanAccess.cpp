/*
 * Shows whether the app can read the whole disk, and lets a parked scan go ahead or be dropped.
 * Both views take the status from the store: checkAccessAgain runs the probe and publishes a
 * differing result, on which the setup builds its content anew and the sheet refreshes its note
 * and its right-hand button. The sheet acts on the request through the store, and closes itself
 * once the store's pending request is gone or carries another id. Its two ways out share closing_,
 * so that one does not set off the other.
 */
#include "scan/ScanAccess.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "kit/store/DesktopActions.h"
#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "scan/ScanTexts.h"
#include "viewmodel/AppStore.h"
#include "kit/ShownName.h"

namespace vellumin {

namespace {

// The status line: the symbol and the title in 14 semibold.
class StatusLine : public QWidget {
public:
    StatusLine(KitEnvironment& env, QString symbol, QString title) : env_(env), symbol_(std::move(symbol)), title_(std::move(title)) {
        setObjectName("full-disk-access-status");
        setAccessibleName(title_);
        setMinimumHeight(22);
    }
    QSize sizeHint() const override {
        // Symbol, a gap of 8, the title and 2 to spare. The spare covers the fraction the cast
        // drops: with a symbol 18 wide and a title of 180.6 the sum 208.6 becomes 208, which still
        // leaves 182 for the title.
        return QSize(static_cast<int>(symbolSide(14) + 8 + QFontMetricsF(font()).horizontalAdvance(title_) + 2), 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme theme = env_.theme();
        const double side = symbolSide(14);
        paintSymbol(p, env_.assets(), symbol_, QPointF(side / 2, height() / 2.0), 14, theme.accent);
        p.setFont(font());
        p.setPen(theme.ink);
        // The rectangle is as wide as the widget although it starts at side + 8. Text aligned left
        // is not moved by that, and what lies past the right edge is clipped.
        p.drawText(QRectF(side + 8, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, title_);
    }

private:
    // Hides QWidget::font(), so sizeHint() and paintEvent() measure and draw with this same font.
    static QFont font() { return interfaceFont(14, FontWeight::semibold); }
    KitEnvironment& env_;
    QString symbol_, title_;
};

// The button comes back without a parent. The caller has to put it in a layout, which gives it its
// parent and thereby its owner.
QPushButton* plainButton(const QString& text) {
    auto* b = new QPushButton(text);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(interfaceFont(12, FontWeight::medium));
    b->setStyleSheet("QPushButton { border: none; padding: 0; text-align: left; }");
    return b;
}

} // namespace

void checkAccessAgain(AppStore& store) {
    // The first call fetches the probe, the second runs it. The result is held so that the
    // comparison and the set use one reading.
    const FullDiskAccessStatus status = store.fullDiskAccessCheck()();
    if (status != *store.fullDiskAccess) store.fullDiskAccess.set(status);
}

// ---- ScanAccessSetup

ScanAccessSetup::ScanAccessSetup(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env, {StoreField::fullDiskAccess}, parent) {
    // A hidden setup skips the probe here because showEvent() makes up for it later. Passing
    // `this` as the context ends the connection with the setup, while the application object lives
    // on.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) checkAccessAgain(store_);
    });
    // Called here and not left to the base constructor, where a virtual call would not yet reach
    // this class's build().
    buildNow();
}

void ScanAccessSetup::showEvent(QShowEvent* event) {
    StoreBoundView::showEvent(event);
    // A status that changed while the setup was hidden is published now, and the binding to
    // fullDiskAccess then brings the content up to date.
    checkAccessAgain(store_);
}

QWidget* ScanAccessSetup::build() {
    const FullDiskAccessStatus status = *store_.fullDiskAccess;
    const bool available = status == FullDiskAccessStatus::available;
    const QString app = QString::fromStdString(store_.permissionAppName());
    statusTitle_ = accessStatusTitle(status);
    showsSteps_ = !available;
    // Cleared before anything is made, so the accessor does not hand out a button of earlier
    // content. It stays null while access is available.
    showInFiles_ = nullptr;

    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new StatusLine(env_, accessStatusSymbol(status), statusTitle_));
    // Wrapped within the narrowest place the setup is shown (the Settings tab), so the heights are known before layout.
    const TextStyle body{.size = 12, .wrap = true, .maxWidth = 470};
    if (available) {
        column->addWidget(new KitText(env_, "Every folder your account can read is available to scan.", body));
    } else {
        // Outside a sandbox access is always available: only a Flatpak sandbox without the host's files lands here.
        column->addWidget(new KitText(env_,
                                      "Enable full file access once to scan protected folders without approving each "
                                      "folder separately.",
                                      body));
        TextStyle steps = body;
        steps.extraLineSpacing = 5;
        // The three steps are one text, so each "\n" has to become a line separator for the steps
        // to start on lines of their own.
        column->addWidget(new KitText(env_,
                                      withLineBreaks("1   Open Flatseal and choose " + app +
                                                     ".\n2   Turn on All system files, or run “" +
                                                     QString::fromStdString(sandboxAccessCommand()) +
                                                     "” in a terminal.\n3   Reopen the app, then return here."),
                                      steps));
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    settingsButton_ = nullptr;
    // With access there is nothing to set up, so no settings button is offered.
    if (!available) {
        settingsButton_ = new MacButton(env_, "Open Full File Access Settings…");
        connect(settingsButton_, &QAbstractButton::clicked, this, [this] { store_.permissionSettings(); });
        buttons->addWidget(settingsButton_);
    }
    // Offered in both states, so access that was taken away can be noticed as well as access that
    // was given.
    auto* again = plainButton("Check again");
    connect(again, &QAbstractButton::clicked, this, [this] { checkAccessAgain(store_); });
    buttons->addWidget(again);
    buttons->addStretch(1);
    column->addLayout(buttons);
    if (!available) {
        auto* show = plainButton("Show " + app + " in Files");
        // The path is that of the running executable, so the file shown belongs to this copy of
        // the app and not to another one installed beside it.
        connect(show, &QAbstractButton::clicked, this,
                [this] { revealInFiles(store_, QCoreApplication::applicationFilePath().toStdString()); });
        showInFiles_ = show;
        column->addWidget(show, 0, Qt::AlignLeft);
        column->addWidget(new KitText(env_,
                                      "Already enabled? Quit and reopen this copy of the app. Access is checked again "
                                      "when you return.",
                                      TextStyle{.size = 11, .color = KitColor::of(ThemeRole::muted), .wrap = true,
                                                .maxWidth = 470}));
    }
    return box;
}

// ---- ScanAccessSheet

ScanAccessSheet::ScanAccessSheet(AppStore& store, KitEnvironment& env, PendingScan request, QWidget* parent)
    : QDialog(parent), store_(store), env_(env), request_(std::move(request)) {
    setWindowTitle("Set up access before scanning");
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);
    // The dialog follows the layout's size hint, so its height changes when the setup loses its
    // steps or the note is hidden. The parts fixed at 504 and the two margins of 28 add up to the
    // same 560.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(new KitText(env, "Set up access before scanning", TextStyle{.size = 23, .weight = FontWeight::bold}));
    auto* path = new KitText(env, shownName(request_.path),
                             TextStyle{.size = 12, .color = KitColor::of(ThemeRole::muted), .wrap = true, .maxLines = 2});
    path->setFixedWidth(504);
    column->addWidget(path);
    setup_ = new ScanAccessSetup(store, env);
    setup_->setFixedWidth(504);
    column->addWidget(setup_);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QString("color: %1;").arg(env.theme().border.name()));
    column->addWidget(line);
    note_ = new KitText(env,
                        "Scanning with current access may show individual folder permission prompts and skip "
                        "protected files.",
                        TextStyle{.size = 12, .color = KitColor::of(ThemeRole::muted), .wrap = true});
    note_->setFixedWidth(504);
    column->addWidget(note_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new MacButton(env, "Cancel");
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    // The button, its Escape shortcut and closing the window all arrive at reject(), so the
    // request is dropped in one place.
    connect(cancel_, &QAbstractButton::clicked, this, &ScanAccessSheet::reject);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    proceed_ = new MacButton(env, "Scan with current access");
    connect(proceed_, &QAbstractButton::clicked, this, [this] { proceed(); });
    buttons->addWidget(proceed_);
    column->addLayout(buttons);

    // A sheet for request 4 closes when the store holds no request or one with id 5. It calls
    // done() directly and not reject(), because reject() would clear the new request the store has
    // just parked.
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField f) {
        if (f == StoreField::fullDiskAccess) refresh();
        if (f == StoreField::pendingScan && (!*store_.pendingScan || (*store_.pendingScan)->id != request_.id) &&
            !closing_) {
            closing_ = true;
            done(QDialog::Accepted);
        }
    });
    // Has to come after the button row is added, since refresh() finds that row as the last item
    // of the column. With access already available it swaps the button made above at once.
    refresh();
}

// isHidden() reports the explicit hiding done in refresh(), so the answer also holds before the
// sheet itself is on screen, when isVisible() would be false.
bool ScanAccessSheet::showsNote() const { return !note_->isHidden(); }

void ScanAccessSheet::refresh() {
    const bool available = *store_.fullDiskAccess == FullDiskAccessStatus::available;
    note_->setVisible(!available);
    // The two right-hand buttons differ in look and role, so the one button changes its face. MacButton keeps its
    // flags, hence a new button.
    const QString text = available ? "Start scan" : "Scan with current access";
    // A button that already has the right text and role is left in place, so a repeated refresh
    // costs it neither focus nor a click in progress.
    if (proceed_->text() != text || proceed_->primary() != available) {
        auto* next = new MacButton(env_, text, available);
        connect(next, &QAbstractButton::clicked, this, [this] { proceed(); });
        // The button row must stay the last item of the column. replaceWidget() hands back the
        // layout item of the old button, which the caller then owns, hence the delete.
        delete layout()->itemAt(layout()->count() - 1)->layout()->replaceWidget(proceed_, next);
        proceed_->hide();
        // If the store announces a status from within proceed(), the old button is still handling
        // its own click. It is therefore hidden at once but deleted later, from the event loop.
        proceed_->deleteLater();
        proceed_ = next;
    }
    // Follows the swap, so that the role goes to the button now in the row.
    setDefaultButton(*proceed_, available);
    update();
}

void ScanAccessSheet::proceed() {
    // Decides by the status at the moment of the click. With access the parked path is asked for
    // again; without it the store resumes the parked request itself. A request already gone makes
    // the first case do nothing.
    if (*store_.fullDiskAccess == FullDiskAccessStatus::available) {
        if (!*store_.pendingScan) return;
        const std::string path = (*store_.pendingScan)->path; // the store replaces the request while it reads this
        store_.scanRoot(path);
    } else {
        store_.resumePendingScanWithCurrentAccess();
    }
}

void ScanAccessSheet::reject() {
    if (!closing_) {
        // Set before the request is cleared: clearing it announces pendingScan, and the handler in
        // the constructor would otherwise end the dialog as accepted before QDialog::reject()
        // runs.
        closing_ = true;
        store_.pendingScan.set(std::nullopt);
    }
    QDialog::reject();
}

void ScanAccessSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), env_.theme().background);
}

} // namespace vellumin
