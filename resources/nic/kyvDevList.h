#pragma once

#include "common/kyvAbi.h"

#include <cstddef>
#include <cstring>
#include <string>

// One row of a PCI adapter model table (the Ethernet and the Fibre Channel
// adapter models): three zero-terminated texts.
struct DEV_LIST
{
    char modelName[255];     // marketed model name
    char partNumberZELM[50]; // part number on platform families 3A7EPID08080101 and 3A7EPID08080102
    char partNumberQZ[50];   // part number on platform family 3A7EPID07070001
};
KYV_ASSERT_SIZE(DEV_LIST, 355);
KYV_ASSERT_OFFSET(DEV_LIST, partNumberZELM, 255);
KYV_ASSERT_OFFSET(DEV_LIST, partNumberQZ, 305);

// A field's text up to its first NUL, never beyond the field: the rows are
// product data that a replaced table could fill to the last byte.
template <std::size_t N> std::string kyvDevListText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}
