// The rule set the project ships: it loads, compiles, finds what it names and leaves ordinary files alone.

#include <gtest/gtest.h>

#include <fstream>

#include "common/testing/TempFolder.h"
#include "signatures/GuardScanner.h"
#include "signatures/SignatureSource.h"

namespace corvand {
namespace {

// Every sample goes into one folder and is scanned in a single pass, then the matches are compared
// path by path. A rule that fires on the wrong sample therefore fails the test just as one that
// misses its own does.
TEST(ShippedRules, MatchTheirSamplesOnly) {
    const SignatureSource source = SignatureSource::installed({VELLUMIN_SHIPPED_SIGNATURES});
    EXPECT_EQ(source.version, "1");

    testing::TempFolder tmp("shipped-rules");
    struct Sample {
        const char* name;
        std::string bytes;
        // Compared whole with the reported signatures, so an extra name fails too; an empty list
        // means the file must stay unreported.
        std::vector<std::string> rules;
    } samples[] = {
        {"eicar.com", std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*") + "\r\n",
         {"EICAR_Test_File"}},
        {"quoted-eicar.txt",
         std::string("the test string: X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"),
         {}},
        {"config.json", R"({"pools":[{"url":"stratum+tcp://pool.example:3333"}],"donate-level":1})",
         {"Linux_Miner_Stratum_Pool"}},
        {"miner", "XMRig 6.0 built with RandomX support", {"Linux_Miner_XMRig"}},
        {"shell.php", "<?php @eval(base64_decode($_POST['c'])); ?>", {"WebShell_PHP_Request_Exec"}},
        {"cmd.php", "<?PHP echo system($_GET['cmd']);", {"WebShell_PHP_Request_Exec"}},
        {"cmd.jsp", "<% Runtime.getRuntime().exec(request.getParameter(\"c\")); %>", {"WebShell_JSP_Request_Exec"}},
        {"index.php", "<?php echo htmlspecialchars($_GET['name']); system('date'); ?>", {}},
        {"notes.txt", "Mining notes: the pool uses stratum, xmrig is a program name.", {}},
    };
    // Binary mode keeps the bytes exact, and each temporary stream closes at the end of its
    // statement, so the files are complete before the scan starts.
    for (const auto& sample : samples) std::ofstream(tmp.path(sample.name), std::ios::binary) << sample.bytes;

    ScanControl control;
    const GuardReport report = GuardScanner::check(source, {{tmp.root(), false}}, control, 1000, {});
    // Without this count, the samples with no expected rules would also pass if they had never
    // been scanned.
    EXPECT_EQ(report.checked, static_cast<int64_t>(std::size(samples)));
    for (const auto& sample : samples) {
        // Stays empty when no match carries this path, which is what the harmless samples expect.
        std::vector<std::string> found;
        for (const auto& match : report.matches)
            if (match.path == tmp.path(sample.name)) found = match.signatures;
        EXPECT_EQ(found, sample.rules) << sample.name;
    }
}

} // namespace
} // namespace corvand
