/*
 * Default answers for the optional JSON getters: each returns 0 and leaves the caller's list or
 * value untouched.
 */
#include "core/kyvResourceManager.h"

int kyvResourceManager::getInventoryJsonObject2(int, std::vector<Json::Value>&)
{
    return 0;
}

int kyvResourceManager::getTelemetryJsonObject(Json::Value&)
{
    return 0;
}

int kyvResourceManager::getUtilizationJsonObject(Json::Value&)
{
    return 0;
}

int kyvResourceManager::getFileServiceJsonObject(std::vector<Json::Value>&)
{
    return 0;
}
