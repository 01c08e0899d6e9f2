/*
 * Checks how a shutdown observer and the subject it watches attach, detach, signal and outlive one
 * another. A first table drives the observer's notification methods directly, from a chosen start
 * state to an expected end state, with a small probe in place of the real subject. A second table
 * runs scripts of steps over real subjects and observers and checks pointers, counts, flags and
 * log lines between the steps. Attaching changes both sides, so the scripts look at the subject's
 * count as well as at the observer's subject. A last test checks the log priorities.
 */
#include "core/kyvSubjectShutdownNotifier.h"
#include "core/kyvSubjectShutdownObserver.h"
#include "support/kyvTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <syslog.h>

namespace
{
const kyvObservableAspect kShutdown = KYV_OBSERVABLE_ASPECT_SHUTDOWN;
// A value other than the shutdown aspect, made by a cast. It shows up as [3] in the log line a
// script looks for.
const kyvObservableAspect kOtherAspect = static_cast<kyvObservableAspect>(3);

// ---------------------------------------------------------------------------
// The observer's transitions, driven directly. A probe subject stands in for
// the subject so the observer can also be looked at while it is being
// destroyed (attached, no subject): the probe runs inside the detach that the
// observer's destructor calls.

class ProbeSubject : public ISubject
{
public:
    explicit ProbeSubject(std::string subjectName) : name(std::move(subjectName)) {}
    // Hands the call straight to the observer and returns its answer. No list is kept, which is
    // why the count below is always 0.
    kyvObservableStatus attach(IObserver* observer, kyvObservableAspect aspect) override
    {
        return observer->notifyAttach(this, aspect);
    }
    void detach(IObserver* observer) override
    {
        // The hook runs before the observer is told of the detach. Called from the observer's
        // destructor, it sees the observer with its subject already cleared but still marked as
        // attached.
        if (onDetach)
        {
            onDetach();
        }
        observer->notifyDetach(this, kShutdown);
    }
    size_t getObserverCount() override { return 0; }
    std::string getSubjectName() const override { return name; }

