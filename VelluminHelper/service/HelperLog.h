#pragma once
// Where the helper's log lines go: journald in the daemon, anything in tests.

#include <memory>
#include <string>

namespace corvand {

class HelperLog {
public:
    virtual ~HelperLog() = default;
    virtual void info(const std::string& message) = 0;
    virtual void error(const std::string& message) = 0;
};

// sd_journal_send with SYSLOG_IDENTIFIER "com.ferolt.corvand.helper": the system journal, readable by root and the
// journal-reading groups only.
std::unique_ptr<HelperLog> makeJournalLog();

} // namespace corvand
