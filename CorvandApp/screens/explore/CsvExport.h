#pragma once
// Export of scanned items as comma-separated text: the text itself (pure), the replace-whole write of a file (the rows
// streamed to it in pieces), and the store-driven flow behind the Files table's "Export CSV" menu (save panel,
// snapshot of the filters, text built and written off the GUI thread, outcome as a banner).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "common/ScanControl.h"
#include "projection/Projection.h"
#include "tree/FileNode.h"

namespace vellumin {

class AppStore;
class SerialWorker;

// The CSV text of `nodes`, in their order: the header "path,name,bytes,allocated,files,kind,modified", then one line
// per node, every line ended by "\n" (an empty list gives the header and an empty line). path, name, kind (the kind's
// label) and modified (UTC, whole seconds, "2024-05-01T10:20:30Z"; "" for an unusable date) are quoted with inner
// double quotes doubled; nothing else is escaped. bytes and allocated are the node's own logical and allocated totals,
// or its sizes under `logical` / `allocated` when given (0 outside them); files is the node's `files`, or for a folder
// its count under `logical` when given. Pure; never fails.
std::string csvText(const std::vector<corvand::FileNode*>& nodes, const corvand::Projection* logical,
                    const corvand::Projection* allocated);

// Writes `text` to `path` as a whole (corvand::ReplacingFile): it is streamed to a temporary file beside the target,
// which is renamed over the name only after every byte was written and flushed, so a link standing at `path` is
// replaced and what it points to is never written. On failure nothing is left behind and an earlier file at `path` is
// unchanged. A new file is 0644 less the umask; a replaced regular file keeps its permissions. Returns the readable
// error text, or nothing on success.
std::optional<std::string> writeWholeFile(const std::string& path, const std::string& text);

// The CSV text of csvText(nodes, logical, allocated) written to `path` as writeWholeFile does, built and written in
// pieces of about 1 MiB so a large export never holds its whole text in memory. `step` (may be empty) is called after
// each step done: the file begun, every 64 KiB written, the file flushed and put in place. Once `stop` is cancelled the
// write is given up at its next step, at the latest after its flush and before its rename, the name left as it was,
// and the error text says it was stopped.
std::optional<std::string> writeCsvFile(const std::string& path, const std::vector<corvand::FileNode*>& nodes,
                                        const corvand::Projection* logical, const corvand::Projection* allocated,
                                        std::function<void()> step = {}, const corvand::ScanControl* stop = nullptr);

// Runs CSV exports for one store: at most one at a time on its own worker thread; a later export queues behind. The
// write itself runs on a thread of its own, bounded by silence: a write that keeps progressing runs to its end, one
// whose drive told nothing for the silence limit is ended with a banner that names the drive as not responding and
// is left behind, and the worker takes the next export at once. Destroying it lets a running write finish and drops
// queued ones without a banner.
class CsvExporter : public QObject {
public:
    // How the destination is chosen: calls `done` with a path, or nothing when the user cancelled. The default shows
    // a save panel through the store (presentNativePanel) proposing "Vellumin-export.csv".
    using Chooser = std::function<void(std::function<void(std::optional<std::string>)> done)>;

    explicit CsvExporter(AppStore& store, QObject* parent = nullptr);
    ~CsvExporter() override;

    void setChooser(Chooser chooser) { chooser_ = std::move(chooser); }

    // While a projection is being prepared: only the banner "Wait for the scan view to finish preparing before
    // exporting.". Otherwise asks for a destination (cancel: nothing happens), snapshots the scan root, filters, size
    // measure, projection and (with `everythingBelow`) the focus, and writes off the GUI thread: with a focus and a
    // projection every visible node below the focus, largest first; otherwise `nodes` in their order. While a filter
    // is active and the scan still exists, the sizes follow the filter through two projections of the whole scan.
    // Ends with the banner "CSV exported" or the error text; both stay until dismissed.
    void exportCSV(std::vector<corvand::FileNode*> nodes, bool everythingBelow);

private:
    void write(std::vector<corvand::FileNode*> nodes, bool everythingBelow, std::string path);

    AppStore& store_;
    Chooser chooser_;
    std::unique_ptr<SerialWorker> worker_;
};

} // namespace vellumin
