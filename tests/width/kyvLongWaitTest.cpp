#include "common/kyvAbi.h"
#include "common/kyvClock.h"

#include <cerrno>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <pthread.h>

namespace
{
using TimeT = decltype(timespec{}.tv_sec);
constexpr std::int64_t kMaxTime = std::numeric_limits<TimeT>::max();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
// A deadline beyond what time_t holds: the last moment it can hold.
constexpr std::int64_t kClamped = -1;

// Push and door-bell intervals are signed 32-bit minutes from the
// configuration; the waits run 60 times longer and are measured from the
// real-time clock.
struct WaitCase
{
    const char* what;
    std::int64_t fromSeconds;
    std::int64_t minutes;
    // The deadline's seconds in each width, or kClamped.
    std::int64_t seconds32;
    std::int64_t seconds64;
};

constexpr std::int64_t kNow = 1700000000; // November 2023
constexpr std::int64_t kLastWholeMinute32 = (kInt32Max - kNow) / 60;

const WaitCase kWaitCases[] = {
    {"default door-bell interval", kNow, 10, kNow + 600, kNow + 600},
    {"default push interval", kNow, 1440, kNow + 86400, kNow + 86400},
    {"largest interval whose end a 32-bit time_t holds", kNow, kLastWholeMinute32, kNow + kLastWholeMinute32 * 60,
     kNow + kLastWholeMinute32 * 60},
    {"one minute more", kNow, kLastWholeMinute32 + 1, kClamped, kNow + (kLastWholeMinute32 + 1) * 60},
    {"largest configurable interval", kNow, kInt32Max, kClamped, kNow + kInt32Max * 60},
    {"largest configurable interval, one second before the end of 32-bit time", kInt32Max - 1, kInt32Max, kClamped,
     kInt32Max - 1 + kInt32Max * 60},
    {"interval whose minutes * 60 overflows 64 bits", kNow, kInt64Max / 30, kClamped, kClamped},
    {"no interval", kNow, 0, kNow, kNow},
    {"negative interval", kNow, -kInt32Max - 1, kNow, kNow},
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.what;
}

class LongWait : public testing::TestWithParam<WaitCase>
{
};

TEST_P(LongWait, DeadlineIsRightOrTheLastMomentTimeHolds)
{
    const WaitCase& c = GetParam();
    timespec from{};
    from.tv_sec = static_cast<TimeT>(c.fromSeconds);
    from.tv_nsec = 123456789;
    timespec deadline = kyvDeadlineAfterMinutes(from, c.minutes);
    std::int64_t expected = kyvAbi::kIs32Bit ? c.seconds32 : c.seconds64;
    if (expected == kClamped)
    {
        EXPECT_EQ(deadline.tv_sec, kMaxTime);
        EXPECT_EQ(deadline.tv_nsec, 999999999);
    }
    else
    {
        EXPECT_EQ(deadline.tv_sec, expected);
        EXPECT_EQ(deadline.tv_nsec, 123456789) << "the nanoseconds of the clock are kept";
    }
}

INSTANTIATE_TEST_SUITE_P(Intervals, LongWait, testing::ValuesIn(kWaitCases));

TEST(LongWait, FractionsCarryIntoTheSeconds)
{
    timespec from{};
    from.tv_sec = kNow;
    from.tv_nsec = 999999999;
    timespec deadline = kyvDeadlineAfter(from, 0.5);
    EXPECT_EQ(deadline.tv_sec, kNow + 1);
    EXPECT_EQ(deadline.tv_nsec, 499999999);
}

// The deadline from the real clock lies the interval past the moment of the
// call, or at the clamp.
TEST(LongWait, DeadlineFromTheClockFollowsItsReading)
{
    const std::int64_t cases[] = {10, 1440, kInt32Max};
    for (std::int64_t minutes : cases)
    {
        timespec before{};
        timespec after{};
        ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &before), 0);
        timespec deadline = kyvDeadlineMinutes(CLOCK_REALTIME, minutes);
        ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &after), 0);
        if (static_cast<std::int64_t>(after.tv_sec) + 1 > kMaxTime - minutes * 60)
        {
            EXPECT_EQ(deadline.tv_sec, kMaxTime) << minutes << " minutes";
            continue;
        }
        EXPECT_GE(deadline.tv_sec, before.tv_sec + minutes * 60) << minutes << " minutes";
        EXPECT_LE(deadline.tv_sec, after.tv_sec + minutes * 60) << minutes << " minutes";
    }
}

// A timed wait on the longest deadlines really waits: it ends by the signal,
// neither at once (a wrapped deadline lies in the past) nor with EINVAL.
struct Waiter
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    pthread_cond_t started = PTHREAD_COND_INITIALIZER;
    timespec deadline{};
    bool waiting = false;
    bool signalled = false;
    int result = -1;

    static void* run(void* self)
    {
        auto* w = static_cast<Waiter*>(self);
        pthread_mutex_lock(&w->mutex);
        w->waiting = true;
        pthread_cond_signal(&w->started);
        int rc = 0;
        while (!w->signalled && rc == 0)
        {
            rc = pthread_cond_timedwait(&w->cond, &w->mutex, &w->deadline);
        }
        w->result = rc;
        pthread_mutex_unlock(&w->mutex);
        return nullptr;
    }
};

class LongTimedWait : public testing::TestWithParam<std::int64_t>
{
};

TEST_P(LongTimedWait, EndsOnlyBySignal)
{
    Waiter w;
    w.deadline = kyvDeadlineMinutes(CLOCK_REALTIME, GetParam());
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, &Waiter::run, &w), 0);
    pthread_mutex_lock(&w.mutex);
    while (!w.waiting)
    {
        pthread_cond_wait(&w.started, &w.mutex);
    }
    // The waiter let go of the mutex: it is in its timed wait, or already
    // out of it with the wait's error.
    w.signalled = true;
    pthread_cond_signal(&w.cond);
    pthread_mutex_unlock(&w.mutex);
    pthread_join(thread, nullptr);
    EXPECT_EQ(w.result, 0) << (w.result == ETIMEDOUT ? "timed out at once" : "wait refused the deadline");
}

INSTANTIATE_TEST_SUITE_P(Intervals, LongTimedWait, testing::Values(1440, kInt32Max, kInt64Max / 30));
} // namespace
