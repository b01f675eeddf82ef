// The snapshot library: bounded listing, publishing under the mutation gate, stamp-checked reloads, exports and
// journalled removal. See SnapshotRepository.h for the folder's layout.

#include "snapshots/SnapshotRepository.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Format.h"
#include "common/OwnFiles.h"
#include "common/Paths.h"
#include "common/StorageError.h"
#include "filewalk/open.h"
#include "gate/HelperMutationGate.h"
#include "records/ReplacingFile.h"
#include "records/Uuid.h"

namespace corvand {

namespace {

// The most bytes one read or one slice of a write asks for, so progress is told and a cancel is
// noticed at least that often. A piece of 300,000 bytes goes out as four full slices and one of
// 37,856.
constexpr int64_t kChunk = 0x10000;

void checkCancelled(const ScanControl* control) {
    if (control && control->cancelled())
        throw Cancelled();
}

// Closes its descriptor on every way out, exceptions included. release() gives it up where
// something else does the closing: fdopendir's stream, or a close whose result has to be checked.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string systemText(int error) { return std::strerror(error); }

SnapshotSummary summaryOf(const SavedScan& scan, std::string source, const FileStamp& stamp) {
    return {scan.id,      scan.date,      scan.root, scan.onDisk, scan.total, scan.fileCount,
            scan.partial(), static_cast<int64_t>(scan.entries.size()), std::move(source), stamp};
}

// The path with its links resolved where it exists: the whole path, else its parent and the last component.
std::string resolvedPath(const std::string& path) {
    const std::string plain = normalizedPath(path);
    if (char* real = ::realpath(plain.c_str(), nullptr)) {
        std::string out(real);
        std::free(real);
        return out;
    }
    const std::string parent(parentPath(plain));
    // A new export's target does not exist yet, so only its folder can be resolved: with /a/link
    // pointing to /b, "/a/link/x.json" becomes "/b/x.json". When the parent is missing too, the
    // normalized path is returned unresolved.
    if (char* real = ::realpath(parent.c_str(), nullptr)) {
        std::string out = childPath(real, lastPathComponent(plain));
        std::free(real);
        return out;
    }
    return plain;
}

// A write may take fewer bytes than offered, so the accepted part is dropped from the view and the
// rest offered again. EINTR means nothing was taken, and the same bytes are retried.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw StorageError::unavailable("The snapshot could not be written (" + systemText(errno) + ").");
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// Whether `name` is UUID text (8-4-4-4-12 hexadecimal digits, either case), as every snapshot's file is named.
bool isUuidText(std::string_view name) {
    if (name.size() != 36) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters: isxdigit is undefined for negative values, which a byte above 127 in a
        // file name would be where char is signed.
        if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

} // namespace

SnapshotRepository::SnapshotRepository(std::string folder, SnapshotLimits limits, CleanupContext removal,
                                       JournalWriter writeJournal)
    : folder_(normalizedPath(folder)), limits_(limits), removal_(std::move(removal)),
      writeJournal_(std::move(writeJournal)) {
    // Limits come from the calling code, not from the user, so an impossible one ends the process
    // instead of throwing. A file limit below INT64_MAX keeps "size plus one" in read()
    // representable.
    if (limits.fileBytes < 1 || limits.fileBytes >= INT64_MAX || limits.entries < 1 || limits.libraryFiles < 1 ||
        limits.libraryBytes < 1 || limits.directoryItems < 1 || limits.captureNodes < 1)
        std::abort();
}

// Returns the text with the stamp it was read under. Callers may rely on the pair: the stamp is
// handed out only if the descriptor and the path both still matched it after the last byte.
std::pair<SavedText, FileStamp> SnapshotRepository::read(const std::string& path, int64_t maximum,
                                                         const ScanControl* control,
                                                         const SnapshotFileProgress& progress) const {
    const auto tell = [&](size_t bytes) {
        if (progress)
            progress(static_cast<int64_t>(bytes));
    };
    checkCancelled(control);
    Descriptor fd(corvand_open_nofollow(path.c_str(), O_RDONLY));
    if (fd.get() < 0)
        throw StorageError::unavailable("Snapshot could not be opened as a regular file.");
    // Progress without new bytes: it tells the listener that a call which may wait on a slow drive
    // has returned.
    tell(0);
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size < 0 || before.st_size > maximum)
        throw StorageError::invalid("Snapshot is not a regular file or exceeds the supported size limit.");
    tell(0);
    checkCancelled(control);
    // Read straight into room for the size seen, one byte more to notice growth, and the parser's padding, so the
    // text is parsed where it lies.
    const size_t expected = static_cast<size_t>(before.st_size);
    SavedText bytes(expected + 1 + kSavedScanPadding);
    const auto fail = [] { throw StorageError::unavailable("Snapshot could not be opened as a regular file."); };
    size_t size = 0;
    // For a file seen at 100 bytes the loop asks for up to 101. An unchanged file delivers 100 and
    // then 0, which breaks out with size 100; one that has grown delivers the 101st byte, which
    // ends the loop with size above expected.
    while (size <= expected) {
        const ssize_t got = ::read(fd.get(), bytes.data() + size, std::min<size_t>(expected + 1 - size, kChunk));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail();
        }
        if (got == 0)
            break;
        size += static_cast<size_t>(got);
        tell(size);
        checkCancelled(control);
    }
    bytes.setSize(std::min(size, expected));
    // Grown while being read: how far tells which failure it is.
    for (int64_t total = static_cast<int64_t>(size); size > expected;) {
        // The loop's own condition does not change, so it ends only at the end of the file or by a
        // throw. With a maximum of 1,000 and 900 bytes seen at first, growth to 950 reaches the
        // end and fails below as changed, while growth to 1,200 fails here as too large.
        if (total > maximum)
            throw StorageError::invalid("Snapshot grew beyond the supported size limit while reading.");
        char rest[4096];
        const ssize_t got = ::read(fd.get(), rest, sizeof rest);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail();
        if (got == 0)
            break;
        total += got;
        tell(size);
        checkCancelled(control);
    }
    struct stat after {};
    const FileStamp opened = FileStamp::fromStat(before);
    const auto byPath = FileStamp::read(path);
    tell(size);
    // Each test catches a different change: the size a file cut short or extended, the
    // descriptor's stamp a file rewritten in place, and the path's stamp another file renamed over
    // the name while the old one was still being read.
    if (size != expected || ::fstat(fd.get(), &after) != 0 || !(FileStamp::fromStat(after) == opened) || !byPath ||
        !(*byPath == opened))
        throw StorageError::changed("Snapshot changed while it was being read. Try again after it finishes saving.");
    return {std::move(bytes), opened};
}

