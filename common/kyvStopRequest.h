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

// ---- The stop signals during start-up ---------------------------------------
// SIGTERM, SIGINT and SIGPIPE stop the daemon. Until their handlers are in
// place, main keeps them blocked, so that one sent meanwhile waits for its
// handler instead of ending the daemon half-started; every thread made
// meanwhile inherits the block.

// main, first of all: blocks the stop signals in the calling thread and
// holds at their start the threads that accept them (below).
void kyvHoldStopSignals();
// main, once the handlers are installed: lets the held threads go and
// unblocks the stop signals in the calling thread.
void kyvReleaseStopSignals();
// Each long-lived thread made during start-up, first thing: once main has
// released the stop signals (waiting for that while they are held), unblocks
// them in the calling thread, so that one sent to this thread, or a SIGPIPE
// its own write raises, reaches the handler, and whatever the thread starts
// inherits that. Changes nothing in a process that never held them.
void kyvAcceptStopSignals();
