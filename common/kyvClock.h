#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

// All waits of the daemon (push interval, door bell, poll cycles, boot wait)
// go through these helpers. KYV_TIME_SCALE (a positive factor, e.g. 0.01)
// shrinks every wait so tests and the demo do not wait minutes; without it
// time is real.
double kyvTimeScale();

// A wait of `seconds` real seconds, scaled, as a duration. Never negative.
std::chrono::nanoseconds kyvScaledDuration(double seconds);

// A bound on waiting for a peer (an answer, a reader at a pipe), scaled
// like every wait but never below one second (or the bound itself when that
// is shorter): on a busy machine a shrunk bound must not turn into a lost
// answer.
std::chrono::nanoseconds kyvScaledTimeout(double seconds);
// The same in seconds, for the lines that name such a bound.
double kyvScaledTimeoutSeconds(double seconds);

// now(clock) + kyvScaledTimeout(seconds), clamped like kyvDeadline: the
// end of a bounded wait for a peer.
timespec kyvTimeoutDeadline(clockid_t clock, double seconds);

// Sleeps for `seconds`, scaled.
void kyvSleepFor(double seconds);

// now(clock) + `seconds` (scaled), computed in 64 bits and clamped to what a
// timespec can hold on this target, for pthread_cond_timedwait and friends.
timespec kyvDeadline(clockid_t clock, double seconds);

// The same for a wait given in whole minutes or seconds of the configuration,
// which can be large: minutes * 60 never overflows.
timespec kyvDeadlineMinutes(clockid_t clock, std::int64_t minutes);
timespec kyvDeadlineSeconds(clockid_t clock, std::int64_t seconds);

// `from` + a wait (scaled), clamped the same way: for a caller that reads the
// clock itself, so it can report a clock that cannot be read.
timespec kyvDeadlineAfter(const timespec& from, double seconds);
timespec kyvDeadlineAfterMinutes(const timespec& from, std::int64_t minutes);
