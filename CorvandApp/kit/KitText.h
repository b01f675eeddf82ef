#pragma once
// A piece of text of the kit: one style (size, weight, tracking, line spacing), a colour resolved from the palette
// each time it paints, and one of three behaviours — one line, one line shortened in the middle, or wrapped (within
// an optional maximum width and line count); a one-line text may also end in "…" when too long. The other views build their texts from it.

#include <optional>

#include <QVariantAnimation>
#include <QWidget>

#include "kit/Theme.h"
#include "kit/Typography.h"

namespace vellumin {

class KitEnvironment;

// Where a colour comes from: a palette field, a fixed colour, or the window's primary text colour (the palette's
// `ink`), each with an opacity.
struct KitColor {
    enum class Source { primary, theme, fixed };
    Source source = Source::primary;
    ThemeRole role = ThemeRole::ink;
    QColor fixed;
    double opacity = 1.0;

    static KitColor primary() { return {}; }
    static KitColor of(ThemeRole role, double opacity = 1.0) { return {Source::theme, role, {}, opacity}; }
    static KitColor fixedColor(QColor color) { return {Source::fixed, ThemeRole::ink, color, 1.0}; }
    QColor resolve(const Theme& theme) const;
};

struct TextStyle {
    double size = 13;
    FontWeight weight = FontWeight::regular;
    double tracking = 0;
    double extraLineSpacing = 0;
    KitColor color;
    bool wrap = false;          // wrap at word boundaries; the widget then has a height for each width
    double maxWidth = 0;        // 0: no maximum
    int maxLines = 0;           // 0: no limit (wrapped text only); text beyond the limit ends the last line in "…"
    bool elideMiddle = false;   // one line, shortened in the middle when too long
    bool elideEnd = false;      // one line, ending in "…" when too long
    bool tabularDigits = false; // figures of equal width (one line only)
    bool rollChanges = false;   // with tabularDigits: changed characters roll in from below for 0.3 s
    Qt::Alignment alignment = Qt::AlignLeft;
    FontDesign design = FontDesign::standard; // monospaced: paths and other texts read character by character

    QFont font() const { return interfaceFont(size, weight, design, tracking); }
};

class KitText : public QWidget {
public:
    KitText(KitEnvironment& environment, QString text, TextStyle style, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    const TextStyle& style() const { return style_; }
    void setStyle(const TextStyle& style);

    // The text's natural one-line width (no wrapping, no maximum).
    double naturalWidth() const;
    // Height of the wrapped text at `width` (the style's maximum width applies).
    double wrappedHeight(double width) const;
    // Whether a one-line text that may be shortened is shortened at the current width. A shortened text without a
    // tooltip of its own shows its whole text as its tooltip.
    bool elided() const;
    // Distance from the top to the first baseline at the hinted height (one-line text is centred in its height).
    double firstBaseline() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return style_.wrap; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    void paintRolling(QPainter& painter, double x, double baseline, const QFont& font);

    KitEnvironment& environment_;
    QString text_;
    QString previous_; // the text rolling out while `roll_` runs
    TextStyle style_;
    QVariantAnimation roll_;
};

} // namespace vellumin