SavedScan SnapshotRepository::decode(const SavedText& bytes, const ScanControl* control) const {
    checkCancelled(control);
    // Passing the capacity lets the parser use the padding that read() made room for. Parsing does
    // not check the values, so validate() has to follow before the scan is used.
    SavedScan scan = decodeSavedScan(bytes.view(), limits_.entries, control, bytes.capacity());
    scan.validate(control);
    return scan;
}

// Encodes straight into the descriptor and returns the bytes written. A limit, a cancel or a
// failed write throws out of the sink, which stops the encoder and leaves a partial file for the
// caller to remove.
int64_t SnapshotRepository::write(int fd, const SavedScan& scan, const ScanControl* control,
                                  const SnapshotFileProgress& progress) const {
    int64_t written = 0;
    writeSavedScan(scan, [&](std::string_view piece) {
        checkCancelled(control);
        const int64_t start = written;
        // Tested before the piece is written, so the file does not pass the limit even briefly; a
        // piece that ends exactly on it is accepted.
        if (start + static_cast<int64_t>(piece.size()) > limits_.fileBytes)
            throw StorageError::invalid(
                "Snapshot exceeds the supported file-size limit. Save a scan of a smaller folder.");
        // A piece may be large: it is written a chunk at a time, each told, so a share that answers each request
        // slowly is seen to progress.
        for (size_t at = 0; at < piece.size(); at += static_cast<size_t>(kChunk)) {
            const std::string_view slice = piece.substr(at, static_cast<size_t>(kChunk));
            writeAll(fd, slice);
            written += static_cast<int64_t>(slice.size());
            if (progress)
                progress(written);
            checkCancelled(control);
        }
        // Start writing the piece out now, so the closing fsync has little left to wait for.
        ::sync_file_range(fd, start, written - start, SYNC_FILE_RANGE_WRITE);
    });
    return written;
}

