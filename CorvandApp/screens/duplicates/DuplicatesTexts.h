#pragma once
// The texts and the state of the Duplicates workspace, computed from the store without widgets.

#include <cstdint>
#include <string>

#include <QString>

#include "duplicates/DuplicateGroup.h"

namespace vellumin {

class AppStore;

namespace duplicates {

// What the workspace shows under its heading, by the first rule that holds.
enum class DuplicatesState { scanning, startNoScan, startReady, searching, results, nothingFound, stopped };

DuplicatesState duplicatesState(const AppStore& store);

// The minimum sizes offered by the start panel's menu, in millions of bytes.
inline constexpr int kMinimumChoices[] = {1, 5, 10, 25, 50, 100};

// "25" for 25.0: the whole part in plain digits.
QString wholeMegabytes(double minimumMB);
// The start hero's detail, with a scan (its root's name) or without one.
QString heroDetail(const AppStore& store);
// "3 groups · 4.01 MB in extra copies".
QString summaryLine(int64_t groups, int64_t savings);
// "3 copies · 2 MB each · keeping ~/…", the keeper's path abbreviated against `home`.
QString groupLine(const corvand::DuplicateGroup& group, const std::string& keeper, const std::string& home);

} // namespace duplicates
} // namespace vellumin
