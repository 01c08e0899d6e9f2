#include "common/kyvConfig.h"

#include <cstdio>

int main()
{
    kyvConfig::getInstance();
    std::printf("kyvCli\n");
    return 0;
}
