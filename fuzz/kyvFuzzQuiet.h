#pragma once

#include "common/kyvSyslog.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

// A harness runs the real code, log statements included. This points the
// program at a scratch root whose configuration logs errors only, to a sink
// that drops them, so nothing of the machine is touched and the fuzzer is
// not slowed by log text.
inline void kyvFuzzQuietRoot()
{
    char root[] = "/tmp/kyvfuzz.XXXXXX";
    if (mkdtemp(root) == nullptr)
    {
        return;
    }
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
