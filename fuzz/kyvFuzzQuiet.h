#pragma once

#include "common/kyvSyslog.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

// A harness runs the real code, log statements included. This points the
// program at a scratch root whose configuration logs errors only, to a sink
// that drops them, so nothing of the machine is touched and the fuzzer is
// not slowed by log text. The root is made under $TMPDIR (run-fuzz.sh
// points it at a scratch directory that it removes afterwards).
inline void kyvFuzzQuietRoot()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string made = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kyvfuzz.XXXXXX";
    if (mkdtemp(&made[0]) == nullptr)
    {
        return;
    }
    const char* root = made.c_str();
    std::string dir;
    for (const char* part : {"/etc", "/etc/config", "/etc/config/qel", "/etc/config/qel/kyv"})
    {
        dir = std::string(root) + part;
        mkdir(dir.c_str(), 0700);
    }
    if (FILE* conf = std::fopen((dir + "/kyv.conf").c_str(), "w"))
    {
        std::fputs("{\"LoggingLevel\": \"Error\", \"EnableDebugLog\": false, \"KYVLogLocation\": \"syslog\", "
                   "\"DebugLogLocation\": \"syslog\"}\n",
                   conf);
        std::fclose(conf);
    }
    setenv("KYV_ROOT", root, 1);
    kyvSetSyslogSink([](int, const char*) {});
}
