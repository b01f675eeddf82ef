// kit-gallery: one window that shows the interface kit's views on the window backdrop, for screenshots
// (tools/screenshot). Options: --high-contrast, --size WIDTHxHEIGHT (default 1440x1500), --narrow (the hero at 800),
// --symbols (instead: every symbol of the symbol table with its name, to check the mapping by eye).

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "kit/KitStyle.h"
#include "kit/PaintKit.h"
#include "kit/SymbolTable.h"
#include "kit/Typography.h"
#include "kit/SculptedTile.h"
#include "kit/StatusOrb.h"
#include "kit/TextHelpers.h"
#include "kit/WorkProgress.h"
#include "kit/WorkflowSteps.h"

using namespace vellumin;

namespace {

// Every mapped symbol in a grid, tinted with the accent, its name under it.
class SymbolSheet : public QWidget {
public:
    // The sheet takes no parent, so it opens as a window of its own; main sizes and shows it.
    explicit SymbolSheet(KitEnvironment& env) : env_(env) {}

protected:
    // The grid is worked out afresh on each paint from the current width, so resizing the window
    // reflows it. Nothing scrolls: rows below the bottom edge are not visible, and a taller --size
    // brings them into view.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        CelestialBackground::paint(painter, rect(), env_.highContrast());
        const Theme theme = env_.theme();
        // At the default width of 1440 this gives 11 columns. A window narrower than 130 would
        // give 0, and the modulo and division by columns below would then divide by zero, hence
        // the floor of 1.
        const int columns = std::max(1, width() / 130);
        int i = 0;
        painter.setFont(interfaceFont(10));
        for (const SymbolMapping& row : symbolMappings()) {
            // Cells fill row by row on a pitch of 130 by 78, starting at (20, 20). With 11
            // columns, i = 13 falls in column 2 of row 1, so its corner is (280, 98). The row
            // comes from integer division and must stay so.
            const QPointF cell(20 + (i % columns) * 130, 20 + (i / columns) * 78);
            // The length is passed explicitly, so the conversion does not depend on a terminating
            // zero after the symbol's name.
            const QString name = QString::fromUtf8(row.symbol.data(), static_cast<qsizetype>(row.symbol.size()));
            paintSymbol(painter, env_.assets(), name, cell + QPointF(65, 22), 24, theme.accent);
            painter.setPen(theme.muted);
            // The label starts 44 below the cell's corner and is 30 high, ending at 74, which
            // leaves 4 before the next row. Long names wrap at spaces within the 130 wide box.
            painter.drawText(QRectF(cell.x(), cell.y() + 44, 130, 30), Qt::AlignHCenter | Qt::TextWordWrap, name);
            ++i;
        }
    }

private:
    // Held by reference and read on every paint, so the environment has to outlive the sheet.
    KitEnvironment& env_;
};