// Opens the folder only to prove that it is one. Callers that go on to work in it open it again
// and keep that descriptor.
void SnapshotRepository::checkFolder() const {
    const int fd = corvand_open_nofollow(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        throw StorageError::invalid(kSnapshotNotDirectory);
    ::close(fd);
}

void SnapshotRepository::createFolder() const {
    // Creates the parents in order: "/a/b/c" gives "/a", "/a/b" and, when no slash is left, the
    // whole path. The search starts at 1 to pass over the root. EEXIST is accepted even for
    // something that is not a folder, which checkFolder() then refuses.
    for (size_t slash = folder_.find('/', 1);; slash = folder_.find('/', slash + 1)) {
        const std::string prefix = folder_.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            throw StorageError::unavailable("The snapshot folder could not be created (" + systemText(errno) + ").");
        if (slash == std::string::npos)
            break;
    }
}

// Runs the body while holding the library's lock and returns what it returned. The folder has to
// be made first because the lock file lies in it; the leading dot of its name keeps it out of the
// listing. An empty result from the gate is reported as busy.
template <class Body> auto SnapshotRepository::withMutation(Body&& body) {
    createFolder();
    checkFolder();
    HelperMutationGate gate(folder_ + "/.mutation.lock");
    auto result = gate.run(std::forward<Body>(body));
    if (!result)
        throw StorageError::unavailable(kSnapshotGateBusy);
    return std::move(*result);
}

// Takes no lock itself, so insertLocked() can call it with the gate held. One bad file does not
// fail the listing: it becomes an issue, and the others are still read.
SnapshotLibrary SnapshotRepository::library(const ScanControl* control) const {
    checkCancelled(control);
    SnapshotLibrary library;
    struct stat folderStat {};
    // A folder that does not exist yet is an empty library, not an error, and listing does not
    // create it.
    if (::lstat(folder_.c_str(), &folderStat) != 0 && errno == ENOENT)
        return library;
    checkFolder();
    Descriptor folder(corvand_open_nofollow(folder_.c_str(), O_RDONLY | O_DIRECTORY));
    DIR* directory = folder.get() >= 0 ? ::fdopendir(folder.get()) : nullptr;
    if (!directory)
        throw StorageError::unavailable("The snapshot folder could not be read.");
    // fdopendir has taken the descriptor over, so the stream closes it from here on. Had it
    // failed, the Descriptor would still own it and close it.
    folder.release();
    std::unique_ptr<DIR, int (*)(DIR*)> closer(directory, ::closedir);

    struct Candidate {
        std::string name;
        double modified;
    };
    std::vector<Candidate> candidates;
    bool cut = false, unknown = false;
    int64_t seen = 0;
    while (dirent* item = ::readdir(directory)) {
        checkCancelled(control);
        const std::string_view name(item->d_name);
        // Hidden names are passed over before counting, so the lock and staging files use up none
        // of the item limit. Other names count even when they are not JSON files.
        if (name.empty() || name.front() == '.')
            continue;
        if (++seen > limits_.directoryItems) {
            cut = true;
            break;
        }
        const size_t dot = name.rfind('.');
        if (dot == std::string_view::npos)
            continue;
        std::string extension(name.substr(dot + 1));
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension != "json")
            continue;
        struct stat s {};
        // A file whose status cannot be read is kept and sorts last, so that reading it later
        // reports the reason instead of the file vanishing from the list.
        const double modified = ::fstatat(::dirfd(directory), item->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0
                                    ? stampTime(s.st_mtim.tv_sec, s.st_mtim.tv_nsec)
                                    : -62135596800.0; // the year 1
        candidates.push_back({std::string(name), modified});
    }
    // Newest first, so the file and byte limits below drop the oldest files. The name settles
    // equal times, since the order readdir gives is not fixed.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.name < b.name;
    });

    int64_t used = 0, examined = 0;
    std::unordered_set<std::string> ids;
    for (const Candidate& candidate : candidates) {
        checkCancelled(control);
        // Files that fail count as examined too, so a folder full of broken files cannot stretch
        // the work beyond the limit.
        if (examined >= limits_.libraryFiles || used >= limits_.libraryBytes) {
            cut = true;
            break;
        }
        ++examined;
        const std::string path = childPath(folder_, candidate.name);
        try {
            // The room left in the library also bounds the read: with a library limit of 100, 70
            // used and a file limit of 50, a file of 40 bytes exceeds the remaining 30 and becomes
            // an issue.
            auto [bytes, stamp] = read(path, std::min(limits_.libraryBytes - used, limits_.fileBytes), control);
            // Added before decoding, so the text of a file that turns out to be malformed uses up
            // the byte limit as well.
            used += static_cast<int64_t>(bytes.size());
            const SavedScan scan = decode(bytes, control);
            // Of two files with one identifier, the first in the sorted order is kept and the
            // later one is listed as an issue.
            if (!ids.insert(scan.id).second)
                throw StorageError::invalid("Repeated snapshot identifier");
            library.snapshots.push_back(summaryOf(scan, path, stamp));
        } catch (const Cancelled&) {
            // A cancel has to end the whole listing; the handler below would record it as a fault
            // of this one file.
            throw;
        } catch (const std::exception& error) {
            // A broken file named like a snapshot is one bad snapshot; any other file that fails is one this
            // library does not know, so the listing is limited until the user has looked at it.
            library.issues.push_back(candidate.name + ": " + error.what());
            if (!isUuidText(std::string_view(candidate.name).substr(0, candidate.name.rfind('.'))))
                unknown = true;
        }
    }
    // insertLocked() adds nothing while this flag is set, because a listing that is cut short
    // cannot prove that an identifier is new or how much is stored.
    if (cut || unknown) {
        library.limited = true;
        library.issues.push_back(kSnapshotLimitedIssue);
    }
    // Shown by the date inside the scan, not by the file's time. The stable sort keeps the earlier
    // order, by modification time and then name, for scans of the same second.
    std::stable_sort(library.snapshots.begin(), library.snapshots.end(),
                     [](const SnapshotSummary& a, const SnapshotSummary& b) { return a.date > b.date; });
    return library;
}

