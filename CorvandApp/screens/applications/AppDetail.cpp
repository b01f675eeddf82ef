/*
 * Builds the detail pane of one application and the small painted widgets it needs, some of which
 * the applications list also gets through the factory functions. The constructor stacks the
 * sections from top to bottom and reads them once from its own copy of the application, so
 * different sizes or support files need a new pane. Clicks go on to the store or to the desktop.
 * The painted widgets keep a reference to the environment, which must therefore outlive them, and
 * read the theme at each paint.
 */
#include "applications/AppDetail.h"

#include <algorithm>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "applications/ApplicationsTexts.h"
#include "common/Format.h"
#include "kit/Boxes.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/ScrollPage.h"
#include "kit/store/DesktopActions.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace applications {

TextStyle muted(double size, bool wrap) {
    return TextStyle{.size = size, .color = KitColor::of(ThemeRole::muted), .wrap = wrap};
}

} // namespace applications

using namespace applications;

namespace {

// Used both for the support part of the bar and for the "Support files" row below it, so that the
// row serves as the bar's legend. It is fixed and does not follow the theme.
const QColor kSupportColor(232, 182, 134);

// A square that shows an icon or, when that icon is null, a symbol in its place. The icon fills
// the whole square, the symbol is drawn smaller: at a side of 62 its size is 62 * 0.62 = 38.44.
class IconView : public QWidget {
public:
    IconView(KitEnvironment& env, QIcon icon, int side, QString symbol = "app")
        : env_(env), icon_(std::move(icon)), symbol_(std::move(symbol)) {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!icon_.isNull()) {
            icon_.paint(&p, rect());
            return;
        }
        paintSymbol(p, env_.assets(), symbol_, QPointF(width() / 2.0, height() / 2.0), width() * 0.62,
                    env_.theme().muted);
    }

private:
    KitEnvironment& env_;
    QIcon icon_;
    QString symbol_;
};

// The footprint bar: the application's share in `accent`, the support files' in their colour, clipped to a capsule.
class FootprintBar : public QWidget {
public:
    // The share must lie within 0 to 1, as painting does not check it; applicationShare() clamps
    // its result to that range.
    FootprintBar(KitEnvironment& env, double share) : env_(env), share_(share) { setFixedHeight(8); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), 4, 4);
        // Set before the fills, because both parts are plain rectangles and get their round ends
        // only from this clip.
        p.setClipPath(capsule);
        const double first = width() * share_;
        constexpr double gap = 2;
        p.fillRect(QRectF(0, 0, first, height()), env_.theme().accent);
        // The gap is left only after a visible first part. With a width of 200 and a share of 0.25
        // the accent covers 0 to 50 and the support colour 52 to 200; with a share of 0 the
        // support colour starts at the left edge.
        const double start = first > 0 ? first + gap : 0;
        // At a share of 1 the start lies 2 beyond the right edge, and the lower bound of 0 keeps
        // the width from turning negative.
        p.fillRect(QRectF(start, 0, std::max(0.0, width() - start), height()), kSupportColor);
    }

private:
    KitEnvironment& env_;
    double share_;
};

// A plain symbol button without chrome.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(KitEnvironment& env, QString symbol, QWidget* parent = nullptr)
        : QAbstractButton(parent), env_(env), symbol_(std::move(symbol)) {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(22, 22);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The opacity applies to what is painted after it, so it has to be set before the symbol.
        if (!isEnabled()) p.setOpacity(0.4);
        paintSymbol(p, env_.assets(), symbol_, QPointF(width() / 2.0, height() / 2.0), 13,
                    underMouse() ? env_.theme().accent : env_.theme().muted);
    }

private:
    KitEnvironment& env_;
    QString symbol_;
};

