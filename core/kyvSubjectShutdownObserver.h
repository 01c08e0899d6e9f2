#pragma once

#include "core/IObserver.h"

#include <atomic>
#include <mutex>
#include <string>

class ISubject;

// A named observer that attaches to at most one subject and records that the
// subject has begun to shut down. It detaches itself when destroyed.
class kyvSubjectShutdownObserver : public IObserver
{
public:
    // With a subject it attaches itself at once and throws the subject's
    // refusal as a kyvObservableStatus; with null it waits for an attach.
    kyvSubjectShutdownObserver(std::string name, ISubject* subject);
    ~kyvSubjectShutdownObserver() override;

    kyvSubjectShutdownObserver(const kyvSubjectShutdownObserver&) = delete;
    kyvSubjectShutdownObserver& operator=(const kyvSubjectShutdownObserver&) = delete;

    int init() override;
    void notifyChange(ISubject* subject, kyvObservableAspect aspect, std::string subjectName) override;
    kyvObservableStatus notifyAttach(ISubject* subject, kyvObservableAspect aspect) override;
    void notifyDetach(ISubject* subject, kyvObservableAspect aspect) override;
    std::string getObserverName() const override;
    virtual ISubject* getSubject() const;

    bool isSubjectShutdownInitiated();

private:
    ISubject* subject;
    std::string name;
    bool attached;
    std::atomic<bool> shutdownInitiated;
    std::mutex mutex;
};