SnapshotSummary SnapshotRepository::capture(const ScanResult& result, bool onDisk,
                                            const std::set<std::string>& excluding, const ScanControl* control) {
    // The file count is checked first because it needs no walk of the tree; a cancelled or empty
    // result is refused as incomplete.
    if (result.cancelled || !result.root || result.root->files() > limits_.entries)
        throw StorageError::invalid("This scan is incomplete or exceeds the snapshot limit of " +
                                    formatInteger(limits_.entries) + " files. Scan a smaller folder to save it.");
    checkCancelled(control);
    // Half the file limit is passed on as the bound for path bytes. The real encoded size is known
    // only while writing, where write() checks it against the full limit.
    const SavedScan scan = buildSavedScan(result, onDisk,
                                          {limits_.entries, limits_.captureNodes, limits_.fileBytes / 2},
                                          std::unordered_set<std::string>(excluding.begin(), excluding.end()), control);
    scan.validate(control);
    // Building and validating are done by now, so the gate is held only for the listing and the
    // publishing.
    return withMutation([&] { return insertLocked(scan, control); });
}

SnapshotSummary SnapshotRepository::importFile(const std::string& path, const ScanControl* control) {
    // The source's stamp is dropped because the library does not keep the source's bytes: the scan
    // is decoded and encoded anew into a file named after its identifier.
    return importText(read(path, limits_.fileBytes, control).first, control);
}

