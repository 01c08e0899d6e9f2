#pragma once

#include <atomic>
#include <pthread.h>

// Polls the RMC's door bell once per configured interval and asks the
// aggregator for a push when the RMC wants an inventory.
class kyvIPMIDBService
{
public:
    static kyvIPMIDBService* getInstance();

    void startkyvIPMIDBService();
    // Ends the door-bell thread and waits for it; a read under way finishes.
    void stopkyvIPMIDBService();
    // The polling loop; returns when the thread is to end.
    void startMonitoring();

    static void* startIPMIDBMonitor(void* unused);

    // cmutex guards stopMoni and is the mutex of the timed wait on cond,
    // which only the stop signals. stopMoni is atomic: the loop reads it
    // also after releasing the mutex.
    static pthread_mutex_t cmutex;
    static pthread_cond_t cond;
    static pthread_t thread;
    static std::atomic<bool> threadCreated;
    static std::atomic<bool> stopMoni;
    // A door-bell read is due; the door-bell thread's own.
    static bool checkIPMIDevice;
};
