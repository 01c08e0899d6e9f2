#pragma once

// The daemon's stop, as every long wait of the library sees it: the stop
// signals' handler raises it, and tool runs and the host's boot wait end
// early when it is up.

// Raises the stop request; safe in a signal handler.
void kyvRequestStop();

// True once the stop was requested, or while SIGTERM or SIGINT waits blocked
// for the calling thread: during start-up those signals are blocked until
// their handlers are installed, and a stop sent then must not wait for a
// tool or the boot wait to end by itself.
bool kyvIsStopRequested();
