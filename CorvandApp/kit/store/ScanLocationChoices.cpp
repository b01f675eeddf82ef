/*
 * Draws a dark track holding one checkable button per scan scope and keeps a single one of them
 * checked. A click goes through setScope, which stores the value, resets the checked state of all
 * the buttons and then emits scopeChanged. The buttons paint themselves from that checked state,
 * and the container adds up their size hints with its own insets and gaps.
 */
#include "kit/store/ScanLocationChoices.h"

#include <QHBoxLayout>
#include <QPainter>

#include "kit/KitEnvironment.h"
#include "kit/PaintKit.h"
#include "kit/Theme.h"
#include "kit/Typography.h"

namespace vellumin {

namespace {

constexpr double kInset = 3;
constexpr double kSpacing = 4;
constexpr double kSideInset = 12;
constexpr double kVerticalInset = 8;
constexpr double kSymbolGap = 6; // the standard label arrangement: symbol, a small gap, title
constexpr double kFontSize = 13;

// Used for both measuring and painting, so the text drawn matches the width reserved for it.
QFont choiceFont() { return interfaceFont(kFontSize, FontWeight::medium); }

// One segment: symbol and title, filled while chosen; clickable over its whole rectangle.
class Choice : public QAbstractButton {
public:
    Choice(KitEnvironment& environment, ScanScope scope, QWidget* parent)
        : QAbstractButton(parent), environment_(environment), scope_(scope) {
        setText(ScanLocationChoices::title(scope));
        setCheckable(true);
        // Exclusivity is kept by setScope, which checks one button and unchecks the others itself.
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(text());
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(choiceFont());
        const double width = kSideInset * 2 + symbolSide(kFontSize) + kSymbolGap + metrics.horizontalAdvance(text());
        const double height = kVerticalInset * 2 + std::max(metrics.height(), symbolSide(kFontSize));
        // Rounded up, since cutting a width such as 80.4 down to 80 could clip the title.
        return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool chosen = isChecked();
        if (chosen) painter.fillPath(continuousRoundedRect(QRectF(rect()), 7), rgb(255, 255, 255, 0.16));
        const QColor ink = chosen ? QColor(Qt::white) : rgb(204, 218, 237);
        const double side = symbolSide(kFontSize);
        // The symbol is placed by its centre, half its side past the 12 inset; the title then
        // starts one full side plus the 6 gap after that inset, the same sums as in sizeHint.
        paintSymbol(painter, environment_.assets(), ScanLocationChoices::symbol(scope_),
                    QPointF(kSideInset + side / 2, height() / 2.0), kFontSize, ink);
        painter.setFont(choiceFont());
        painter.setPen(ink);
        painter.drawText(QRectF(kSideInset + side + kSymbolGap, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
    }

private:
    KitEnvironment& environment_;
    ScanScope scope_;
};

} // namespace

ScanLocationChoices::ScanLocationChoices(AppStore&, KitEnvironment& environment, ScanScope scope, QWidget* parent)
    : QWidget(parent), scope_(scope) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kInset, kInset, kInset, kInset);
    row->setSpacing(static_cast<int>(kSpacing));
    for (size_t i = 0; i < kAllScanScopes.size(); ++i) {
        const ScanScope value = kAllScanScopes[i];
        auto* choice = new Choice(environment, value, this);
        // Stored in kAllScanScopes order, while choice() indexes by the enum's numeric value, so
        // the two orders must agree.
        choices_[i] = choice;
        row->addWidget(choice, 0, Qt::AlignVCenter);
        // Qt toggles a checkable button before it emits clicked, so clicking the chosen segment
        // unchecks it for a moment; setScope checks it again.
        connect(choice, &QAbstractButton::clicked, this, [this, value] { setScope(value); });
    }
    // Must follow the loop, because setScope dereferences every entry of choices_. The signal it
    // emits here comes before a caller can have connected to this object.
    setScope(scope);
}

QAbstractButton* ScanLocationChoices::choice(ScanScope scope) const { return choices_[static_cast<size_t>(scope)]; }

QString ScanLocationChoices::title(ScanScope scope) {
    const std::string_view raw = rawValue(scope);
    // The length is passed explicitly because a string_view need not end in a zero byte.
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

QString ScanLocationChoices::symbol(ScanScope scope) {
    switch (scope) {
    case ScanScope::fullMac: return QStringLiteral("internaldrive");
    case ScanScope::home: return QStringLiteral("house");
    case ScanScope::folder: return QStringLiteral("folder");
    }
    return {};
}

void ScanLocationChoices::setScope(ScanScope scope) {
    scope_ = scope;
    // setChecked does not emit clicked, so this loop cannot call setScope again.
    for (size_t i = 0; i < kAllScanScopes.size(); ++i) choices_[i]->setChecked(kAllScanScopes[i] == scope);
    emit scopeChanged(scope);
}

QSize ScanLocationChoices::sizeHint() const {
    // Two insets and the two gaps between three choices: 3 × 2 + 4 × 2 = 14 before the choices'
    // own widths.
    int width = static_cast<int>(kInset * 2 + kSpacing * 2);
    int height = 0;
    for (QAbstractButton* choice : choices_) {
        width += choice->sizeHint().width();
        height = std::max(height, choice->sizeHint().height());
    }
    return {width, height + static_cast<int>(kInset * 2)};
}

void ScanLocationChoices::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The opacity becomes an 8-bit alpha, rounded by adding a half: 0.18 × 255 + 0.5 = 46.4, cut
    // to 46.
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 10), QColor(0, 0, 0, static_cast<int>(0.18 * 255 + 0.5)));
}

} // namespace vellumin
