/*
 * Routes each line to the installed sink, or to syslog when there is none.
 */
#include "common/kyvSyslog.h"

#include <atomic>
#include <syslog.h>

namespace
{
std::atomic<kyvSyslogSink> g_sink{nullptr};
}

void kyvSyslog(int priority, const char* text)
{
    kyvSyslogSink sink = g_sink.load();
    if (sink != nullptr)
    {
        sink(priority, text);
        return;
    }
    openlog("kyv", 0, LOG_USER);
    // The fixed format keeps percent signs in the text literal.
    syslog(priority, "%s", text);
    closelog();
}

void kyvSetSyslogSink(kyvSyslogSink sink)
{
    g_sink.store(sink);
}
