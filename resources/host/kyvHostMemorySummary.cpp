/*
 * Holds two independent GiB figures, both 0.0 until set; nothing here checks that the free figure
 * stays within the total.
 */
#include "resources/host/kyvHostMemorySummary.h"

void kyvHostMemorySummary::setTotalSystemMemGiB(double value)
{
    totalSystemMemGiB = value;
}

double kyvHostMemorySummary::getTotalSystemMemGiB() const
{
    return totalSystemMemGiB;
}

void kyvHostMemorySummary::setTotalFreeSystemMemGiB(double value)
{
    totalFreeSystemMemGiB = value;
}

double kyvHostMemorySummary::getTotalFreeSystemMemoryGiB() const
{
    return totalFreeSystemMemGiB;
}
