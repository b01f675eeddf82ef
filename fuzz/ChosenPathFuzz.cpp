// The URL a file panel hands back for the chosen folder, read as the bytes of a local path.

#include <string>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "FuzzInput.h"
#include "viewmodel/ChosenPath.h"

using vellumin::fuzz::expect;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = vellumin::fuzz::asText(data, size);
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));

    // Whatever a panel sends as its URL is read without harm; a path comes back only from a local file URL.
    const QUrl sent(QString::fromUtf8(raw));
    if (!vellumin::localPathBytes(sent).empty()) expect(sent.isLocalFile(), "only a local file URL gives a path");

    // Any absolute path, percent-encoded by the panel, comes back with every byte as it was.
    if (!raw.isEmpty() && raw.front() == '/' && !raw.contains('\0')) {
        const QUrl encoded = QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"));
        expect(vellumin::localPathBytes(encoded) == std::string(bytes), "a path's bytes survive its URL");
    }
    return 0;
}
