#pragma once

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Shared pieces of the sysfs, PCI and walker tests.
namespace sysfstest
{
struct FreeDeleter
{
    void operator()(void* block) const { std::free(block); }
};

// A block the code under test returned, released with free().
template <typename T> using Owned = std::unique_ptr<T, FreeDeleter>;

// A text result: null where null is expected, else equal to it.
#define SYSFS_EXPECT_TEXT(actual, expected)                                                                            \
    do                                                                                                                 \
    {                                                                                                                  \
        const char* actualText = (actual);                                                                             \
        const char* expectedText = (expected);                                                                         \
        if (expectedText == nullptr)                                                                                   \
        {                                                                                                              \
            EXPECT_EQ(actualText, nullptr);                                                                            \
        }                                                                                                              \
        else                                                                                                           \
        {                                                                                                              \
            ASSERT_NE(actualText, nullptr);                                                                            \
            EXPECT_STREQ(actualText, expectedText);                                                                    \
        }                                                                                                              \
    } while (0)
} // namespace sysfstest

// Shows a case of a table by its name. The tables live in each file's
// unnamed namespace, where argument lookup finds this.
namespace
{
template <typename Case> auto operator<<(std::ostream& os, const Case& c) -> decltype(os << c.name)
{
    return os << c.name;
}
} // namespace
