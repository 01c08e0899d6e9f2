#pragma once

#include <pthread.h>

// Starts the daemon's long-running work and stops it again: one thread per
// resource type, in which the type's manager runs its whole life, and the
// request server for the command-line client. Only the main thread calls it.
class kyvJobManager
{
public:
    static kyvJobManager* getInstance();

    // One thread per resource type 0 to 4, enabled or not. False when a
    // thread could not be created; the types after it are then not started.
    bool startResourceManagers();
    // Asks the enabled managers whose thread was created to stop (types 1,
    // 2, 3, 4, 0) and joins every created thread (types 1, 2, 3, 0, 4). A
    // thread that has not ended kyvManagerStopLimitSeconds after its stop
    // request is logged and left running, not joined.
    void stopResourceManagers();
    // Whether the stop left a manager's or the request server's thread
    // running: the process must then end without destroying what that
    // thread may still use.
    bool isThreadLeftRunning() const;
    // Always true: the server logs a failure to create its thread itself.
    bool startKYVServer();
    // Stops the request server; one whose thread has not ended
    // kyvManagerStopLimitSeconds after its stop request is logged and left
    // running, not joined.
    void stopKYVServer();

    // By position in the type list (positions 0 to 4 are types 0 to 4). The
    // creation result of each position: 0 created, an error number, or -1
    // when never attempted.
    static pthread_t threads[8];
    static int retval[8];

private:
    kyvJobManager() = default;
    bool threadLeftRunning = false; // main thread only
    kyvJobManager(const kyvJobManager&) = delete;
    kyvJobManager& operator=(const kyvJobManager&) = delete;
};

// Thread body of one resource manager; the argument carries the type id as a
// value. Always returns null.
void* initializeResourceManager(void* resourceType);

// Crashes the daemon on purpose when the configuration asks for it
// ("SimulateUnhandledException" 11: SIGSEGV, 6: an uncaught exception).
void simulateUnhandledExceptions();
