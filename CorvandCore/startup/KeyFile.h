#pragma once
// The two key-file formats that start programs at login or boot: systemd unit files and freedesktop.org desktop
// entries. Both are groups of "Key=Value" lines under "[Group]" headers; they differ in comments, continuation lines
// and how a command line is quoted. Parsing never fails: lines that are not understood are skipped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvand {

// One key of one group, in file order. A key given twice keeps both entries; `value` reads the last.
struct KeyEntry {
    std::string group;
    std::string key;
    std::string value;
};

class KeyFile {
public:
    // A unit file: "#" and ";" comments, a trailing "\" joins the next line (with one space), whitespace around the
    // key and the value trimmed.
    static KeyFile parseUnit(std::string_view text);
    // A desktop entry: "#" comments, no continuation; whitespace around "=" trimmed; localised keys ("Name[de]")
    // keep their brackets in the key.
    static KeyFile parseDesktop(std::string_view text);

    // The last value of `key` in `group`, or nothing.
    std::optional<std::string> value(std::string_view group, std::string_view key) const;
    // Every value of `key` in `group`, in file order.
    std::vector<std::string> values(std::string_view group, std::string_view key) const;
    const std::vector<KeyEntry>& entries() const noexcept { return entries_; }

private:
    std::vector<KeyEntry> entries_;
};

// The words of a command line: runs separated by spaces or tabs, with "double" and 'single' quotes grouping and a
// backslash escaping the next character (outside single quotes). An unclosed quote ends at the end of the text.
std::vector<std::string> splitCommandLine(std::string_view text);

// The program and arguments of an ExecStart= value: the prefixes "-", "@", "+", "!", ":" (and "!!") dropped; with
// "@" the second word (argv[0]) is dropped from the arguments as systemd does. Empty for an empty value.
std::vector<std::string> unitCommand(std::string_view execStart);
// The program and arguments of an Exec= value: field codes ("%f", "%U", …) removed, "%%" becomes "%".
std::vector<std::string> desktopCommand(std::string_view exec);

} // namespace corvand
