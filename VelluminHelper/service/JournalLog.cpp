/*
 * Sends the helper's log messages to the systemd journal, with info and error differing only in
 * the priority field.
 */
#include <syslog.h>
#include <systemd/sd-journal.h>

#include "service/HelperLog.h"

namespace corvand {

namespace {

class JournalLog : public HelperLog {
public:
    void info(const std::string& message) override { send(LOG_INFO, message); }
    void error(const std::string& message) override { send(LOG_ERR, message); }

private:
    static void send(int priority, const std::string& message) {
        // The text goes in as an argument, so a percent sign in it is not read as a format.
        sd_journal_send("MESSAGE=%s", message.c_str(), "PRIORITY=%i", priority,
                        "SYSLOG_IDENTIFIER=com.ferolt.corvand.helper", nullptr);
    }
};

} // namespace

std::unique_ptr<HelperLog> makeJournalLog() { return std::make_unique<JournalLog>(); }

} // namespace corvand
