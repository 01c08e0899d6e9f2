#pragma once

#include "common/kyvCommonDefs.h"
#include "resources/storage/kyvInventoryBase.h"

// The status part of a record: the component's state and health, and the
// pair recorded for event reporting, which the record only carries.
class kyvStatusInfo : public virtual kyvInventoryBase
{
public:
    // {"State": name, "Health": name}, the same on both sides.
    Json::Value getVariableData() const override { return statusObject(); }
    Json::Value getInventoryData() const override { return statusObject(); }

    virtual KYV_RESOURCE_STATE getState() const { return State; }
    virtual void setState(KYV_RESOURCE_STATE value) { State = value; }
    virtual KYV_RESOURCE_HEALTH getHealth() const { return Health; }
    virtual void setHealth(KYV_RESOURCE_HEALTH value) { Health = value; }
    virtual KYV_RESOURCE_STATE getEventState() const { return EventState; }
    virtual void setEventState(KYV_RESOURCE_STATE value) { EventState = value; }
    virtual KYV_RESOURCE_HEALTH getEventHealth() const { return EventHealth; }
    virtual void setEventHealth(KYV_RESOURCE_HEALTH value) { EventHealth = value; }

protected:
    // The status object of the record, whatever its JSON forms are; the
    // bytes come from devices, so the names are looked up checked.
    Json::Value statusObject() const
    {
        Json::Value status(Json::objectValue);
        status["State"] = kyvResourceStateName(getState());
        status["Health"] = kyvResourceHealthName(getHealth());
        return status;
    }

private:
    KYV_RESOURCE_STATE State = KYV_STATE_UNKNOWN;
    KYV_RESOURCE_HEALTH Health = KYV_HEALTH_UNKNOWN;
    KYV_RESOURCE_STATE EventState = KYV_STATE_UNKNOWN;
    KYV_RESOURCE_HEALTH EventHealth = KYV_HEALTH_UNKNOWN;
};
