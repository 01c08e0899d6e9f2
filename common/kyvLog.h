#pragma once

#include "common/Logger.h"

#include <cstdio>

// Log statements of the whole system. The level is tested before anything is
// formatted; a message is formatted into a 4096-byte buffer, so a longer text
// is cut to 4095 characters. `tag` is the fixed module tag of the source file.
#define KYV_LOG_AT_(method, enabled, tag, ...)                                          \
    do                                                                                 \
    {                                                                                  \
        CPlusPlusLogging::Logger* kyvLogger_ = CPlusPlusLogging::Logger::getInstance(); \
        if (enabled)                                                                   \
        {                                                                              \
            char kyvLogBuffer_[4096];                                                  \
            std::snprintf(kyvLogBuffer_, sizeof(kyvLogBuffer_), __VA_ARGS__);          \
            kyvLogger_->method(kyvLogBuffer_, (tag), __LINE__);                        \
        }                                                                              \
    } while (0)

#define KYV_LOG_DEBUG(tag, ...)                                                                   \
    KYV_LOG_AT_(debug, (kyvLogger_->getDebugLoglevel() == 1 || kyvLogger_->getLoglevel() <= 1), \
                tag, __VA_ARGS__)
#define KYV_LOG_INFO(tag, ...) KYV_LOG_AT_(info, (kyvLogger_->getLoglevel() < 3), tag, __VA_ARGS__)
#define KYV_LOG_WARNING(tag, ...) \
    KYV_LOG_AT_(warning, (kyvLogger_->getLoglevel() < 4), tag, __VA_ARGS__)
#define KYV_LOG_ERROR(tag, ...) KYV_LOG_AT_(error, (kyvLogger_->getLoglevel() < 5), tag, __VA_ARGS__)
#define KYV_LOG_ALWAYS(tag, ...) KYV_LOG_AT_(always, true, tag, __VA_ARGS__)
