/*
 * Shows the current scan's report in a dialog, keeps it in step with the store, and saves it to a
 * file the user picks. The dialog and the export each build the text from the store, so neither
 * depends on the other's copy. The export waits for the save panel's answer, writes through a
 * time-limited call and posts the outcome as a notice in the store. Closing goes through a flag in
 * the store that the dialog both clears and watches.
 */
#include "report/ScanReportView.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QFile>
#include <QVBoxLayout>

#include "concurrency/BoundedCall.h"
#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "shell/NoticeBanner.h"
#include "shell/NoticeSlot.h"
#include "report/ScanReport.h"
#include "records/ReplacingFile.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

std::string currentReport(const AppStore& store) {
    // The first star reads the store's field and the second opens the optional inside it; an empty
    // optional is passed on as null.
    return scanReportText(*store.scan ? &**store.scan : nullptr, store.scanVolume());
}

} // namespace

QString writeReportFile(const QString& path, const std::string& text) {
    try {
        corvand::writeReplacing(QFile::encodeName(path).toStdString(), text, {.mode = 0644, .keepMode = true});
    } catch (const std::system_error& e) {
        // Only std::system_error becomes a message for the user; other exceptions leave this
        // function.
        return QString::fromStdString(e.code().message());
    }
    return {};
}

void exportScanReport(AppStore& store) {
    auto* panel = new QFileDialog(nullptr, "Export report");
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter("Plain text (*.txt)");
    // A name typed without a suffix gets ".txt".
    panel->setDefaultSuffix("txt");
    panel->selectFile(kScanReportFileName);
    // Runs once the panel is answered, so both the store and the panel must still exist then. The
    // path and the finished text are copied into the work's captures, so the work itself touches
    // neither of them.
    store.presentNativePanel(panel, [&store, panel](int response) {
        const QStringList files = panel->selectedFiles();
        if (response != DialogResponse::ok || files.isEmpty() || files.first().isEmpty()) return;
        // Written on a worker within the file-system limit: the folder chosen may be on a drive that stopped
        // answering, and then whether the file was written is not known.
        const auto written = callWithinLimit(
            [path = files.first(), text = currentReport(store)] { return writeReportFile(path, text); });
        // The value is read only after an answer is certain. An empty value then means the file
        // was written, and anything else is the error to show.
        if (!written.answered())
            store.notify(written.end == CallEnd::threadRefused
                             ? std::string(corvand_thread_refused_text)
                             : "The drive you chose isn\u2019t responding, so the report may not have been saved. "
                               "Check the drive or reconnect it, then try again.",
                         false);
        else if (written.value->isEmpty()) store.notify("Scan report exported", false);
        else store.notify(written.value->toStdString(), false);
    });
}

ScanReportView::ScanReportView(AppStore& store, KitEnvironment& env, QWidget* parent)
    : QDialog(parent), store_(store), env_(env) {
    setWindowTitle("Scan details");
    setFixedSize(720, 610);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->addWidget(new KitText(env, "Scan details", TextStyle{.size = 23, .weight = FontWeight::bold}));
    header->addStretch(1);
    done_ = new MacButton(env, "Done");
    // Connected to the override below, so the button clears the store's flag as well as closing
    // the dialog.
    connect(done_, &QAbstractButton::clicked, this, &ScanReportView::reject);
    header->addWidget(done_);
    column->addLayout(header);

    // The window's banner is covered by the sheet, so the sheet shows the store's message in one of its own, in a
    // place that is always there: the report's text never moves when a notice comes or goes.
    auto* noticeSlot = new NoticeSlot(store, env, this);
    banner_ = noticeSlot->banner();
    column->addWidget(noticeSlot);

    text_ = new QPlainTextEdit;
    text_->setReadOnly(true);
    text_->setFont(interfaceFont(12));
    text_->setFrameShape(QFrame::NoFrame);
    // A bar that is always there leaves the text the same width for short and long reports, so the
    // wrapping does not depend on the length.
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setStyleSheet("QPlainTextEdit { background: transparent; }");
    column->addWidget(text_, 1);

    export_ = new MacButton(env, "Export report…", true);
    connect(export_, &QAbstractButton::clicked, this, [this] { exportScanReport(store_); });
    column->addWidget(export_, 0, Qt::AlignLeft);

    // With `this` as context the connection ends when the sheet is destroyed. A change of contrast
    // leaves the text alone but needs the repaint that refresh() asks for. The closing branch
    // calls the base class directly, because the flag is already false by then.
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField f) {
        if (f == StoreField::scan || f == StoreField::volumes || f == StoreField::highContrast)
            refresh();
        // Closed from elsewhere (the shell, a menu command): the sheet goes too.
        if (f == StoreField::scanReportPresented && !*store_.scanReportPresented && isVisible()) QDialog::reject();
    });
    // The signal reports later changes only, so the first text is filled in here.
    refresh();
}

QString ScanReportView::reportText() const { return text_->toPlainText(); }

void ScanReportView::refresh() {
    const QString report = QString::fromStdString(currentReport(store_));
    // Setting the text resets the cursor and the scroll position, so an unchanged report is left
    // alone and the reader keeps their place and selection.
    if (text_->toPlainText() != report) {
        text_->setPlainText(report);
        // 5 points of extra space between lines.
        QTextBlockFormat format;
        format.setLineHeight(5, QTextBlockFormat::LineDistanceHeight);
        // New text arrives without the spacing, so it is merged into the whole document after each
        // replacement.
        QTextCursor cursor(text_->document());
        cursor.select(QTextCursor::Document);
        cursor.mergeBlockFormat(format);
    }
    export_->setEnabled(store_.scan->has_value());
    update();
}

void ScanReportView::reject() {
    // Closing the dialog alone would leave the flag true, and the rest of the app would still take
    // the sheet for open.
    store_.scanReportPresented.set(false);
    QDialog::reject();
}

void ScanReportView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colour is read at paint time, so update() is enough after a theme change. It shows
    // through the text area, whose own background is transparent.
    painter.fillRect(rect(), env_.theme().background);
}

} // namespace vellumin
