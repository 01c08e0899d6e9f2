#pragma once

#include <cstddef>
#include <cstring>
#include <string>

// Rules shared by the model tables (Ethernet, Fibre Channel, storage
// controllers and drives, NVMe): rows of fixed-size text fields with one
// part-number column per platform family.

// A fixed-size text field up to its first NUL, never beyond the field: the
// model table rows are product data that a replaced table could fill to the
// last byte, and a vendor library's records need no terminating zero.
template <std::size_t N> std::string kyvFieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// The part-number column a platform family reads: QZ on "3A7EPID07070001",
// ZELM on "3A7EPID08080102" and "3A7EPID08080101", none on any other family
// (compared as exact text, an empty one included).
enum class kyvPartNumberColumn
{
    None,
    ZELM,
    QZ,
};
kyvPartNumberColumn kyvPartNumberColumnFor(const std::string& platformFamily);

// The row's part number for a platform family, from the row's columns
// `partNumberZELM` and `partNumberQZ` whatever their sizes; false, with
// `partNumber` unchanged, on a family that has no column.
template <class Row>
bool kyvDevListPartNumber(const Row& row, const std::string& platformFamily, std::string& partNumber)
{
    switch (kyvPartNumberColumnFor(platformFamily))
    {
    case kyvPartNumberColumn::QZ:
        partNumber = kyvFieldText(row.partNumberQZ);
        return true;
    case kyvPartNumberColumn::ZELM:
        partNumber = kyvFieldText(row.partNumberZELM);
        return true;
    case kyvPartNumberColumn::None:
        break;
    }
    return false;
}
