#pragma once
// The small texts shown wherever a path, a date or a count appears. Pure apart from reading the home folder, the
// clock and the locale; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumin {

// `path` with the home folder shown as "~": the home folder itself gives "~", anything below it "~/…"; any other path
// (also a sibling whose name merely starts with the home folder's name) is returned unchanged. Plain byte comparison:
// no standardising, no link resolving, no case folding. An empty `home` shortens nothing.
std::string abbreviatedPath(std::string_view path, std::string_view home);
// The same against the current user's home folder ($HOME, else the passwd entry).
std::string abbreviatedPath(std::string_view path);

// "Unknown date" when `secondsSince1970` is not finite or exactly 0 (the instant that stands for an unknown date);
// "just now" when it is less than 60 s from `now` either way; otherwise the locale's short relative text for the
// largest calendar unit that differs ("2 hr. ago", "in 3 days", "1 yr. ago" in English). `locale` names an ICU
// locale; null means the default locale.
std::string relativeDate(double secondsSince1970, double nowSecondsSince1970, const char* locale = nullptr);
// The same against the current time.
std::string relativeDate(double secondsSince1970);

// A file name or path as shown on screen, one line whatever it holds: each control character is written as a C-style
// escape, so it can be seen and drawn by any font: a line feed as "\n", a carriage return as "\r", a tab as "\t", any
// other C0 control or DEL as "\x" and two hex digits ("\x1b"); the C1 controls and the line and paragraph separators,
// which draw nothing or break lines, as "\u" and four hex digits ("\u0085", "\u2028"); each byte that is not part of
// a well-formed UTF-8 character as "\x" and its two hex digits ("caf\xe9"), so names that differ only in such bytes
// never show alike; and a backslash as "\\", so a name spelt with an escape in plain ASCII ("caf\xe9", seven
// characters) never shows as one holding the byte it names. Everything else is kept byte for byte, and what comes out
// is UTF-8. For display only: file operations keep the scanned bytes.
std::string visibleText(std::string_view text);

// The first `most` of `items` as sentences on one line: each shown with visibleText, given a closing full stop when it
// has none, and joined by one space ("a.txt: It changed. b.txt: Permission denied."). Empty items are left out.
std::string sentenceList(const std::vector<std::string>& items, size_t most);

// The count with the locale's grouping, one space, then `singular` when the count is exactly 1, otherwise `plural`
// when given, otherwise `singular` followed by "s": "1 item", "0 items", "-1 items", "1,234 files".
std::string itemCount(int64_t count, std::string_view singular, std::optional<std::string_view> plural = std::nullopt,
                      const char* locale = nullptr);

} // namespace vellumin
