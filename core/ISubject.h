#pragma once

#include "core/kyvObservable.h"

#include <cstddef>
#include <string>

class IObserver;

// Something that observers attach to and that tells them of a change.
class ISubject
{
public:
    virtual ~ISubject() {}
    virtual kyvObservableStatus attach(IObserver* observer, kyvObservableAspect aspect) = 0;
    virtual void detach(IObserver* observer) = 0;
    virtual size_t getObserverCount() = 0;
    virtual std::string getSubjectName() const = 0;
};