// Builds the action area of the large hero, with one enabled and one disabled button to show both
// states. The buttons are not connected to anything, so clicking them starts no scan. The parent
// may be null, as it is in main, where the row is handed straight to the hero.
QWidget* buttonsRow(KitEnvironment& env, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* scan = new HeroButton(env, QStringLiteral("Scan Home Folder"), box);
    scan->setSymbol(QStringLiteral("house"));
    row->addWidget(scan);
    auto* disabled = new HeroButton(env, QStringLiteral("Scan Computer"), box);
    disabled->setSymbol(QStringLiteral("internaldrive"));
    disabled->setEnabled(false);
    row->addWidget(disabled);
    return box;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The application is the parent and deletes the environment in its own destructor, after the
    // event loop has ended, so views can refer to it for as long as events run.
    auto env = new KitEnvironment(KitAssets::forApplication(), &app);
    // Contrast is set before the style is applied and before any view is built, so all of them
    // start from the chosen setting.
    env->setHighContrast(args.contains(QStringLiteral("--high-contrast")));
    applyKitStyle(app, *env);

    QSize size(1440, 1500);
    // indexOf gives -1 when the option is absent, and the second test covers --size as the last
    // argument with no value after it. Either way the default size stays.
    if (const qsizetype i = args.indexOf(QStringLiteral("--size")); i >= 0 && i + 1 < args.size()) {
        const QStringList parts = args[i + 1].split('x');
        // Exactly two parts around a lower-case x are needed: 800x600 is taken, while 800 alone
        // keeps the default. A part that is not a number becomes 0.
        if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    const bool narrow = args.contains(QStringLiteral("--narrow"));
    // This branch has its own event loop and returns, so the gallery below is never built and
    // --narrow has no effect here. --size and --high-contrast still apply.
    if (args.contains(QStringLiteral("--symbols"))) {
        auto* sheet = new SymbolSheet(*env);
        sheet->setWindowTitle(QStringLiteral("Vellumin symbols"));
        sheet->resize(size);
        sheet->show();
        return app.exec();
    }

    auto* window = new CelestialBackground(*env);
    window->setWindowTitle(QStringLiteral("Vellumin kit gallery"));
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(28, 28, 28, 28);
    outer->setSpacing(22);

    auto* heroes = new QHBoxLayout;
    heroes->setSpacing(22);
    // Designated initialisers must follow the order in which the struct declares its fields;
    // fields left out keep their defaults. The figures are fixed samples, and fraction is given on
    // its own rather than worked out from the value text.
    FeatureHeroContent full{
        .title = QStringLiteral("See where your space went"),
        .detail = QStringLiteral("Scan a folder or the whole computer into a map of every file. Nothing leaves this "
                                 "computer, and nothing is removed without your review."),
        .chips = {QStringLiteral("Read-only scan"), QStringLiteral("Allocated sizes"), QStringLiteral("Hard links once")},
        .symbol = QStringLiteral("internaldrive"),
        .value = QStringLiteral("412.8 GB"),
        .status = QStringLiteral("used of 1 TB on this computer"),
        .helper = QStringLiteral("Every removal is staged, confirmed and journalled before anything changes."),
        .color = rgb(95, 169, 246),
        .fraction = 0.62,
        .height = 420,
    };
    auto* hero = new FeatureHero(*env, full, buttonsRow(*env, nullptr));
    // A fixed width overrides the stretch factor, so the hero stays at 800 however wide the window
    // is.
    if (narrow) hero->setFixedWidth(800);
    heroes->addWidget(hero, 1);
    outer->addLayout(heroes);

    auto* second = new QHBoxLayout;
    second->setSpacing(22);
    // The compact form, with artwork named and no symbol, value, status or fraction given.
    FeatureHeroContent compact{
        .title = QStringLiteral("Large Files"),
        .detail = QStringLiteral("Find the biggest files that have not been opened for a long time."),
        .chips = {QStringLiteral("Over 100 MB"), QStringLiteral("Untouched a year")},
        .color = rgb(232, 182, 134),
        .compact = true,
        .artwork = QStringLiteral("largefiles"),
    };
    auto* actions = new MacButton(*env, QStringLiteral("Find Large Files"), true);
    actions->setSymbol(QStringLiteral("doc.text.magnifyingglass"));
    // The action area takes one widget: a whole row of buttons in the hero above, a single button
    // here. The orb beside it has a fixed size and stretch 0, so the hero takes the remaining
    // width.
    second->addWidget(new FeatureHero(*env, compact, actions), 3);
    auto* orb = new StatusOrb(*env, {QStringLiteral("sparkles"), QStringLiteral("1,284"), QStringLiteral("items ready"),
                                     rgb(138, 226, 198), std::nullopt});
    orb->setFixedSize(260, 330);
    second->addWidget(orb, 0);
    outer->addLayout(second);

    outer->addWidget(new WorkflowSteps(*env,
                                       {{QStringLiteral("Scan"), QStringLiteral("Read sizes of every file"), QStringLiteral("magnifyingglass")},
                                        {QStringLiteral("Review"), QStringLiteral("Pick what to clean up"), QStringLiteral("checkmark.circle")},
                                        {QStringLiteral("Clean"), QStringLiteral("Move it to the Trash"), QStringLiteral("trash")},
                                        {QStringLiteral("Keep watch"), QStringLiteral("Get told when space runs low"), QStringLiteral("waveform.path.ecg")}},
                                       1, rgb(95, 169, 246)));

    // The three cards share the width 1:2:1. At 1440, less the 28 margins and two gaps of 22, 1340
    // remains, or about 335, 670 and 335 unless a card's minimum size needs more.
    auto* cards = new QHBoxLayout;
    cards->setSpacing(22);
    auto* metrics = new QWidget;
    auto* list = new QVBoxLayout(metrics);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    // This row and the Scanned row go through the text helpers, so they show real formatting; the
    // two sizes between them are literal text.
    list->addWidget(new MetricRow(*env, QStringLiteral("Files"), QString::fromStdString(itemCount(1234567, "file"))));
    list->addWidget(new MetricRow(*env, QStringLiteral("Allocated"), QStringLiteral("118.40 GB")));
    list->addWidget(new MetricRow(*env, QStringLiteral("Reclaimable"), QStringLiteral("11.11 GB"), rgb(138, 226, 198)));
    list->addWidget(new MetricRow(*env, QStringLiteral("Scanned"), QString::fromStdString(relativeDate(1.0e9))));
    // Top alignment keeps this card at its own height instead of stretching it to the tallest card
    // in the row.
    cards->addWidget(new PanelCard(*env, QStringLiteral("This folder"), metrics), 1, Qt::AlignTop);

    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    // The first four buttons cover every combination of the two flags, and the fifth shows the
    // disabled state.
    buttonRow->addWidget(new MacButton(*env, QStringLiteral("Review"), true, false));
    buttonRow->addWidget(new MacButton(*env, QStringLiteral("Remove"), true, true));
    auto* plain = new MacButton(*env, QStringLiteral("Show in Files"), false, false);
    plain->setSymbol(QStringLiteral("folder"));
    buttonRow->addWidget(plain);
    buttonRow->addWidget(new MacButton(*env, QStringLiteral("Forget"), false, true));
    auto* off = new MacButton(*env, QStringLiteral("Disabled"), true, false);
    off->setEnabled(false);
    buttonRow->addWidget(off);
    // Takes the spare width, so the buttons stay together at the left.
    buttonRow->addStretch(1);
    auto* headingCard = new QWidget;
    auto* headingColumn = new QVBoxLayout(headingCard);
    headingColumn->setContentsMargins(0, 0, 0, 0);
    headingColumn->setSpacing(16);
    headingColumn->addWidget(new WorkspaceHeading(*env, QStringLiteral("Largest items"),
                                                  QStringLiteral("Sorted by allocated size"),
                                                  {new MacButton(*env, QStringLiteral("Export CSV"))}));
    headingColumn->addWidget(buttons);
    // The fraction matches the detail text, 12 of 30 being 0.4. The path is long enough to need
    // shortening, and the stop callback does nothing because no work is running.
    headingColumn->addWidget(new WorkProgress(*env, {.title = QStringLiteral("Scanning junk"),
                                                     .fraction = 0.4,
                                                     .detail = QStringLiteral("12 of 30 locations checked"),
                                                     .current = QStringLiteral("/home/user/.cache/some/very/long/path/that/needs/shortening/in/the/middle/file.bin"),
                                                     .found = QStringLiteral("2.41 GB"),
                                                     .stop = [] {}}));
    // The same view without a fraction, a found amount or a stop callback, to show how it looks
    // when those are not given.
    headingColumn->addWidget(new WorkProgress(*env, {.title = QStringLiteral("Listing applications"),
                                                     .detail = QStringLiteral("Reading desktop entries"),
                                                     .current = QStringLiteral("/usr/share/applications")}));
    // The card's own title is left empty because the heading inside it already names the content.
    cards->addWidget(new PanelCard(*env, {}, headingCard), 2);
    auto* empty = new PanelCard(*env, QStringLiteral("Duplicates"),
                                new EmptyState(*env, QStringLiteral("doc.on.doc"), QStringLiteral("No duplicates yet"),
                                               QStringLiteral("Scan a folder to find files with identical contents. "
                                                              "Groups appear here with a suggested copy to keep.")));
    cards->addWidget(empty, 1);
    outer->addLayout(cards);
    // Absorbs leftover height at the bottom, so the rows above are not spread apart in a tall
    // window.
    outer->addStretch(1);

    // The layouts' minimum size still applies, so a very small --size can give a larger window
    // than asked for.
    window->resize(size);
    window->show();
    return app.exec();
}
