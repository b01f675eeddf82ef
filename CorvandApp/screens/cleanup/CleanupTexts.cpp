/*
 * Builds the wording that depends on a count, a size or a name; barTitle() extends countText(), so
 * both share one plural rule.
 */
#include "cleanup/CleanupTexts.h"

#include "common/Format.h"

namespace vellumin::cleanup {

std::string countText(int64_t count) {
    // Exactly 1 is singular, so 0 gives "0 items".
    return corvand::formatInteger(count) + (count == 1 ? " item" : " items");
}

std::string barTitle(int64_t count) {
    return countText(count) + " ready to review";
}

std::string barDetail(int64_t bytes) {
    return corvand::formatBytes(bytes) + " selected \u00B7 nothing removed yet";
}

std::string revealLabel(const std::string& name) {
    return "Reveal " + name;
}

std::string removeLabel(const std::string& name) {
    return "Remove " + name + " from cleanup";
}

} // namespace vellumin::cleanup
