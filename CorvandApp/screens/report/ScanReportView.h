#pragma once
// "Scan details": the sheet that shows the current scan's plain-text report and saves it to a file.
//
// The shell opens it window-modally on the main window while `store.scanReportPresented` is true and closes it when
// the flag turns false (the sheet also closes itself then); "Done" and Escape set the flag to false. The report is
// rebuilt from the store on every change it announces, so it always shows the store as it stands. The store's notice
// shows under the header in a NoticeSlot, whose height does not depend on whether there is one.

#include <QDialog>

class QPlainTextEdit;

namespace vellumin {

class AppStore;
class KitEnvironment;
class MacButton;
class NoticeBanner;

// Saves the report: a save panel proposing "Vellumin-scan-report.txt" (plain text) through the store's panel
// presenter; on confirmation the report is built again and written atomically in UTF-8 (no byte-order mark, no added
// line feed). Success shows "Scan report exported", a failure the system's description; both stay until dismissed.
// A cancelled panel does nothing.
void exportScanReport(AppStore& store);

// Writes `text` to `path` whole with corvand::writeReplacing (a temporary file beside it, renamed over the name, so a
// link standing at `path` is replaced and its target never written); an empty result on success, otherwise the
// error's description. A failed write leaves any earlier file unchanged and no temporary file.
QString writeReportFile(const QString& path, const std::string& text);

class ScanReportView : public QDialog {
public:
    ScanReportView(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

    QString reportText() const;
    MacButton* exportButton() const { return export_; }
    MacButton* doneButton() const { return done_; }
    NoticeBanner* banner() const { return banner_; }

public:
    // Escape: what "Cancel" / "Done" does.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppStore& store_;
    KitEnvironment& env_;
    NoticeBanner* banner_;
    QPlainTextEdit* text_;
    MacButton* done_;
    MacButton* export_;
};

} // namespace vellumin