SnapshotSummary SnapshotRepository::importText(const SavedText& bytes, const ScanControl* control) {
    const SavedScan scan = decode(bytes, control);
    scan.validate(control);
    return withMutation([&] { return insertLocked(scan, control); });
}

// Must run inside withMutation(): between the listing and the publishing, another writer could
// otherwise add the same identifier or fill the library. The scan goes into a hidden staging file,
// is flushed, and only then receives its final name.
SnapshotSummary SnapshotRepository::insertLocked(const SavedScan& scan, const ScanControl* control) {
    if (static_cast<int64_t>(scan.entries.size()) > limits_.entries)
        throw StorageError::invalid(kSnapshotTooManyEntries);
    const SnapshotLibrary listed = library(control);
    // Compared by the identifier in the contents, since a file copied into the folder may have
    // another name, which the exclusive link below would not notice. It comes before the test for
    // a full library so that a duplicate gets the more exact message.
    for (const auto& summary : listed.snapshots)
        if (summary.id == scan.id)
            throw StorageError::invalid("This snapshot is already saved. Existing files were not replaced.");
    if (listed.limited || static_cast<int64_t>(listed.snapshots.size()) >= limits_.libraryFiles)
        throw StorageError::invalid("The snapshot library is full or contains unreadable files. Review its saved files "
                                    "before adding another snapshot.");
    int64_t stored = 0;
    for (const auto& summary : listed.snapshots)
        stored += summary.stamp.size;

    createFolder();
    checkFolder();
    // Later creating, linking and unlinking go through this descriptor, so the staging and final
    // names stay in one folder even if its path is renamed meanwhile.
    Descriptor folder(corvand_open_nofollow(folder_.c_str(), O_RDONLY | O_DIRECTORY));
    if (folder.get() < 0)
        throw StorageError::unavailable("The snapshot folder changed.");
    const std::string finalName = scan.id + ".json";
    const std::string staging = ".snapshot-" + newUuid();
    // Removes the staging file on every way out, exceptions included. After a success the name is
    // already gone and the extra unlink fails without effect. Declared after the folder's
    // descriptor, it is destroyed before that is closed.
    struct StagingGuard {
        int folder;
        const std::string& name;
        ~StagingGuard() { ::unlinkat(folder, name.c_str(), 0); }
    } guard{folder.get(), staging};

    checkCancelled(control);
    {
        Descriptor file(::openat(folder.get(), staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 0600));
        if (file.get() < 0)
            throw StorageError::unavailable("Could not create the snapshot staging file.");
        stored += write(file.get(), scan, control);
        // Tested once the true size is known: 900 stored plus 150 new against a limit of 1,000
        // throws, and the guard removes the staging file. Reaching the limit exactly is allowed.
        if (stored > limits_.libraryBytes)
            throw StorageError::invalid("The snapshot library has reached its storage limit. Export and remove older "
                                        "snapshots before adding another.");
        // The contents must be on the drive before the name exists, or a crash could leave a named
        // snapshot with missing text. close is checked because some file systems report a late
        // write error only there; release() keeps the destructor from closing the number again.
        if (::fsync(file.get()) != 0 || ::close(file.release()) != 0)
            throw StorageError::unavailable("The snapshot could not be written (" + systemText(errno) + ").");
    }
    checkCancelled(control);
    // linkat fails when the name is taken, so an existing snapshot is not replaced, and the new
    // name shows the complete file from its first moment.
    if (::linkat(folder.get(), staging.c_str(), folder.get(), finalName.c_str(), 0) != 0) {
        int error = errno;
        // File systems without hard links (FAT, some FUSE mounts) still offer an exclusive rename.
        if (error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS) {
            // The flag keeps the same promise as the link; a plain rename would silently replace a
            // file of that name.
            if (::renameat2(folder.get(), staging.c_str(), folder.get(), finalName.c_str(), RENAME_NOREPLACE) == 0)
                error = 0;
            else
                error = errno;
        }
        if (error != 0)
            throw StorageError::unavailable("Could not save a new snapshot without replacing an existing file (" +
                                            systemText(error) + ").");
    }
    const std::string finalPath = childPath(folder_, finalName);
    const auto published = FileStamp::read(finalPath);
    if (!published)
        throw StorageError::unavailable("Snapshot saved but could not be verified. Refresh the library.");
    // After the rename the staging name no longer exists, so ENOENT is expected. Flushing the
    // folder makes the new name itself survive a crash. The snapshot is already in place by now,
    // which is why failures from here on ask for a refresh and undo nothing.
    if ((::unlinkat(folder.get(), staging.c_str(), 0) != 0 && errno != ENOENT) || ::fsync(folder.get()) != 0)
        throw StorageError::unavailable("Snapshot saved but its directory could not be synchronized. Refresh the library.");
    const auto again = FileStamp::read(finalPath);
    // Removing the staging link alters the inode's link count and status-change time, so only
    // device and inode are compared. The later stamp goes into the summary, because contents()
    // will compare the file with it.
    if (!again || again->device != published->device || again->inode != published->inode)
        throw StorageError::changed("Snapshot changed during publication. Refresh the library.");
    return summaryOf(scan, finalPath, *again);
}

