#pragma once

// Root of the operating-system interfaces of the resources: the ones that
// learn about a kind of device only from the host's tools.
class kyvOSAbstractInterface
{
public:
    virtual ~kyvOSAbstractInterface() {}
};
