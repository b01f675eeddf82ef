#pragma once
// The kinds of system junk the helper may clean, coded on the wire by their raw values.

#include <optional>
#include <string_view>

namespace corvand {

enum class SystemCategory { systemCaches, systemLogs, rotatedLogs, deletedUsers };

inline constexpr SystemCategory kSystemCategories[] = {SystemCategory::systemCaches, SystemCategory::systemLogs,
                                                       SystemCategory::rotatedLogs, SystemCategory::deletedUsers};

// "system-caches", "system-logs", "rotated-logs", "deleted-users".
std::string_view rawValue(SystemCategory category);
// The category whose raw value is exactly `text`, or nothing.
std::optional<SystemCategory> systemCategory(std::string_view text);

} // namespace corvand
