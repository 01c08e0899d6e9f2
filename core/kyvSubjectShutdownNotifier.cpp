/*
 * Keeps a list of observer pointers and a one-way shutdown flag under one mutex. An observer
 * enters the list only after it accepts the attach query, and detach and detach-all tell it that
 * it has left. These callbacks, like the shutdown notice, run with the subject's mutex held, so an
 * observer must not call a locking method of this subject from inside one: the mutex is not
 * recursive. The lock order is thus subject first, observer second.
 */
#include "core/kyvSubjectShutdownNotifier.h"

#include "common/kyvLog.h"
#include "core/IObserver.h"

#include <algorithm>
#include <utility>

namespace
{
constexpr const char kTag[] = "DSSN";
} // namespace

kyvSubjectShutdownNotifier::kyvSubjectShutdownNotifier(std::string subjectName)
    : name(std::move(subjectName)), shutdownSignalled(false)
{
    KYV_LOG_DEBUG(kTag, "Subject[%s]: created.", name.c_str());
}

// The list holds plain pointers, so an observer still listed here must still be alive; the detach
// callback lets it drop its own pointer to this subject.
kyvSubjectShutdownNotifier::~kyvSubjectShutdownNotifier()
{
    detachAllObservers();
    KYV_LOG_DEBUG(kTag, "Subject[%s]: destroyed.", name.c_str());
}

kyvObservableStatus kyvSubjectShutdownNotifier::attach(IObserver* observer, kyvObservableAspect aspect)
{
    if (observer == nullptr)
    {
        KYV_LOG_DEBUG(kTag, "Subject[%s]: Ignoring attach request without an observer.", name.c_str());
        return KYV_OBSERVABLE_INCONSISTENT_STATE;
    }
    std::string observerName = observer->getObserverName();
    KYV_LOG_DEBUG(kTag, "Subject[%s]: Received attach request for observer [%s].", name.c_str(), observerName.c_str());
    if (aspect != KYV_OBSERVABLE_ASPECT_SHUTDOWN)
    {
        KYV_LOG_DEBUG(kTag, "Subject[%s]: Observable aspect [%d] not supported.", name.c_str(),
                      static_cast<int>(aspect));
        return KYV_OBSERVABLE_ASPECT_NOT_SUPPORTED;
    }

    // The flag test and the insertion share one lock with signalSubjectShutdown(): an attach
    // either lands in the list before the signal and is notified, or is refused here.
    std::lock_guard<std::mutex> lock(mutex);
    if (shutdownSignalled)
    {
        KYV_LOG_DEBUG(kTag, "Subject[%s]: Not registering observer [%s] since shutdown is already initiated.",
                      name.c_str(), observerName.c_str());
        return KYV_OBSERVABLE_SHUTDOWN_SIGNALLED;
    }
    // Attaching again moves the observer to the end; it is never listed twice.
    removeFromList(observer);
    // The old entry is already gone, so a refusal leaves the observer unlisted even if it was
    // attached before.
    kyvObservableStatus status = observer->notifyAttach(this, KYV_OBSERVABLE_ASPECT_SHUTDOWN);
    if (status != KYV_OBSERVABLE_ACCEPTED)
    {
        KYV_LOG_DEBUG(kTag, "Subject[%s]: Observer [%s] failed notify-attach query with status [%d].", name.c_str(),
                      observerName.c_str(), static_cast<int>(status));
        return status;
    }
    observers.push_back(observer);
    KYV_LOG_DEBUG(kTag, "Subject[%s]: Observer [%s] successfully added to registered observers list.", name.c_str(),
                  observerName.c_str());
    return KYV_OBSERVABLE_ACCEPTED;
}

void kyvSubjectShutdownNotifier::detach(IObserver* observer)
{
    if (observer == nullptr)
    {
        KYV_LOG_DEBUG(kTag, "Subject[%s]: Ignoring detach request without an observer.", name.c_str());
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    std::string observerName = observer->getObserverName();
    KYV_LOG_DEBUG(kTag, "Subject[%s]: Received detach request for observer [%s].", name.c_str(), observerName.c_str());
    // An observer that is not listed gets no detach callback, so its own state stays as it is. Its
    // name has been read by then, so it must be a live object either way.
    if (std::find(observers.begin(), observers.end(), observer) == observers.end())
    {
        KYV_LOG_DEBUG(kTag, "Subject[%s]: Observer [%s] not found in registered observers list!", name.c_str(),
                      observerName.c_str());
        return;
    }
    removeFromList(observer);
    observer->notifyDetach(this, KYV_OBSERVABLE_ASPECT_SHUTDOWN);
    KYV_LOG_DEBUG(kTag, "Subject[%s]: Detached observer [%s].", name.c_str(), observerName.c_str());
}

void kyvSubjectShutdownNotifier::detachAllObservers()
{
    std::lock_guard<std::mutex> lock(mutex);
    KYV_LOG_DEBUG(kTag, "Subject[%s]: Detaching all observers.", name.c_str());
    for (IObserver* observer : observers)
    {
        observer->notifyDetach(this, KYV_OBSERVABLE_ASPECT_SHUTDOWN);
        KYV_LOG_DEBUG(kTag, "Subject[%s]: Detached observer [%s].", name.c_str(), observer->getObserverName().c_str());
    }
    observers.clear();
}

void kyvSubjectShutdownNotifier::signalSubjectShutdown()
{
    std::lock_guard<std::mutex> lock(mutex);
    KYV_LOG_DEBUG(kTag, "Subject[%s]: signalSubjectShutdown() called.", name.c_str());
    if (shutdownSignalled)
    {
        KYV_LOG_DEBUG(kTag, "Subject[%s]: Shutdown already signalled prevously.", name.c_str());
        return;
    }
    // The observers stay listed after the signal and still need their detach.
    shutdownSignalled = true;
    for (IObserver* observer : observers)
    {
        std::string observerName = observer->getObserverName();
        KYV_LOG_DEBUG(kTag, "Subject[%s]: Notifying observer [%s] of subject shutdown event.", name.c_str(),
                      observerName.c_str());
        observer->notifyChange(this, KYV_OBSERVABLE_ASPECT_SHUTDOWN, getSubjectName());
        KYV_LOG_DEBUG(kTag, "Subject[%s]: Notified observer [%s] of subject shutdown.", name.c_str(),
                      observerName.c_str());
    }
}

size_t kyvSubjectShutdownNotifier::getObserverCount()
{
    std::lock_guard<std::mutex> lock(mutex);
    size_t count = observers.size();
    KYV_LOG_DEBUG(kTag, "Subject[%s]: # of registered observers = [%zu].", name.c_str(), count);
    return count;
}

// Takes no lock, since callbacks and the shutdown loop ask for the name while the mutex is held;
// the name does not change after construction.
std::string kyvSubjectShutdownNotifier::getSubjectName() const
{
    return name;
}

// An absent observer leaves the list unchanged, so attach() can call this without a search.
void kyvSubjectShutdownNotifier::removeFromList(IObserver* observer)
{
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}
