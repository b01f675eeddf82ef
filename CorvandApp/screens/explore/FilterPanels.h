#pragma once
// The two small panels that edit the store's Explore settings. ScanFilters: the name, file-type and date filters, the
// bytes per kind of the folder in focus and "Clear Filters". ChartOptions: the size measure, the map's label switch
// and a line of explanation. Neither keeps state: they write the store's published values and show them again
// whenever the store announces a change.

#include <QWidget>

class QComboBox;
class QLineEdit;
class QCheckBox;
class QVBoxLayout;

namespace vellumin {

class AppStore;
class KitEnvironment;
class KitText;
class MacButton;
class Segmented;

class ScanFilters : public QWidget {
public:
    // `framed`: the popover look (large title, own `surface` background, 22 inset); otherwise the embedded look of
    // the sidebar ("FILTER" in small capitals, no background, 18 inset). Exactly `width` wide.
    ScanFilters(AppStore& store, KitEnvironment& env, double width, bool framed, QWidget* parent = nullptr);

    // Clears the three filters in the order kind, date, name (one projection is published after the name's pause).
    void clearFilters();

    QLineEdit* nameField() const { return name_; }
    QComboBox* kindPicker() const { return kind_; }
    QComboBox* datePicker() const { return date_; }
    MacButton* clearButton() const { return clear_; }
    // The legend's lines as "Label|bytes" texts, in order (tests).
    QStringList legendLines() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void refreshLegend();

    AppStore& store_;
    KitEnvironment& env_;
    bool framed_;
    QLineEdit* name_;
    QComboBox* kind_;
    QComboBox* date_;
    QVBoxLayout* legend_;
    QWidget* legendBox_;
    MacButton* clear_;
};

class ChartOptions : public QWidget {
public:
    ChartOptions(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

    Segmented* sizePicker() const { return sizes_; }
    QCheckBox* labelsSwitch() const { return labels_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppStore& store_;
    KitEnvironment& env_;
    Segmented* sizes_;
    QCheckBox* labels_;
};

} // namespace vellumin