// Reloads a listed snapshot in full and refuses one that is no longer the file the summary
// describes. Comparing, exporting and removing all begin here.
SavedScan SnapshotRepository::contents(const SnapshotSummary& summary, const ScanControl* control) const {
    // The file must lie directly in the library folder; a summary from another library, or from a
    // subfolder, is refused before anything is opened.
    if (normalizedPath(parentPath(summary.source)) != folder_)
        throw StorageError::invalid("Snapshot does not belong to this library.");
    const auto [bytes, stamp] = read(summary.source, limits_.fileBytes, control);
    if (!(stamp == summary.stamp))
        throw StorageError::changed(kSnapshotChanged);
    SavedScan scan = decode(bytes, control);
    if (scan.id != summary.id)
        throw StorageError::changed("The snapshot identifier changed.");
    return scan;
}

ScanComparison SnapshotRepository::compare(const SnapshotSummary& older, const SnapshotSummary& newer,
                                           const ScanControl* control) const {
    // Both scans are held in memory together. Whether they share a root and a measurement mode is
    // decided in compareScans(), after both have been read.
    const SavedScan before = contents(older, control);
    const SavedScan after = contents(newer, control);
    checkCancelled(control);
    // The program's own files are no change of the user's: its settings, caches and support folder (journals, the
    // history, this library with its lock, staging files and the snapshots it saved). Scans carry resolved paths, so
    // the folders are taken in both forms.
    OwnFiles own = removal_.ownFiles ? *removal_.ownFiles
                                     : (removal_.home.empty() ? OwnFiles() : OwnFiles::forHome(removal_.home));
    for (const std::string& folder : {removal_.supportFolder, folder_}) {
        if (folder.empty())
            continue;
        own.add(folder);
        own.add(resolvedRoot(folder));
    }
    // With a minimum of 0, every changed size is reported, even by one byte. The callback refers
    // to the local list, which outlives the call.
    return compareScans(before, after, 0, control, [&own](std::string_view path) { return own.isOwn(path); });
}

