#pragma once

#include "core/ISubject.h"

#include <mutex>
#include <string>
#include <vector>

class IObserver;

// A named subject that tells its attached observers, once, that its owner is
// stopping, and refuses observers that come after that. It does not own its
// observers; its destructor detaches those still attached.
class kyvSubjectShutdownNotifier : public ISubject
{
public:
    explicit kyvSubjectShutdownNotifier(std::string name);
    ~kyvSubjectShutdownNotifier() override;

    kyvSubjectShutdownNotifier(const kyvSubjectShutdownNotifier&) = delete;
    kyvSubjectShutdownNotifier& operator=(const kyvSubjectShutdownNotifier&) = delete;

    // Registers the observer after asking its consent: 0, 4 (aspect), 5
    // (shutdown already signalled) or the observer's refusal.
    kyvObservableStatus attach(IObserver* observer, kyvObservableAspect aspect) override;
    void detach(IObserver* observer) override;
    size_t getObserverCount() override;
    std::string getSubjectName() const override;

    // Notifies every attached observer of the shutdown; only the first call
    // does anything.
    void signalSubjectShutdown();
    void detachAllObservers();

private:
    // The subject's mutex is held by the caller.
    void removeFromList(IObserver* observer);

    std::string name;
    std::vector<IObserver*> observers;
    bool shutdownSignalled;
    std::mutex mutex;
};