    // Empty unless a row starts in BEING_DESTROYED.
    std::function<void()> onDetach;

private:
    std::string name;
};

enum State
{
    UNATTACHED,
    ATTACHED_S,
    ATTACHED_S_SHUTDOWN, // attached to S after its shutdown signal
    BEING_DESTROYED,
    // The value `end` keeps when no known state fits. No row expects it, so an odd combination
    // fails the test.
    UNKNOWN_STATE,
};
enum Notification
{
    ATTACH,
    DETACH,
    CHANGE,
};
enum From
{
    FROM_S,
    FROM_T,
};
// Not among the statuses the tables expect. It also stands for "nothing thrown" in the scripts.
constexpr int kNoResult = -1;

struct TransitionCase
{
    const char* name;
    State start;
    Notification notification;
    From from;
    kyvObservableAspect aspect;
    // The numbers in the table are 0 for accepted, 1 for an inconsistent state, 2 for attached
    // elsewhere and 4 for an aspect that is not supported.
    int result; // the attach status, kNoResult for the others
    State end;
    // Given separately from `end`, because a detach keeps the flag: an observer can be unattached
    // and still report the shutdown.
    bool shutdownInitiated;
    // Whether the notification logs the refused detach.
    bool warning;
};

void PrintTo(const TransitionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ObserverTransition : public ::testing::TestWithParam<TransitionCase>
{
};

// Brings an observer into the start state, sends it one notification and works out the state it
// ended in from its answers. The same steps run either on a living observer or, for
// BEING_DESTROYED, from inside its destructor.
TEST_P(ObserverTransition, GivesResultAndNextState)
{
    const TransitionCase& c = GetParam();
    ProbeSubject s("S");
    ProbeSubject t("T");
    ProbeSubject u("U");
    // Held by a plain pointer because the test must choose the moment of the delete. The three
    // subjects are locals of the test and outlive it.
    auto* observer = new kyvSubjectShutdownObserver("OBS", c.start == UNATTACHED ? nullptr : &s);
    if (c.start == ATTACHED_S_SHUTDOWN)
    {
        observer->notifyChange(&s, kShutdown, "S");
    }

    // Kept outside the lambda and filled by reference, since the observer is gone by the time they
    // are compared.
    int result = kNoResult;
    bool warned = false;
    bool shutdown = false;
    State end = UNKNOWN_STATE;
    auto act = [&] {
        ISubject* from = c.from == FROM_S ? &s : &t;
        // Removes the lines logged while the start state was set up, so a warning found below
        // comes from this notification.
        kyvtest::clearLog();
        switch (c.notification)
        {
        case ATTACH:
            result = observer->notifyAttach(from, c.aspect);
            break;
        case DETACH:
            observer->notifyDetach(from, c.aspect);
            break;
        case CHANGE:
            observer->notifyChange(from, c.aspect, from->getSubjectName());
            break;
        }
        warned = kyvtest::logContainsAt(LOG_WARNING, "Not detached due to unregistered observer");
        // Read before the probing attach below, because an accepted attach clears the flag.
        shutdown = observer->isSubjectShutdownInitiated();
        // An attach from a third subject tells the states apart.
        ISubject* held = observer->getSubject();
        kyvObservableStatus probe = observer->notifyAttach(&u, kShutdown);
        if (held == nullptr && probe == KYV_OBSERVABLE_ACCEPTED)
        {
            end = UNATTACHED;
        }
        else if (held == &s && probe == KYV_OBSERVABLE_ATTACHED_ELSEWHERE)
        {
            // The flag splits the attached state in two; the pointer and the answer are the same
            // in both.
            end = shutdown ? ATTACHED_S_SHUTDOWN : ATTACHED_S;
        }
        else if (held == nullptr && probe == KYV_OBSERVABLE_INCONSISTENT_STATE)
        {
            end = BEING_DESTROYED;
        }
    };
    if (c.start == BEING_DESTROYED)
    {
        // The delete calls the observer's destructor, which calls s.detach(), which runs this
        // hook. That is the only moment at which the state can be observed.
        s.onDetach = act;
        delete observer;
    }
    else
    {
        act();
        delete observer;
    }

    // For a detach or a change nothing assigns `result`, so it must still be kNoResult.
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(shutdown, c.shutdownInitiated);
    EXPECT_EQ(warned, c.warning);
}

// clang-format off
const TransitionCase kTransitions[] = {
    {"UnattachedAttach",            UNATTACHED,          ATTACH, FROM_S, kShutdown,    0,         ATTACHED_S,          false, false},
    {"UnattachedDetach",            UNATTACHED,          DETACH, FROM_S, kShutdown,    kNoResult, UNATTACHED,          false, true},
    {"UnattachedChange",            UNATTACHED,          CHANGE, FROM_S, kShutdown,    kNoResult, UNATTACHED,          false, false},
    {"AttachedAttachSame",          ATTACHED_S,          ATTACH, FROM_S, kShutdown,    0,         ATTACHED_S,          false, false},
    {"AttachedAttachSameKeepsFlag", ATTACHED_S_SHUTDOWN, ATTACH, FROM_S, kShutdown,    0,         ATTACHED_S_SHUTDOWN, true,  false},
    {"AttachedAttachOther",         ATTACHED_S,          ATTACH, FROM_T, kShutdown,    2,         ATTACHED_S,          false, false},
    {"AttachedChange",              ATTACHED_S,          CHANGE, FROM_S, kShutdown,    kNoResult, ATTACHED_S_SHUTDOWN, true,  false},
    {"AttachedChangeOther",         ATTACHED_S,          CHANGE, FROM_T, kShutdown,    kNoResult, ATTACHED_S,          false, false},
    {"AttachedDetachKeepsFlag",     ATTACHED_S_SHUTDOWN, DETACH, FROM_S, kShutdown,    kNoResult, UNATTACHED,          true,  false},
    {"AttachedDetachOther",         ATTACHED_S,          DETACH, FROM_T, kShutdown,    kNoResult, ATTACHED_S,          false, true},
    {"DestroyedDetachAny",          BEING_DESTROYED,     DETACH, FROM_T, kShutdown,    kNoResult, UNATTACHED,          false, false},
    {"DestroyedAttach",             BEING_DESTROYED,     ATTACH, FROM_S, kShutdown,    1,         BEING_DESTROYED,     false, false},
    {"DestroyedChange",             BEING_DESTROYED,     CHANGE, FROM_S, kShutdown,    kNoResult, BEING_DESTROYED,     false, false},
    {"UnattachedAttachOtherAspect", UNATTACHED,          ATTACH, FROM_S, kOtherAspect, 4,         UNATTACHED,          false, false},
    {"AttachedAttachOtherAspect",   ATTACHED_S,          ATTACH, FROM_S, kOtherAspect, 4,         ATTACHED_S,          false, false},
    {"AttachedDetachOtherAspect",   ATTACHED_S,          DETACH, FROM_S, kOtherAspect, kNoResult, ATTACHED_S,          false, true},
    {"AttachedChangeOtherAspect",   ATTACHED_S,          CHANGE, FROM_S, kOtherAspect, kNoResult, ATTACHED_S,          false, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Observer, ObserverTransition, ::testing::ValuesIn(kTransitions),
                         [](const ::testing::TestParamInfo<TransitionCase>& p) { return p.param.name; });

// ---------------------------------------------------------------------------
// The subject with real observers, as scripts of steps over two subjects (S,
// T) and two observers (A, B).

enum Op
{
    NEW_OBSERVER,    // observer, subject or '-', expected thrown status or kNoResult
    ATTACH_OBSERVER, // subject, observer, aspect, expected status
    DETACH_OBSERVER,
    SIGNAL,
    DETACH_ALL,
    DESTROY_SUBJECT,
    DESTROY_OBSERVER,
    EXPECT_SUBJECT,  // observer, subject or '-'
    EXPECT_SHUTDOWN, // observer, flag
    EXPECT_COUNT,    // subject, number
    EXPECT_LOG,      // text, number of lines
    EXPECT_NOTIFIED, // subject, observer names in notification order
};

// One line of a script. Which fields count depends on `op`; the functions below fill the unused
// ones with 0 or a null pointer.
struct Step
{
    Op op;
    // 'S' or 'T', or '-' for no subject.
    char subject;
    char observer;
    // The expected status, thrown status, number or flag, depending on the step.
    int value;
    // A log text or an order of names. For an attach, any text at all selects the other aspect.
    // The pointer is not owned, so it must be a string that outlives the table, such as a literal.
    const char* text;
};

Step newObserver(char observer, char subject, int thrown = kNoResult)
{
    return {NEW_OBSERVER, subject, observer, thrown, nullptr};
}
// Only the fact that the aspect differs from kShutdown is stored. run() turns it back into
// kOtherAspect, so a third aspect would need a field of its own.
Step attach(char subject, char observer, int status, kyvObservableAspect aspect = kShutdown)
{
    return {ATTACH_OBSERVER, subject, observer, status, aspect == kShutdown ? nullptr : "other"};
}
Step detach(char subject, char observer)
{
    return {DETACH_OBSERVER, subject, observer, 0, nullptr};
}
Step signal(char subject)
{
    return {SIGNAL, subject, 0, 0, nullptr};
}
Step detachAll(char subject)
{
    return {DETACH_ALL, subject, 0, 0, nullptr};
}
Step destroySubject(char subject)
{
    return {DESTROY_SUBJECT, subject, 0, 0, nullptr};
}
Step destroyObserver(char observer)
{
    return {DESTROY_OBSERVER, 0, observer, 0, nullptr};
}
Step expectSubject(char observer, char subject)
{
    return {EXPECT_SUBJECT, subject, observer, 0, nullptr};
}
Step expectShutdown(char observer, bool initiated)
{
    return {EXPECT_SHUTDOWN, 0, observer, initiated ? 1 : 0, nullptr};
}
Step expectCount(char subject, int count)
{
    return {EXPECT_COUNT, subject, 0, count, nullptr};
}
// The count must match exactly; 0 states that the text was not logged.
Step expectLog(const char* text, int count)
{
    return {EXPECT_LOG, 0, 0, count, text};
}
// The order is one letter per observer: "BA" means B was notified before A.
Step expectNotified(char subject, const char* order)
{
    return {EXPECT_NOTIFIED, subject, 0, 0, order};
}

struct ScriptCase
{
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

class SubjectScript : public ::testing::TestWithParam<ScriptCase>
{
protected:
    std::map<char, std::unique_ptr<kyvSubjectShutdownNotifier>> subjects;
    // Declared after the subjects and therefore destroyed before them, even when a test ends
    // early.
    std::map<char, std::unique_ptr<kyvSubjectShutdownObserver>> observers;

    // A name that was never made throws from at(). A destroyed subject keeps its place in the map
    // with a null pointer, so a script must not call on it again.
    kyvSubjectShutdownNotifier* subjectOf(char name) { return name == '-' ? nullptr : subjects.at(name).get(); }

    void run(const Step& step)
    {
        switch (step.op)
        {
        case NEW_OBSERVER: {
            int thrown = kNoResult;
            try
            {
                // When the constructor throws, no observer is stored, and the script cannot use
                // that letter afterwards.
                observers[step.observer] = std::make_unique<kyvSubjectShutdownObserver>(std::string(1, step.observer),
                                                                                        subjectOf(step.subject));
            }
            catch (kyvObservableStatus status)
            {
                // The constructor throws the refused attach status itself. An exception of another
                // type is not caught here and fails the test.
                thrown = status;
            }
            EXPECT_EQ(thrown, step.value);
            break;
        }
        case ATTACH_OBSERVER:
            EXPECT_EQ(subjectOf(step.subject)
                          ->attach(observers.at(step.observer).get(), step.text == nullptr ? kShutdown : kOtherAspect),
                      step.value);
            break;
        case DETACH_OBSERVER:
            subjectOf(step.subject)->detach(observers.at(step.observer).get());
            break;
        case SIGNAL:
            subjectOf(step.subject)->signalSubjectShutdown();
            break;
        case DETACH_ALL:
            subjectOf(step.subject)->detachAllObservers();
            break;
        case DESTROY_SUBJECT:
            // Empties the pointer but keeps the map entry. Observers still attached must find
            // themselves without a subject after this, which the following steps check.
            subjects.at(step.subject).reset();
            break;
        case DESTROY_OBSERVER:
            observers.at(step.observer).reset();
            break;
        case EXPECT_SUBJECT:
            // Compares addresses, with '-' standing for the null pointer of an unattached
            // observer.
            EXPECT_EQ(observers.at(step.observer)->getSubject(), subjectOf(step.subject));
            break;
        case EXPECT_SHUTDOWN:
            EXPECT_EQ(observers.at(step.observer)->isSubjectShutdownInitiated(), step.value == 1);
            break;
        case EXPECT_COUNT:
            EXPECT_EQ(subjectOf(step.subject)->getObserverCount(), static_cast<size_t>(step.value));
            break;
        case EXPECT_LOG:
            EXPECT_EQ(kyvtest::logCount(step.text), step.value) << step.text;
            break;
        case EXPECT_NOTIFIED: {
            // The subject's letter is part of the prefix, so notifications from the other subject
            // are not mixed in.
            std::string prefix = std::string("Subject[") + step.subject + "]: Notified observer [";
            std::string order;
            for (const kyvtest::LogLine& line : kyvtest::logLines())
            {
                std::size_t at = line.text.find(prefix);
                if (at != std::string::npos)
                {
                    // Takes the one character after the opening bracket: "Subject[S]: Notified
                    // observer [A] of subject shutdown." adds A. This works because the observers
                    // have names of one letter.
                    order += line.text[at + prefix.size()];
                }
            }
            EXPECT_EQ(order, step.text);
            break;
        }
        }
    }
};

// Makes both subjects before the first step; observers appear only when a script asks for them.
TEST_P(SubjectScript, Runs)
{
    // Observers go first at the end of the script, as the factories do.
    subjects['S'] = std::make_unique<kyvSubjectShutdownNotifier>("S");
    subjects['T'] = std::make_unique<kyvSubjectShutdownNotifier>("T");
    int index = 0;
    for (const Step& step : GetParam().steps)
    {
        // Names the failing step in the message, counted from 0.
        SCOPED_TRACE("step " + std::to_string(index++));
        run(step);
    }
    observers.clear();
    subjects.clear();
}

// Status 5 is the refusal after a signal, and it stays in force when all observers are detached.
// Attaching A, B and then A again leaves two entries with A last, hence the order "BA". An
// unsupported aspect gives 4 even after a signal, because it is tested before the shutdown. An
// observer that saw a shutdown keeps its flag through the detach and loses it only when another
// subject accepts it.
const ScriptCase kScripts[] = {
    {"SignalNotifiesInAttachOrder",
     {newObserver('A', '-'), newObserver('B', '-'), attach('S', 'A', 0), attach('S', 'B', 0), expectCount('S', 2),
      expectShutdown('A', false), signal('S'), expectNotified('S', "AB"), expectShutdown('A', true),
      expectShutdown('B', true), expectSubject('A', 'S'), expectCount('S', 2)}},
    {"AttachingAgainMovesToTheEnd",
     {newObserver('A', '-'), newObserver('B', '-'), attach('S', 'A', 0), attach('S', 'B', 0), attach('S', 'A', 0),
      expectCount('S', 2), expectLog("Observer[A]: Duplicate attach notification from subject [S].", 1), signal('S'),
      expectNotified('S', "BA")}},
    {"SignalRunsOnce",
     {newObserver('A', '-'), attach('S', 'A', 0), signal('S'), signal('S'),
      expectLog("Subject[S]: Notifying observer [A] of subject shutdown event.", 1),
      expectLog("Subject[S]: Shutdown already signalled prevously.", 1), expectShutdown('A', true)}},
    {"LateObserverIsRefusedWithoutBeingAsked",
     {signal('S'), newObserver('A', '-'), attach('S', 'A', 5), expectSubject('A', '-'),
      expectLog("Observer[A]: Processing attach notification", 0),
      expectLog("Subject[S]: Not registering observer [A] since shutdown is already initiated.", 1),
      expectCount('S', 0)}},
    {"ConstructorThrowsTheRefusal",
     {signal('S'), newObserver('A', 'S', 5),
      expectLog("Failed to register observer [A] with subject [S] during construction. (status: 5)", 1),
      expectLog("Observer[A]: created.", 0), expectCount('S', 0)}},
    {"ConstructorAttaches",
     {newObserver('A', 'S'), expectSubject('A', 'S'), expectCount('S', 1),
      expectLog("Register observer [A] in construction with subject [S].", 1), expectLog("Observer[A]: created.", 1)}},
    {"OtherAspectIsTestedFirst",
     {signal('S'), newObserver('A', '-'), attach('S', 'A', 4, kOtherAspect),
      expectLog("Subject[S]: Observable aspect [3] not supported.", 1), expectCount('S', 0),
      attach('T', 'A', 4, kOtherAspect), expectCount('T', 0), expectSubject('A', '-')}},
    {"ObserverOfAnotherSubjectRefuses",
     {newObserver('A', '-'), attach('T', 'A', 0), attach('S', 'A', 2),
      expectLog("Subject[S]: Observer [A] failed notify-attach query with status [2].", 1), expectSubject('A', 'T'),
      expectCount('S', 0), expectCount('T', 1), signal('S'), expectShutdown('A', false)}},
    {"DetachTellsTheObserverOnce",
     {newObserver('A', '-'), newObserver('B', '-'), attach('S', 'A', 0), attach('S', 'B', 0), detach('S', 'A'),
      expectCount('S', 1), expectSubject('A', '-'), expectSubject('B', 'S'),
      expectLog("Subject[S]: Detached observer [A].", 1), detach('S', 'A'),
      expectLog("Subject[S]: Observer [A] not found in registered observers list!", 1),
      expectLog("Not detached due to", 0), signal('S'), expectNotified('S', "B"), expectShutdown('A', false)}},
    {"DetachAllKeepsTheSignal",
     {newObserver('A', '-'), newObserver('B', '-'), attach('S', 'A', 0), attach('S', 'B', 0), signal('S'),
      detachAll('S'), expectCount('S', 0), expectSubject('A', '-'), expectSubject('B', '-'), expectShutdown('A', true),
      attach('S', 'A', 5)}},
    {"NewAttachClearsAnEarlierShutdown",
     {newObserver('A', '-'), attach('S', 'A', 0), signal('S'), detach('S', 'A'), expectShutdown('A', true),
      attach('T', 'A', 0), expectShutdown('A', false), expectSubject('A', 'T')}},
    {"EmptySubjectLivesAndDies",
     {signal('S'), detachAll('S'), expectCount('S', 0), destroySubject('S'), expectLog("Subject[S]: destroyed.", 1),
      expectLog("Notifying observer", 0)}},
    {"SubjectDestroyedFirstLeavesObserversFree",
     {newObserver('A', '-'), newObserver('B', '-'), attach('S', 'A', 0), attach('S', 'B', 0), destroySubject('S'),
      expectSubject('A', '-'), expectSubject('B', '-'), destroyObserver('A'), destroyObserver('B'),
      expectLog("Attempting de-registration", 0), expectLog("Observer[A]: destroyed.", 1)}},
    {"DestroyedObserverLeavesTheList",
     {newObserver('A', '-'), newObserver('B', '-'), attach('S', 'A', 0), attach('S', 'B', 0), destroyObserver('A'),
      expectCount('S', 1), expectLog("Observer [A]: Clearing subject during cleanup.", 1),
      expectLog("Attempting de-registration of observer [A] from subject [S] during cleanup.", 1),
      expectLog("Observer[A]: Detaching from subject [S].", 1), expectLog("Not detached due to", 0), signal('S'),
      expectNotified('S', "B")}},
};

INSTANTIATE_TEST_SUITE_P(Subject, SubjectScript, ::testing::ValuesIn(kScripts),
                         [](const ::testing::TestParamInfo<ScriptCase>& p) { return p.param.name; });

TEST(ShutdownNotification, LinesAreDebugLinesButTheRefusedDetach)
{
    kyvSubjectShutdownNotifier subject("S");
    // Declared after the subject, so it is destroyed first and can still detach from it.
    kyvSubjectShutdownObserver observer("A", &subject);
    subject.signalSubjectShutdown();
    // A null subject does not match the attached one, so the detach is refused with a warning. In
    // that line the missing subject prints as an empty name and the shutdown aspect as 2.
    observer.notifyDetach(nullptr, kShutdown);
    // An ASSERT, so that the loop below does not pass merely because nothing was logged.
    ASSERT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Subject[S]: Notified observer [A] of subject shutdown."));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "Observer[A]: Not detached due to unregistered observer [true], "
                                                    "unrecognized subject [] or aspect [2]."));
    for (const kyvtest::LogLine& line : kyvtest::logLines())
    {
        // Leaves out the one expected warning; any other line must have debug priority.
        if (line.text.find("Not detached") == std::string::npos)
        {
            EXPECT_EQ(line.priority, LOG_DEBUG) << line.text;
        }
    }
}
} // namespace
