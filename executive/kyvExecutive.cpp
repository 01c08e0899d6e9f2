#include "common/kyvLog.h"

int main()
{
    CPlusPlusLogging::Logger::loggerInit();
    KYV_LOG_ALWAYS("KYV_EXEC", "kyvExecutive started");
    return 0;
}
