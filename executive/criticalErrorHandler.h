#pragma once

#include <csignal>

// The crash back-trace: on SIGSEGV or SIGABRT, when the configuration asks
// for it, the log gets what is known about the crash (process, signal,
// addresses and the faulting thread's call stack) before the signal takes
// its default action.

// Installs criticalErrorHandler for `signalNumber` (SA_SIGINFO and
// SA_RESETHAND, empty mask). The back-trace machinery is loaded before the
// first installation, so the handler loads no library while it runs. False,
// with errno set, when the action cannot be installed.
bool installCriticalErrorHandler(int signalNumber);

// Writes the two error entries and re-raises the signal, whose disposition
// is the default one by then; does not return to the interrupted code.
void criticalErrorHandler(int signalNumber, siginfo_t* info, void* context);
