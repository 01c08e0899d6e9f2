/*
 * Turns wait lengths into scaled durations and absolute deadlines. A deadline function reads the
 * clock through nowOn, or takes the caller's own reading, and adds the wait in addScaled or, for
 * peer timeouts, directly in addClamped. Both stop at lastMoment when the sum would not fit. The
 * factor is read from the environment at the first use and then stays fixed for the process.
 */
#include "common/kyvClock.h"

#include "common/kyvAbi.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <type_traits>

namespace
{
// Unset, empty, unparsable, zero, negative, infinite or out-of-range text means real time. strtod
// stops at the first character it cannot use, so "0.01x" still counts as 0.01.
double readTimeScale()
{
    const char* text = std::getenv("KYV_TIME_SCALE");
    if (text == nullptr || *text == '\0')
    {
        return 1.0;
    }
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text, &end);
    if (errno != 0 || end == text || !(value > 0.0) || !std::isfinite(value))
    {
        return 1.0;
    }
    return value;
}

constexpr std::int64_t kNanosPerSecond = 1000000000;

using TimeT = decltype(timespec{}.tv_sec);
constexpr std::int64_t kMaxSeconds = std::numeric_limits<TimeT>::max();

timespec lastMoment()
{
    timespec result{};
    result.tv_sec = std::numeric_limits<TimeT>::max();
    result.tv_nsec = kNanosPerSecond - 1;
    return result;
}

// from + seconds + nanos (0 <= nanos < 1e9) in 64-bit integers, clamped to
// the last moment a timespec of this target holds: with a 32-bit time_t a
// long wait must end up far in the future, not wrap into the past.
timespec addClamped(const timespec& from, std::int64_t seconds, std::int64_t nanos)
{
    std::int64_t sec = static_cast<std::int64_t>(from.tv_sec);
    std::int64_t nsec = static_cast<std::int64_t>(from.tv_nsec) + nanos;
    if (nsec >= kNanosPerSecond)
    {
        nsec -= kNanosPerSecond;
        ++sec;
    }
    // Comparing with the room left keeps the check itself from overflowing: with a 32-bit time_t
    // and `from` at 1900000000 s, 247483647 s remain, so a wait of 300000000 s gives the last
    // moment.
    if (sec > 0 && seconds > kMaxSeconds - sec)
    {
        return lastMoment();
    }
    timespec result{};
    result.tv_sec = static_cast<TimeT>(sec + seconds);
    result.tv_nsec = static_cast<decltype(result.tv_nsec)>(nsec);
    return result;
}

// from + a wait of `seconds` real seconds, scaled. A wait that is not
// positive (or not a number) is no wait.
timespec addScaled(const timespec& from, long double seconds)
{
    long double scaled = seconds > 0.0L ? seconds * kyvTimeScale() : 0.0L;
    if (!(scaled < static_cast<long double>(kMaxSeconds)))
    {
        return lastMoment();
    }
    long double whole = std::floor(scaled);
    auto wholeSeconds = static_cast<std::int64_t>(whole);
    std::int64_t nanos = std::llround((scaled - whole) * kNanosPerSecond);
    // Rounding can reach a full second: 1.9999999999 s splits into 1 s and 999999999.9 ns, which
    // rounds to 1000000000 ns and is carried to give 2 s and 0 ns.
    if (nanos >= kNanosPerSecond)
    {
        nanos -= kNanosPerSecond;
        ++wholeSeconds;
    }
    return addClamped(from, wholeSeconds, nanos);
}

timespec nowOn(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return now;
}
} // namespace

double kyvTimeScale()
{
    static const double scale = readTimeScale();
    return scale;
}

std::chrono::nanoseconds kyvScaledDuration(double seconds)
{
    if (!(seconds > 0.0))
    {
        return std::chrono::nanoseconds(0);
    }
    long double nanos = static_cast<long double>(seconds) * kyvTimeScale() * kNanosPerSecond;
    // Half the 64-bit range, about 146 years, leaves room to add the result to a clock reading.
    const long double cap = static_cast<long double>(std::numeric_limits<std::int64_t>::max() / 2);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(nanos, cap)));
}

std::chrono::nanoseconds kyvScaledTimeout(double seconds)
{
    // With a factor of 0.01, a 5 s bound scales to 50 ms but returns 1 s, and a 0.5 s bound
    // returns 0.5 s; a negative one returns 0.
    double floorSeconds = std::min(seconds, 1.0);
    auto floor = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(floorSeconds));
    return std::max(kyvScaledDuration(seconds), std::max(floor, std::chrono::nanoseconds(0)));
}

double kyvScaledTimeoutSeconds(double seconds)
{
    return std::chrono::duration<double>(kyvScaledTimeout(seconds)).count();
}

void kyvSleepFor(double seconds)
{
    std::this_thread::sleep_for(kyvScaledDuration(seconds));
}

timespec kyvDeadline(clockid_t clock, double seconds)
{
    return addScaled(nowOn(clock), seconds);
}

timespec kyvTimeoutDeadline(clockid_t clock, double seconds)
{
    // The count is not negative, so the remainder below lies in the range addClamped requires.
    std::int64_t nanos = static_cast<std::int64_t>(kyvScaledTimeout(seconds).count());
    return addClamped(nowOn(clock), nanos / kNanosPerSecond, nanos % kNanosPerSecond);
}

timespec kyvDeadlineSeconds(clockid_t clock, std::int64_t seconds)
{
    return addScaled(nowOn(clock), static_cast<long double>(seconds));
}

timespec kyvDeadlineMinutes(clockid_t clock, std::int64_t minutes)
{
    return addScaled(nowOn(clock), static_cast<long double>(minutes) * 60.0L);
}

timespec kyvDeadlineAfter(const timespec& from, double seconds)
{
    return addScaled(from, seconds);
}

timespec kyvDeadlineAfterMinutes(const timespec& from, std::int64_t minutes)
{
    return addScaled(from, static_cast<long double>(minutes) * 60.0L);
}
