#pragma once

#include <atomic>
#include <cstdint>
#include <json/json.h>
#include <map>
#include <pthread.h>
#include <string>
#include <vector>

class kyvResourceManager;

// The inventory push: once every enabled manager is ready (or after nine
// query intervals), one "HostDataCollection" document goes to the RMC as
// "WriteInventory"; then once per push interval and on every request.
class kyvJsonAggregator
{
public:
    static kyvJsonAggregator* getInstance();

    // false: starts the push thread (once, at start-up); true: asks for a
    // push. Callable from any thread; never waits for an RMC transfer.
    void sendInventory(bool request);
    // Ends the push thread and waits for it.
    void stopkyvJsonAggregator();
    // Whether the first push attempt is over.
    bool isInventorySent();

    // The push thread.
    static void* startInventoryPushThread(void* unused);
    void initializeCachePush();
    bool checkIfInventoryReady();
    bool aggrThreadSleep(std::int64_t seconds);
    void createInventoryJsonString();
    void sendJsonString();

    // The two halves of a push without the transfer: collectInventory()
    // gathers the enabled managers' lists into the document and answers
    // whether anything was found; getInventoryJsonText() writes it.
    bool collectInventory();
    std::string getInventoryJsonText();

    // cmutex guards pushInventory and stopAggr and is the mutex of every
    // wait on cond. The flags are atomic since other threads read them.
    static pthread_mutex_t cmutex;
    static pthread_cond_t cond;
    static pthread_t thread;
    static std::atomic<bool> threadCreated;
    static std::atomic<bool> pushInventory;
    static std::atomic<bool> stopAggr;
    static std::atomic<bool> firstInventoryPushComplete;

private:
    kyvJsonAggregator();
    kyvJsonAggregator(const kyvJsonAggregator&) = delete;
    kyvJsonAggregator& operator=(const kyvJsonAggregator&) = delete;

    // Adds one manager's lists to the collection; the result of its last call.
    int collectFrom(int resourceType, kyvResourceManager* manager);
    void appendAll(const char* member, std::vector<Json::Value>& list);

    Json::Value collection;
    Json::Value document;
    std::map<int, std::string> kyv_RM_to_string;
};
