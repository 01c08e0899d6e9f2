#pragma once

#include <csignal>

// The crash back-trace: on SIGSEGV or SIGABRT, when the configuration asks
// for it, the log gets what is known about the crash (process, signal,
// addresses and the faulting thread's call stack) before the signal takes
// its default action.

// Installs criticalErrorHandler for `signalNumber` (SA_SIGINFO and
// SA_RESETHAND, empty mask). The back-trace machinery is loaded before the
// first installation, so the handler loads no library while it runs, and a
// watchdog thread is started that ends the process by the crash's signal
// (its default action, core dump included) when the report has not done so
// within a few seconds. False, with errno set, when the action or the
// watchdog cannot be installed.
bool installCriticalErrorHandler(int signalNumber);

// Writes the two error entries and re-raises the signal, whose disposition
// is the default one by then; does not return to the interrupted code.
void criticalErrorHandler(int signalNumber, siginfo_t* info, void* context);
