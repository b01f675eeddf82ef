#pragma once
// The bytes of a path the user chose in a file panel. A panel hands back text, and a name that is not UTF-8 does not
// survive a trip through text: the panel's URL keeps the bytes percent-encoded when the panel gives them (the
// desktop's own chooser does), and a name that reached the text with its bad bytes replaced is found again in its
// folder, where exactly one entry reads the same.

#include <string>

class QUrl;

namespace vellumin {

// The path of a local file URL as bytes, percent-escapes decoded byte for byte ("file:///a/caf%E9" gives
// "/a/caf\xE9"); empty for a URL that is no local file.
std::string localPathBytes(const QUrl& url);

// `path` as it is spelt on disk. A path that names an entry is returned as it is; otherwise each missing component is
// looked for among its folder's entries, and the one entry whose name reads as the same text takes its place. When a
// component matches no entry or more than one, `path` is returned unchanged (and names nothing).
std::string onDiskSpelling(const std::string& path);

} // namespace vellumin
