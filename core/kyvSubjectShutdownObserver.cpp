/*
 * Holds the observer's side of an attachment in two fields read together: a null subject with
 * attached false means free, both set means attached, and attached with a null subject means the
 * destructor is at work. The subject drives the changes through notifyAttach() and notifyDetach(),
 * even when the constructor or destructor starts them. These callbacks take the observer's mutex
 * while the subject may hold its own, so attach() and detach() are called without the observer's
 * mutex.
 */
#include "core/kyvSubjectShutdownObserver.h"

#include "common/kyvLog.h"
#include "core/ISubject.h"

#include <utility>

namespace
{
constexpr const char kTag[] = "DSSO";

std::string nameOf(const ISubject* subject)
{
    return subject != nullptr ? subject->getSubjectName() : std::string();
}
} // namespace

kyvSubjectShutdownObserver::kyvSubjectShutdownObserver(std::string observerName, ISubject* initialSubject)
    : subject(nullptr), name(std::move(observerName)), attached(false), shutdownInitiated(false)
{
    if (initialSubject != nullptr)
    {
        std::string subjectName = initialSubject->getSubjectName();
        KYV_LOG_DEBUG(kTag, "Register observer [%s] in construction with subject [%s].", name.c_str(),
                      subjectName.c_str());
        // attach() calls back notifyAttach() on this object, which sets subject and attached, so
        // nothing is stored here. The fields and the mutex are ready because the initialiser list
        // has run.
        kyvObservableStatus status = initialSubject->attach(this, KYV_OBSERVABLE_ASPECT_SHUTDOWN);
        if (status != KYV_OBSERVABLE_ACCEPTED)
        {
            KYV_LOG_DEBUG(kTag, "Failed to register observer [%s] with subject [%s] during construction. (status: %d)",
                          name.c_str(), subjectName.c_str(), static_cast<int>(status));
            // The destructor does not run after this throw, so no detach follows;
            // kyvSubjectShutdownNotifier keeps a refused observer out of its list.
            throw status;
        }
    }
    KYV_LOG_DEBUG(kTag, "Observer[%s]: created.", name.c_str());
}

kyvSubjectShutdownObserver::~kyvSubjectShutdownObserver()
{
    ISubject* held = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        held = subject;
        if (held != nullptr)
        {
            KYV_LOG_DEBUG(kTag, "Observer [%s]: Clearing subject during cleanup.", name.c_str());
            // Still counted as attached, so the subject's detach call-back is accepted.
            subject = nullptr;
        }
    }
    // Outside the observer's mutex: the subject takes its own mutex first.
    if (held != nullptr)
    {
        KYV_LOG_DEBUG(kTag, "Attempting de-registration of observer [%s] from subject [%s] during cleanup.",
                      name.c_str(), held->getSubjectName().c_str());
        // With kyvSubjectShutdownNotifier this waits for a shutdown round under way; subject is
        // null by now, so notifyChange() ignores that round.
        held->detach(this);
    }
    KYV_LOG_DEBUG(kTag, "Observer[%s]: destroyed.", name.c_str());
}

int kyvSubjectShutdownObserver::init()
{
    return -1;
}

void kyvSubjectShutdownObserver::notifyChange(ISubject* notifier, kyvObservableAspect aspect, std::string)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A signal from a subject other than the current one is dropped without a log entry.
    if (attached && notifier != nullptr && getSubject() == notifier && aspect == KYV_OBSERVABLE_ASPECT_SHUTDOWN)
    {
        shutdownInitiated = true;
    }
}

kyvObservableStatus kyvSubjectShutdownObserver::notifyAttach(ISubject* asking, kyvObservableAspect aspect)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (aspect != KYV_OBSERVABLE_ASPECT_SHUTDOWN)
    {
        KYV_LOG_DEBUG(kTag, "Observer[%s]: Unrecognized aspect [%d].", name.c_str(), static_cast<int>(aspect));
        return KYV_OBSERVABLE_ASPECT_NOT_SUPPORTED;
    }
    if (!attached)
    {
        if (subject != nullptr || asking == nullptr)
        {
            return KYV_OBSERVABLE_INCONSISTENT_STATE;
        }
        KYV_LOG_DEBUG(kTag, "Observer[%s]: Processing attach notification from subject [%s].", name.c_str(),
                      nameOf(asking).c_str());
        subject = asking;
        // Detaching leaves the flag as it was: an observer detached from A after A's shutdown
        // still answers true, until an attach to B clears it here.
        shutdownInitiated = false;
        attached = true;
        return KYV_OBSERVABLE_ACCEPTED;
    }
    if (subject == nullptr)
    {
        // Attached without a subject: the observer is being destroyed.
        return KYV_OBSERVABLE_INCONSISTENT_STATE;
    }
    if (subject == asking)
    {
        KYV_LOG_DEBUG(kTag, "Observer[%s]: Duplicate attach notification from subject [%s].", name.c_str(),
                      nameOf(asking).c_str());
        return KYV_OBSERVABLE_ACCEPTED;
    }
    KYV_LOG_DEBUG(kTag,
                  "Observer[%s]: Attach notification received from subject [%s] when already attached to "
                  "subject [%s].",
                  name.c_str(), nameOf(asking).c_str(), nameOf(subject).c_str());
    return KYV_OBSERVABLE_ATTACHED_ELSEWHERE;
}

void kyvSubjectShutdownObserver::notifyDetach(ISubject* notifier, kyvObservableAspect aspect)
{
    std::lock_guard<std::mutex> lock(mutex);
    // A null subject is the state the destructor sets and matches whichever notifier calls;
    // without that case the last detach would end in the warning below.
    if (attached && aspect == KYV_OBSERVABLE_ASPECT_SHUTDOWN && (subject == notifier || subject == nullptr))
    {
        KYV_LOG_DEBUG(kTag, "Observer[%s]: Detaching from subject [%s].", name.c_str(), nameOf(notifier).c_str());
        subject = nullptr;
        attached = false;
        return;
    }
    KYV_LOG_WARNING(kTag,
                    "Observer[%s]: Not detached due to unregistered observer [%s], unrecognized subject [%s] or "
                    "aspect [%d].",
                    name.c_str(), attached ? "true" : "false", nameOf(notifier).c_str(), static_cast<int>(aspect));
}

std::string kyvSubjectShutdownObserver::getObserverName() const
{
    return name;
}

// Takes no lock: notifyChange() calls it with the mutex held, and locking again would deadlock.
ISubject* kyvSubjectShutdownObserver::getSubject() const
{
    return subject;
}

// The flag is atomic, so a poll does not wait for a callback that holds the mutex.
bool kyvSubjectShutdownObserver::isSubjectShutdownInitiated()
{
    return shutdownInitiated;
}