// A wrapped note that keeps the height its lines need at the width it was given, also where a layout above it
// sizes by hints alone.
class Note : public KitText {
public:
    Note(KitEnvironment& env, const QString& text) : KitText(env, text, muted(12, true)) {}

protected:
    // The height depends on the width, which is known only once the widget has been sized. Setting
    // a minimum height can start another layout pass and so another resize; setting it only when
    // it differs lets that exchange come to an end.
    void resizeEvent(QResizeEvent* event) override {
        KitText::resizeEvent(event);
        if (const int needed = heightForWidth(width()); needed != minimumHeight()) setMinimumHeight(needed);
    }
};

} // namespace

QWidget* makeApplicationIcon(KitEnvironment& env, const corvand::InstalledApplication& app, int side) {
    return new IconView(env, applicationIcon(app), side);
}

QAbstractButton* makeSymbolButton(KitEnvironment& env, const QString& symbol) { return new SymbolButton(env, symbol); }

QWidget* makeSymbolView(KitEnvironment& env, const QString& symbol, int side) {
    // The null icon makes the view fall through to its symbol.
    auto* view = new IconView(env, QIcon(), side, symbol);
    return view;
}

AppDetail::AppDetail(AppStore& store, KitEnvironment& env, corvand::InstalledApplication app, QWidget* parent)
    : QWidget(parent), store_(store), env_(env), app_(std::move(app)) {
    const ScrollPage page = makeVerticalScrollPage();
    QVBoxLayout* column = vbox(page.page, 20);
    column->addWidget(header());

    auto* actions = new QWidget;
    QHBoxLayout* row = hbox(actions, 12);
    auto* show = new MacButton(env_, "Show in Files");
    // The path is read from the pane's own copy at the time of the click. With the pane as the
    // receiver, the connection ends when the pane is destroyed.
    connect(show, &QAbstractButton::clicked, this, [this] { revealInFiles(store_, app_.path); });
    show_ = show;
    row->addWidget(show);
    row->addStretch(1);
    // Without this button uninstall_ keeps its null default, so callers of uninstallButton() must
    // test the result.
    if (!app_.system && !store_.isOwnApplication(app_)) {
        auto* uninstall = new MacButton(env_, "Uninstall\u2026", true);
        uninstall->setToolTip("Review the app and its exclusive support files before moving them to the Trash");
        connect(uninstall, &QAbstractButton::clicked, this, [this] { store_.stageApp(app_); });
        uninstall_ = uninstall;
        row->addWidget(uninstall);
    }
    column->addWidget(actions);
    column->addWidget(new PanelCard(env_, "Total footprint", footprint()));
    column->addWidget(new PanelCard(env_, "Support files", supportList()));
    if (app_.system) {
        column->addWidget(new Note(env_, "Apps that come with the system can\u2019t be uninstalled."));
        if (const std::string hint = app_.removalHint(); !hint.empty())
            column->addWidget(new Note(env_, QString::fromStdString(hint)));
    }
    // Takes the spare height, so that the cards stay together at the top of a tall pane.
    column->addStretch(1);
    vbox(this, 0)->addWidget(page.scroll);
}

// The divisor is at least 1, so an application without any bytes gives 0 / 1 = 0 instead of a
// division by zero. 300 bytes out of a total of 400 give 0.75, and a size above the total is held
// at 1.
double AppDetail::applicationShare() const {
    const double total = static_cast<double>(std::max<int64_t>(app_.total(), 1));
    return std::clamp(static_cast<double>(app_.bytes) / total, 0.0, 1.0);
}

