/*
 * Picks the part-number column by exact, case-sensitive comparison, so text that merely begins
 * with a listed family gets None.
 */
#include "common/kyvModelTable.h"

kyvPartNumberColumn kyvPartNumberColumnFor(const std::string& platformFamily)
{
    if (platformFamily == "3A7EPID07070001")
    {
        return kyvPartNumberColumn::QZ;
    }
    if (platformFamily == "3A7EPID08080102" || platformFamily == "3A7EPID08080101")
    {
        return kyvPartNumberColumn::ZELM;
    }
    return kyvPartNumberColumn::None;
}
