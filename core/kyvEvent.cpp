/*
 * Builds an event in one of three ways, by storing the caller's values unchecked; strings and JSON
 * are taken by value and moved into the members.
 */
#include "core/kyvEvent.h"

#include <utility>

// Without JSON data: variableData keeps its default. Location precedes module, and both are
// strings, so swapped arguments still compile.
kyvEvent::kyvEvent(int id, std::string location, std::string module, bool serviceEvent, std::string time,
                   std::string part, std::string origin)
    : eventID(id), eventTime(std::move(time)), isServiceEvent(serviceEvent), moduleName(std::move(module)),
      partNum(std::move(part)), phyLoc(std::move(location)), source(std::move(origin))
{
}

// For events tied to no part or place: partNum and phyLoc keep their defaults.
kyvEvent::kyvEvent(int id, std::string module, bool serviceEvent, std::string time, Json::Value data,
                   std::string origin)
    : eventID(id), eventTime(std::move(time)), isServiceEvent(serviceEvent), moduleName(std::move(module)),
      source(std::move(origin)), variableData(std::move(data))
{
}

// Sets all eight members.
kyvEvent::kyvEvent(int id, std::string location, std::string module, bool serviceEvent, std::string time,
                   std::string part, Json::Value data, std::string origin)
    : eventID(id), eventTime(std::move(time)), isServiceEvent(serviceEvent), moduleName(std::move(module)),
      partNum(std::move(part)), phyLoc(std::move(location)), source(std::move(origin)), variableData(std::move(data))
{
}
