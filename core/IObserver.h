#pragma once

#include "core/kyvObservable.h"

#include <string>

class ISubject;

// Something that attaches to a subject and hears of its changes. A subject
// asks for consent before it attaches an observer and tells it when it
// detaches it.
class IObserver
{
public:
    virtual ~IObserver() {}
    virtual int init() = 0;
    virtual void notifyChange(ISubject* subject, kyvObservableAspect aspect, std::string subjectName) = 0;
    virtual kyvObservableStatus notifyAttach(ISubject* subject, kyvObservableAspect aspect) = 0;
    virtual void notifyDetach(ISubject* subject, kyvObservableAspect aspect) = 0;
    virtual std::string getObserverName() const = 0;
};
