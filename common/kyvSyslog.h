#pragma once

// The one way a line reaches syslog. Production opens syslog with the ident
// "kyv", no options and the user facility, sends the text and closes it
// again. Tests put a sink of their own in place to capture the lines.
void kyvSyslog(int priority, const char* text);

using kyvSyslogSink = void (*)(int priority, const char* text);

// Replaces the production path; nullptr restores it. Not thread-safe against
// concurrent kyvSyslog calls: set it before the threads that log start.
void kyvSetSyslogSink(kyvSyslogSink sink);
