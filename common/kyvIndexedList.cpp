/*
 * Bounds test behind the list templates: an index equal to the size is already outside, so an
 * empty list refuses every index.
 */
#include "common/kyvIndexedList.h"

#include "common/kyvLog.h"

bool kyvIndexInList(std::size_t index, std::size_t size, const char* tag, const char* operation)
{
    if (index < size)
    {
        return true;
    }
    KYV_LOG_DEBUG(tag, "%s: index %zu is beyond the list of %zu entries", operation, index, size);
    return false;
}
