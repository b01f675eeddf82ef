#pragma once
// The large header that opens the workspace screens and onboarding: on the left the title, an explanatory paragraph,
// a row of chips, the screen's actions and an optional note beside a shield symbol; on the right an illustration or a
// status orb. Below 850 wide it tightens its spacing and title; the compact form has narrower insets, a smaller
// picture and is always 330 high. Its layout numbers come from geometry::heroMetrics.

#include <optional>

#include <QColor>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;

namespace vellumin {

class KitEnvironment;
class KitText;
class StatusOrb;
class Artwork;

struct FeatureHeroContent {
    QString title;
    QString detail;
    QStringList chips;           // distinct texts; may be empty
    QString symbol;              // the orb's symbol
    QString value;               // the orb's figure
    QString status;              // the orb's caption
    std::optional<QString> helper;
    QColor color;                // tints the glow and the orb
    std::optional<double> fraction;
    bool compact = false;
    double height = 360;         // the full form's height; ignored when compact
    std::optional<QString> artwork; // when present it replaces the orb (symbol, value, status, fraction unused)
};

// One row of chips: all when they fit the width given, otherwise the first two.
class ChipsRow : public QWidget {
public:
    ChipsRow(KitEnvironment& environment, QStringList chips, QWidget* parent = nullptr);
    int visibleCount() const;
    static QRectF chipRect(const QString& text); // at the origin: text plus 10 × 7 margins

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> widths() const;
    QStringList chips_;
};

class FeatureHero : public QWidget {
public:
    // `actions` (may be null) is placed in the actions block; the header takes ownership.
    FeatureHero(KitEnvironment& environment, FeatureHeroContent content, QWidget* actions = nullptr,
                QWidget* parent = nullptr);

    const FeatureHeroContent& content() const { return content_; }
    // Shows a new figure in the orb (a running count); nothing else is laid out again.
    void setValue(const QString& value);
    bool narrow() const { return narrow_; }
    KitText* titleText() const { return title_; }
    QWidget* rightElement() const { return right_; }
    ChipsRow* chipsRow() const { return chips_; }
    QWidget* helperLine() const { return helper_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyMetrics(int width);

    KitEnvironment& environment_;
    FeatureHeroContent content_;
    QHBoxLayout* row_;
    KitText* title_;
    ChipsRow* chips_ = nullptr;
    QWidget* helper_ = nullptr;
    QWidget* right_;
    bool narrow_ = false;
};

} // namespace vellumin
