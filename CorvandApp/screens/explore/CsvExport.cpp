// CSV export. The flow keeps the GUI thread to the refusal, the save panel, the snapshot of the store and the banner;
// the descendant walk, the filtered projections and the text run on the exporter's worker over the immutable scanned
// tree, which the snapshot keeps alive.
//
// The write alone reaches the file system the user chose, which may be a drive that stops answering. It runs on a
// thread of its own that tells each piece it wrote, and the worker looks at it until it is settled by silence
// (ProgressingCall): a large export to a share that answers slowly is written to its end, while a write that told
// nothing for the silence limit is ended. The worker is then free for the next export at once, the user is told the
// drive isn't responding, and the write's thread is left where it waits; should the drive answer later, the write
// finds its job ended, stops at its next piece or before its rename and gives its temporary file up (only a rename
// already sent to the drive may still land, whole), and its answer reaches no one.

#include "screens/explore/CsvExport.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <ctime>
#include <unordered_set>

#include <unistd.h>

#include <QDir>
#include <QFileDialog>

#include "common/FileKind.h"
#include "common/Paths.h"
#include "concurrency/GuiHop.h"
#include "concurrency/ProgressingCall.h"
#include "concurrency/SerialWorker.h"
#include "filelists/FileLists.h"
#include "records/ReplacingFile.h"
#include "scan/MountTable.h"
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

// How an export's write ended: answered (with the error text of a failed write, nothing when it was written), not
// answering (ended by silence), or not started for want of a thread.
struct CsvWrite {
    CallEnd end = CallEnd::answered;
    std::optional<std::string> error;
};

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
// that file's permissions; a new one is 0644 less the umask. Each step done is told to `step` (the file begun, every
// 64 KiB written, the file flushed and put in place); once `stop` is cancelled the file is given up at the next step,
// at the latest after its flush and before its rename, and the name is left as it was.
class WholeFile {
public:
    explicit WholeFile(const std::string& path, std::function<void()> step = {}, const ScanControl* stop = nullptr)
        : step_(std::move(step)), stop_(stop) {
        try {
            file_.emplace(path, corvand::ReplaceOptions{.mode = 0644, .keepMode = true});
        } catch (const std::system_error& e) {
            error_ = e.code().message();
        }
        tell();
    }
    bool write(std::string_view piece) {
        constexpr size_t kSlice = 1 << 16;
        for (size_t at = 0; at < piece.size() && !stopped(); at += kSlice) {
            try {
                file_->write(piece.substr(at, kSlice));
            } catch (const std::system_error& e) {
                error_ = e.code().message();
                file_.reset();
            }
            tell();
        }
        return !stopped();
    }
    std::optional<std::string> commit() {
        if (!stopped() && ::fsync(file_->fd()) != 0) {
            error_ = std::generic_category().message(errno);
            file_.reset();
        }
        tell();
        if (stopped()) return error_;
        try {
            file_->commit();
        } catch (const std::system_error& e) {
            // Also when only the folder's flush failed: the file is there, but "exported" is not said of an unproven
            // write.
            error_ = e.code().message();
        }
        file_.reset();
        tell();
        return error_;
    }

private:
    // True once the write failed or was stopped; a stopped write gives its temporary file up here.
    bool stopped() {
        if (!error_ && stop_ && stop_->cancelled()) {
            error_ = "The export was stopped.";
            file_.reset();
        }
        return error_.has_value();
    }
    void tell() const {
        if (step_) step_();
    }

    std::function<void()> step_;
    const ScanControl* stop_;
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
                                        const Projection* logical, const Projection* allocated,
                                        std::function<void()> step, const ScanControl* stop) {
    constexpr size_t kPiece = 1 << 20;
    WholeFile file(path, std::move(step), stop);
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
        [snap = std::move(snap), nodes = std::move(nodes), path]() -> CsvWrite {
            // What the write reads, owned by it: it may outlive this job on a drive that does not answer.
            struct Rows {
                FileTreePtr tree;
                std::vector<FileNode*> rows;
                std::optional<Projection> logical, allocated;
            };
            auto owned = std::make_shared<Rows>();
            owned->tree = snap.tree;
            if (snap.focus && snap.projection) {
                ScanControl never;
                owned->rows = visibleDescendants(snap.focus, *snap.projection, never);
            } else {
                owned->rows = nodes;
            }
            const double now = secondsNow();
            const bool filtered = !snap.search.empty() || snap.category || snap.modified != ModifiedFilter::any;
            if (filtered && snap.root) {
                ScanControl first, second;
                owned->logical.emplace(Projection::make(snap.root, snap.search, snap.category, false, snap.modified,
                                                        now, first, {}));
                owned->allocated.emplace(Projection::make(snap.root, snap.search, snap.category, true, snap.modified,
                                                          now, second, {}));
            }
            const ScanControlPtr stop = makeScanControl();
            ProgressingCall<std::optional<std::string>> call([owned, path, stop](const CallProgress& progress) {
                return writeCsvFile(
                    path, owned->rows, owned->logical ? &*owned->logical : nullptr,
                    owned->allocated ? &*owned->allocated : nullptr, [progress] { progress.step(); }, stop.get());
            });
            // The worker waits while the write progresses, so exports stay one at a time; a write gone silent is
            // ended and left behind, and the worker goes on with the next export.
            while (!call.waitSettled(std::chrono::minutes(1))) {
            }
            if (call.end() == CallEnd::notAnswering) stop->cancel();
            CsvWrite written{call.end(), std::nullopt};
            if (call.answered()) written.error = call.take();
            return written;
        },
        [store = &store_, path](Outcome<CsvWrite> outcome) {
            if (!outcome.ok()) {
                store->notify("The CSV file could not be written.", false);
                return;
            }
            switch (outcome.value->end) {
            case CallEnd::threadRefused:
                store->notify(corvand_thread_refused_text, false);
                return;
            case CallEnd::notAnswering: {
                // Named as the user knows the drive (only the kernel's table of mounts is read). The write was
                // ended before its rename as a rule, but a rename already sent to the drive may still land: what is
                // said holds either way.
                const MountTable mounts = MountTable::read();
                const MountInfo* holder = mounts.holderOf(normalizedPath(path));
                store->notify("\u201C" + store->driveName(holder ? holder->mountPoint : std::string("/")) +
                                  "\u201D isn\u2019t responding, so the CSV file may not have been saved. Check the "
                                  "drive or reconnect it, then try again.",
                              false);
                return;
            }
            case CallEnd::answered:
                break;
            }
            if (outcome.value->error) store->notify("The CSV file could not be saved: " + *outcome.value->error, false);
            else store->notify("CSV exported", false);
        });
}

} // namespace vellumin
