#include "common/kyvPciAddress.h"

#include <cctype>

bool kyvIsPciAddress(const std::string& text)
{
    // 'x' a hexadecimal digit; any other character stands for itself.
    static const char kForm[] = "xxxx:xx:xx.x";
    if (text.size() != sizeof(kForm) - 1)
    {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        bool fits = kForm[i] == 'x' ? std::isxdigit(static_cast<unsigned char>(text[i])) != 0 : text[i] == kForm[i];
        if (!fits)
        {
            return false;
        }
    }
    return true;
}