void SnapshotRepository::exportTo(const SnapshotSummary& summary, const std::string& target,
                                  const ScanControl* control) const {
    exportScan(contents(summary, control), target, control);
}

void SnapshotRepository::exportScan(const SavedScan& scan, const std::string& target, const ScanControl* control,
                                    const SnapshotFileProgress& progress) const {
    const auto tell = [&](int64_t bytes) {
        if (progress)
            progress(bytes);
    };
    const std::string resolvedTarget = resolvedPath(target);
    tell(0);
    const std::string resolvedFolder = resolvedPath(folder_);
    // Both paths are resolved so that a link cannot hide the library: with /tmp/l pointing to the
    // folder, "/tmp/l/x.json" is refused. A library at the root would cover every target, so it is
    // named separately.
    if (resolvedFolder == "/" || coversPath(resolvedFolder, resolvedTarget))
        throw StorageError::invalid(kSnapshotExportInside);
    checkCancelled(control);

    // Written whole by ReplacingFile: a temporary file beside the target, renamed over its name, so the target is
    // replaced whole or not at all and a link standing there is replaced, never written through. A new export is
    // 0644 less the umask, as any file the user saves; one over a regular file keeps that file's permissions.
    const std::string plain = normalizedPath(target);
    const std::string parent(parentPath(plain));
    // Declared before the replacing file, so the folder is still open when that file's destructor
    // runs.
    Descriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        throw StorageError::unavailable("The export folder could not be opened (" + systemText(errno) + ").");
    tell(0);
    // Optional so that creating it has its own handler and message while the file lives on to the
    // commit below.
    std::optional<ReplacingFile> file;
    try {
        file.emplace(folder.get(), std::string(lastPathComponent(plain)),
                     ReplaceOptions{.mode = 0644, .keepMode = true, .prefix = ".vellumin-export-"});
    } catch (const std::system_error& e) {
        throw StorageError::unavailable("The export file could not be created (" + systemText(e.code().value()) +
                                        ").");
    }
    tell(0);
    // An encoder's failure or a cancel gives the temporary file up.
    const int64_t written = write(file->fd(), scan, control, progress);
    // The bytes are flushed before the last look at the control, so an export that was ended while its drive was
    // silent (the flush is the longest wait) gives its temporary file up when the drive answers again, instead of
    // renaming it into place.
    if (::fsync(file->fd()) != 0)
        throw StorageError::unavailable("The export could not be written (" + systemText(errno) + ").");
    tell(written);
    // The last point at which a cancel still leaves the target as it was; the commit after it does
    // not look at the control.
    checkCancelled(control);
    try {
        file->commit(); // an unproven flush of the folder is a failure too: an export is never said done unproven
    } catch (const std::system_error& e) {
        throw StorageError::unavailable("The export could not be written (" + systemText(e.code().value()) + ").");
    }
    tell(written);
}

RemovalReport SnapshotRepository::remove(const SnapshotSummary& summary, const std::string& journal,
                                         const ScanControl* control) {
    // The reloaded scan is thrown away: the call is made for its checks, so that a file changed
    // since the listing is not removed on the strength of an old summary.
    contents(summary, control);
    checkCancelled(control);
    return withMutation([&] {
        // Carries the listed stamp along with the path, so the engine is told which file was meant
        // and not just its name.
        const RemovalTarget target(summary.source, summary.stamp, RemovalMethod::trash, "Delete saved snapshot",
                                   summary.stamp.size);
        // The engine gets a control of its own, so the caller's cancel counts only up to the check
        // before the gate and does not interrupt a removal that has begun.
        const ScanControl never;
        RemovalEngine::RunOptions options;
        options.writeJournal = writeJournal_;
        return RemovalEngine::perform({target}, journal, removal_, never, options);
    });
}

} // namespace corvand
