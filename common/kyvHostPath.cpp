#include "common/kyvHostPath.h"

#include <cstdlib>

std::string kyvHostRoot()
{
    // Read on every call: the variable is fixed for the life of a process,
    // and no static state means this works before any initialiser has run.
    const char* root = std::getenv("KYV_ROOT");
    return (root != nullptr) ? std::string(root) : std::string();
}

std::string kyvHostPath(const std::string& hostPath)
{
    return kyvHostRoot() + hostPath;
}
