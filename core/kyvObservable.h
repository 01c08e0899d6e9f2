#pragma once

// What a subject reports to its observers. Only the shutdown is used.
enum kyvObservableAspect
{
    KYV_OBSERVABLE_ASPECT_SHUTDOWN = 2,
};

// The result of an attach, and what the observer's constructor throws when
// its subject refuses it.
enum kyvObservableStatus
{
    KYV_OBSERVABLE_ACCEPTED = 0,
    KYV_OBSERVABLE_INCONSISTENT_STATE = 1,
    KYV_OBSERVABLE_ATTACHED_ELSEWHERE = 2,
    KYV_OBSERVABLE_ASPECT_NOT_SUPPORTED = 4,
    KYV_OBSERVABLE_SHUTDOWN_SIGNALLED = 5,
};
