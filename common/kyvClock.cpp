#include "common/kyvClock.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <type_traits>

namespace
{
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

timespec addClamped(const timespec& now, long double addNanos)
{
    using TimeT = decltype(timespec{}.tv_sec);
    const long double maxSeconds = static_cast<long double>(std::numeric_limits<TimeT>::max());
    long double total = static_cast<long double>(now.tv_sec) +
                        (static_cast<long double>(now.tv_nsec) + addNanos) / kNanosPerSecond;
    timespec result{};
    if (total >= maxSeconds)
    {
        result.tv_sec = std::numeric_limits<TimeT>::max();
        result.tv_nsec = kNanosPerSecond - 1;
        return result;
    }
    long double whole = std::floor(total);
    result.tv_sec = static_cast<TimeT>(whole);
    long nanos = static_cast<long>((total - whole) * kNanosPerSecond);
    result.tv_nsec = std::min<long>(std::max<long>(nanos, 0), kNanosPerSecond - 1);
    return result;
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
    const long double cap = static_cast<long double>(std::numeric_limits<std::int64_t>::max() / 2);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::min(nanos, cap)));
}

void kyvSleepFor(double seconds)
{
    std::this_thread::sleep_for(kyvScaledDuration(seconds));
}

timespec kyvDeadline(clockid_t clock, double seconds)
{
    timespec now{};
    clock_gettime(clock, &now);
    long double nanos = seconds > 0.0
                            ? static_cast<long double>(seconds) * kyvTimeScale() * kNanosPerSecond
                            : 0.0L;
    return addClamped(now, nanos);
}

timespec kyvDeadlineSeconds(clockid_t clock, std::int64_t seconds)
{
    return kyvDeadline(clock, static_cast<double>(seconds));
}

timespec kyvDeadlineMinutes(clockid_t clock, std::int64_t minutes)
{
    return kyvDeadline(clock, static_cast<double>(minutes) * 60.0);
}
