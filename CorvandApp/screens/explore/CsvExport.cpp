// CSV export. The flow keeps the GUI thread to the refusal, the save panel, the snapshot of the store and the banner;
// the descendant walk, the filtered projections, the text and the write run on the exporter's worker over the
// immutable scanned tree, which the snapshot keeps alive.

#include "screens/explore/CsvExport.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <unordered_set>

#include <QDir>
#include <QFileDialog>

#include "common/FileKind.h"
#include "concurrency/GuiHop.h"
#include "concurrency/SerialWorker.h"
#include "filelists/FileLists.h"
#include "records/ReplacingFile.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace corvand;

namespace {

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// UTC, whole seconds (the fraction dropped, also before 1970), "Z" zone; "" when the time is not finite.
std::string isoDate(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) return {};
    const time_t whole = static_cast<time_t>(std::floor(seconds));
    std::tm parts{};
    if (!gmtime_r(&whole, &parts)) return {};
    char buffer[40];
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(buffer, length);
}

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

namespace {

const char kCsvHeader[] = "path,name,bytes,allocated,files,kind,modified\n";

// One node's fields, without the line break.
void appendCsvRow(std::string& out, const FileNode* node, const Projection* logical, const Projection* allocated) {
    appendQuoted(out, node->path());
    out += ',';
    appendQuoted(out, node->name());
    out += ',';
    out += std::to_string(logical ? logical->size(node) : node->logical());
    out += ',';
    out += std::to_string(allocated ? allocated->size(node) : node->allocated());
    out += ',';
    out += std::to_string(node->isDirectory() && logical ? logical->files(node) : node->files());
    out += ',';
    appendQuoted(out, label(node->kind()));
    out += ',';
    appendQuoted(out, isoDate(node->modified()));
}

// A whole file written in pieces (ReplacingFile): nothing reaches `path` unless every piece was written and the file
// committed, and a link standing at `path` is replaced, never written through. An export over a regular file keeps
// that file's permissions; a new one is 0644 less the umask.
class WholeFile {
public:
    explicit WholeFile(const std::string& path) {
        try {
            file_.emplace(path, corvand::ReplaceOptions{.mode = 0644, .keepMode = true});
        } catch (const std::system_error& e) {
            error_ = e.code().message();
        }
    }
    bool write(std::string_view piece) {
        if (error_) return false;
        try {
            file_->write(piece);
        } catch (const std::system_error& e) {
            error_ = e.code().message();
            file_.reset();
        }
        return !error_;
    }
    std::optional<std::string> commit() {
        if (error_) return error_;
        try {
            file_->commit();
        } catch (const std::system_error& e) {
            // Also when only the folder's flush failed: the file is there, but "exported" is not said of an unproven
            // write.
            error_ = e.code().message();
        }
        file_.reset();
        return error_;
    }

private:
    std::optional<corvand::ReplacingFile> file_;
    std::optional<std::string> error_;
};

} // namespace

std::string csvText(const std::vector<FileNode*>& nodes, const Projection* logical, const Projection* allocated) {
    std::string out = kCsvHeader;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i) out += '\n';
        appendCsvRow(out, nodes[i], logical, allocated);
    }
    out += '\n';
    return out;
}

std::optional<std::string> writeWholeFile(const std::string& path, const std::string& text) {
    WholeFile file(path);
    file.write(text);
    return file.commit();
}

std::optional<std::string> writeCsvFile(const std::string& path, const std::vector<FileNode*>& nodes,
                                        const Projection* logical, const Projection* allocated) {
    constexpr size_t kPiece = 1 << 20;
    WholeFile file(path);
    std::string buffer = kCsvHeader;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i) buffer += '\n';
        appendCsvRow(buffer, nodes[i], logical, allocated);
        if (buffer.size() >= kPiece) {
            if (!file.write(buffer)) break;
            buffer.clear();
        }
    }
    buffer += '\n';
    file.write(buffer);
    return file.commit();
}

CsvExporter::CsvExporter(AppStore& store, QObject* parent)
    : QObject(parent), store_(store), worker_(std::make_unique<SerialWorker>()) {
    chooser_ = [this](std::function<void(std::optional<std::string>)> done) {
        auto* panel = new QFileDialog(nullptr, QStringLiteral("Export CSV"));
        panel->setAcceptMode(QFileDialog::AcceptSave);
        panel->setFileMode(QFileDialog::AnyFile);
        panel->setNameFilter(QStringLiteral("Comma-separated values (*.csv)"));
        panel->setDefaultSuffix(QStringLiteral("csv"));
        panel->setDirectory(QDir::homePath());
        panel->selectFile(QStringLiteral("Vellumin-export.csv"));
        store_.presentNativePanel(panel, [panel, done = std::move(done)](int response) {
            const QStringList files = panel->selectedFiles();
            if (response != DialogResponse::ok || files.isEmpty() || files.front().isEmpty()) return done(std::nullopt);
            done(files.front().toStdString());
        });
    };
}

CsvExporter::~CsvExporter() = default;

void CsvExporter::exportCSV(std::vector<FileNode*> nodes, bool everythingBelow) {
    if (*store_.projecting) {
        store_.notify("Wait for the scan view to finish preparing before exporting.", false);
        return;
    }
    QPointer<CsvExporter> self(this);
    chooser_([self, nodes = std::move(nodes), everythingBelow](std::optional<std::string> path) mutable {
        if (!self || !path || path->empty()) return;
        self->write(std::move(nodes), everythingBelow, std::move(*path));
    });
}

void CsvExporter::write(std::vector<FileNode*> nodes, bool everythingBelow, std::string path) {
    struct Snapshot {
        FileTreePtr tree; // keeps the nodes alive while the worker reads them
        FileNode* root = nullptr;
        std::string search;
        std::optional<FileKind> category;
        ModifiedFilter modified = ModifiedFilter::any;
        FileNode* focus = nullptr;
        std::shared_ptr<const Projection> projection;
    };
    Snapshot snap;
    if (*store_.scan) {
        snap.tree = (*store_.scan)->tree;
        snap.root = (*store_.scan)->root;
    }
    snap.search = *store_.search;
    snap.category = *store_.category;
    snap.modified = *store_.modifiedFilter;
    snap.focus = everythingBelow ? *store_.focus : nullptr;
    snap.projection = *store_.projection;

    runOn(
        *worker_, &store_,
        [snap = std::move(snap), nodes = std::move(nodes), path]() -> std::optional<std::string> {
            std::vector<FileNode*> rows;
            if (snap.focus && snap.projection) {
                ScanControl never;
                rows = visibleDescendants(snap.focus, *snap.projection, never);
            } else {
                rows = nodes;
            }
            const double now = secondsNow();
            const bool filtered = !snap.search.empty() || snap.category || snap.modified != ModifiedFilter::any;
            std::optional<Projection> logical, allocated;
            if (filtered && snap.root) {
                ScanControl first, second;
                logical.emplace(Projection::make(snap.root, snap.search, snap.category, false, snap.modified, now,
                                                 first, {}));
                allocated.emplace(Projection::make(snap.root, snap.search, snap.category, true, snap.modified, now,
                                                   second, {}));
            }
            return writeCsvFile(path, rows, logical ? &*logical : nullptr, allocated ? &*allocated : nullptr);
        },
        [store = &store_](Outcome<std::optional<std::string>> outcome) {
            if (!outcome.ok()) {
                store->notify("The CSV file could not be written.", false);
                return;
            }
            if (*outcome.value) store->notify("The CSV file could not be saved: " + **outcome.value, false);
            else store->notify("CSV exported", false);
        });
}

} // namespace vellumin
