#pragma once

#include <json/json.h>
#include <string>

// One event to report to the RMC; a plain value, copied into the delivery
// thread. Module name, part number and the service-event flag travel with
// the event but are not written into its JSON.
class kyvEvent
{
public:
    kyvEvent(int eventID, std::string phyLoc, std::string moduleName, bool isServiceEvent, std::string eventTime,
             std::string partNum, std::string source);
    kyvEvent(int eventID, std::string moduleName, bool isServiceEvent, std::string eventTime, Json::Value variableData,
             std::string source);
    kyvEvent(int eventID, std::string phyLoc, std::string moduleName, bool isServiceEvent, std::string eventTime,
             std::string partNum, Json::Value variableData, std::string source);

    int getEventID() const { return eventID; }
    std::string getEventTime() const { return eventTime; }
    bool getisServiceEvent() const { return isServiceEvent; }
    std::string getModuleName() const { return moduleName; }
    std::string getPartNum() const { return partNum; }
    std::string getPhyLoc() const { return phyLoc; }
    std::string getSource() const { return source; }
    Json::Value getVariableData() const { return variableData; }

private:
    int eventID;
    std::string eventTime;
    bool isServiceEvent;
    std::string moduleName;
    std::string partNum;
    std::string phyLoc;
    std::string source;
    Json::Value variableData;
};
