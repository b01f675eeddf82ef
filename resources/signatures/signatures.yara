/*
 * Vellumin's own signature rules, used when no administrator has installed others in /var/lib/Vellumin/Signatures.
 * A small, generic set: the EICAR anti-malware test file, markers of common Linux coin miners, and script web shells
 * that run commands sent in a request. Rule names are shown to the user.
 */

rule EICAR_Test_File
{
    strings:
        $eicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"
    condition:
        $eicar at 0 and filesize <= 128
}

rule Linux_Miner_Stratum_Pool
{
    strings:
        $tcp = "stratum+tcp://" ascii wide nocase
        $ssl = "stratum+ssl://" ascii wide nocase
        $tls = "stratum+tls://" ascii wide nocase
        $login = "mining.subscribe" ascii
    condition:
        any of ($tcp, $ssl, $tls) or ($login and filesize < 20MB)
}

rule Linux_Miner_XMRig
{
    strings:
        $name = "xmrig" ascii nocase
        $donate = "donate-level" ascii
        $randomx = "randomx" ascii nocase
        $cryptonight = "cryptonight" ascii nocase
    condition:
        $name and ($donate or $randomx or $cryptonight)
}

rule WebShell_PHP_Request_Exec
{
    strings:
        $php = "<?php" ascii nocase
        $eval = /eval\s*\(\s*(base64_decode|gzinflate|gzuncompress|str_rot13)?\s*\(?\s*\$_(POST|GET|REQUEST|COOKIE)/ nocase
        $run = /(system|passthru|shell_exec|popen|proc_open|assert)\s*\(\s*\$_(POST|GET|REQUEST|COOKIE)/ nocase
        $tick = /`\s*\$_(POST|GET|REQUEST|COOKIE)\s*\[/ nocase
    condition:
        $php and any of ($eval, $run, $tick)
}

rule WebShell_JSP_Request_Exec
{
    strings:
        $exec = /Runtime\.getRuntime\(\)\.exec\(\s*request\.getParameter\(/
    condition:
        $exec
}