QWidget* AppDetail::header() {
    auto* box = new QWidget;
    QHBoxLayout* row = hbox(box, 14);
    row->addWidget(makeApplicationIcon(env_, app_, 62), 0, Qt::AlignVCenter);
    auto* texts = new QWidget;
    QVBoxLayout* lines = vbox(texts, 4);
    lines->addWidget(new KitText(env_, QString::fromStdString(app_.name),
                                 TextStyle{.size = 25, .weight = FontWeight::bold, .elideMiddle = true}));
    // Shortened only where the pane ends; the whole version is then its tooltip.
    TextStyle versionStyle = muted(11);
    versionStyle.elideEnd = true;
    lines->addWidget(new KitText(env_, "Version " + QString::fromStdString(app_.version), versionStyle));
    auto* id = new QLabel(QString::fromStdString(app_.bundleID));
    // A label otherwise guesses whether its text is markup, and the identifier has to appear
    // exactly as it was read.
    id->setTextFormat(Qt::PlainText);
    id->setFont(interfaceFont(10, FontWeight::regular, FontDesign::monospaced));
    // The label holds the theme's colour as it is now, whereas the painted widgets above ask for
    // theirs at each paint.
    QPalette palette = id->palette();
    palette.setColor(QPalette::WindowText, env_.theme().muted);
    id->setPalette(palette);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(id);
    row->addWidget(texts, 1, Qt::AlignVCenter);
    return box;
}

// Shows the total first, then the bar and the two figures the bar stands for, each row in the
// colour of its part.
QWidget* AppDetail::footprint() {
    auto* box = new QWidget;
    QVBoxLayout* column = vbox(box, 12);
    column->addWidget(new KitText(env_, QString::fromStdString(app_.sizeDescription()),
                                  TextStyle{.size = 20, .weight = FontWeight::bold, .alignment = Qt::AlignRight}));
    column->addWidget(new FootprintBar(env_, applicationShare()));
    const Theme theme = env_.theme();
    column->addWidget(new MetricRow(env_, "App", sizeText(app_.bytes, app_.measured), theme.accent));
    // The support figure is what remains of the total after the application's own bytes: a total
    // of 500 with 300 for the application leaves 200. The two sizes therefore add up to the total.
    const int64_t total = app_.total();
    column->addWidget(new MetricRow(env_, "Support files",
                                    QString::fromStdString(corvand::formatBytes(total - app_.bytes)), kSupportColor));
    column->addWidget(new Note(env_,
                               "Only support files matched by the app\u2019s exact identifier are included when you "
                               "uninstall. Shared or uncertain matches are listed for review."));
    return box;
}

QWidget* AppDetail::supportList() {
    auto* box = new QWidget;
    QVBoxLayout* column = vbox(box, 10);
    // An empty list gets a sentence, so that the card does not look as if it failed to load.
    if (app_.support.empty()) {
        column->addWidget(new KitText(env_, "No associated support files found.", muted(12)));
        return box;
    }
    for (const corvand::SupportItem& item : app_.support) {
        auto* entry = new QWidget;
        QVBoxLayout* lines = vbox(entry, 3);
        auto* line = new QWidget;
        QHBoxLayout* row = hbox(line, 8);
        // The title holds only the item's name, which can be the same in several folders; the
        // tooltip gives the whole path.
        const QString name = shownPath(std::string(item.name()));
        auto* title = new KitText(env_, name, TextStyle{.size = 12, .weight = FontWeight::medium, .elideMiddle = true});
        title->setToolTip(plainToolTip(shownPath(item.path)));
        row->addWidget(title, 1);
        row->addWidget(new KitText(env_, sizeText(item.bytes, item.measured), TextStyle{.size = 11, .tabularDigits = true}));
        auto* reveal = new SymbolButton(env_, "arrow.up.forward.app");
        reveal->setToolTip("Reveal support file");
        // The tooltip is the same on every row, so the name is what tells the buttons apart for a
        // screen reader.
        reveal->setAccessibleName("Reveal " + name);
        // The click comes long after the loop, so the path is copied into the handler instead of
        // being reached through the loop's reference.
        connect(reveal, &QAbstractButton::clicked, this, [this, path = item.path] { revealInFiles(store_, path); });
        row->addWidget(reveal);
        lines->addWidget(line);
        lines->addWidget(new KitText(env_, kindLine(item), muted(11)));
        column->addWidget(entry);
    }
    return box;
}

} // namespace vellumin
