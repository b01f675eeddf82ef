/*
 * Turns key-file text into a flat list of group, key and value entries, and splits command lines
 * into words. Both parsers share one line loop and differ by a flag that enables joined lines and
 * ";" comments. Values are stored raw: quotes, prefixes and field codes stay in them until
 * unitCommand or desktopCommand is given the value.
 */
#include "startup/KeyFile.h"

namespace corvand {

namespace {

std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Calls `line` for every line of `text` (without its "\n"); with `continuation`, lines ending in "\" are joined.
template <class F> void forEachLine(std::string_view text, bool continuation, F line) {
    std::string pending;
    bool joining = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view current = text.substr(0, end);
        // A final newline leaves nothing behind it, so it adds no empty last line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (continuation) {
            const std::string_view trimmed = trim(current);
            // A comment between joined lines is dropped without ending the join.
            if (joining && !trimmed.empty() && (trimmed[0] == '#' || trimmed[0] == ';')) continue;
            const bool more = !trimmed.empty() && trimmed.back() == '\\';
            if (more) {
                // "ExecStart=/bin/a \" followed by "-x" becomes "ExecStart=/bin/a  -x"; the
                // doubled space does no harm, as splitCommandLine treats a run of blanks as one
                // break.
                pending += trimmed.substr(0, trimmed.size() - 1);
                pending += ' ';
                joining = true;
                continue;
            }
            if (joining) {
                pending += trimmed;
                line(std::string_view(pending));
                pending.clear();
                joining = false;
                continue;
            }
        }
        line(current);
    }
    // Text that ends while still joining delivers what it has gathered.
    if (joining) line(std::string_view(pending));
}

KeyFile parse(std::string_view text, bool unit, std::vector<KeyEntry>& entries) {
    std::string group;
    forEachLine(text, unit, [&](std::string_view raw) {
        const std::string_view line = trim(raw);
        if (line.empty() || line[0] == '#' || (unit && line[0] == ';')) return;
        if (line.front() == '[') {
            if (line.back() == ']') group = std::string(line.substr(1, line.size() - 2));
            return;
        }
        // The first "=" divides the line, so "Environment=A=b" has the key "Environment" and the
        // value "A=b".
        const size_t equals = line.find('=');
        // Keys before the first header belong to no group and are dropped.
        if (equals == std::string_view::npos || group.empty()) return;
        const std::string_view key = trim(line.substr(0, equals));
        if (key.empty()) return;
        entries.push_back({group, std::string(key), std::string(trim(line.substr(equals + 1)))});
    });
    return {};
}

} // namespace

KeyFile KeyFile::parseUnit(std::string_view text) {
    KeyFile file;
    parse(text, true, file.entries_);
    return file;
}

KeyFile KeyFile::parseDesktop(std::string_view text) {
    KeyFile file;
    parse(text, false, file.entries_);
    return file;
}

// A key set to nothing yields an empty string, not nullopt, so callers that need text must test
// for both.
std::optional<std::string> KeyFile::value(std::string_view group, std::string_view key) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->group == group && it->key == key) return it->value;
    return std::nullopt;
}

std::vector<std::string> KeyFile::values(std::string_view group, std::string_view key) const {
    std::vector<std::string> out;
    for (const KeyEntry& entry : entries_)
        if (entry.group == group && entry.key == key) out.push_back(entry.value);
    return out;
}

std::vector<std::string> splitCommandLine(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote == '\'') {
            if (c == '\'') quote = 0;
            else word += c;
            continue;
        }
        // Tested after single quotes, where a backslash is literal, and before double quotes, so
        // \" does not close them. A lone backslash at the very end is kept as a character.
        if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
            inWord = true;
            continue;
        }
        if (quote == '"') {
            if (c == '"') quote = 0;
            else word += c;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

std::vector<std::string> unitCommand(std::string_view execStart) {
    std::string_view text = trim(execStart);
    bool dropArgv0 = false;
    // Prefixes are taken in any order and number. "-@/bin/sh sh -c" leaves the words /bin/sh, sh,
    // -c, and then /bin/sh, -c once argv[0] is dropped.
    while (!text.empty() && std::string_view("-@+!:").find(text[0]) != std::string_view::npos) {
        if (text[0] == '@') dropArgv0 = true;
        text.remove_prefix(1);
    }
    std::vector<std::string> words = splitCommandLine(text);
    if (dropArgv0 && words.size() >= 2) words.erase(words.begin() + 1);
    return words;
}

std::vector<std::string> desktopCommand(std::string_view exec) {
    std::vector<std::string> words;
    // Field codes are removed after splitting, so they cannot shift word boundaries: "--url=%u"
    // becomes "--url=", and "100%%" becomes "100%". A "%" that ends a word stays.
    for (std::string& word : splitCommandLine(exec)) {
        std::string kept;
        for (size_t i = 0; i < word.size(); ++i) {
            if (word[i] == '%' && i + 1 < word.size()) {
                if (word[i + 1] == '%') kept += '%';
                ++i;
                continue;
            }
            kept += word[i];
        }
        // A word made only of field codes disappears, while one that was already empty, written as
        // "", remains an argument.
        if (!kept.empty() || word.empty()) words.push_back(std::move(kept));
    }
    return words;
}

} // namespace corvand
