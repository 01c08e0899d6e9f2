#pragma once

#include <string>

// Every fixed path of the host (configuration, payload and data directories,
// pipes, devices, sysfs) is written as the host has it and passed through
// here. When KYV_ROOT is set and not empty its value is put in front, so a
// test or the demo can point the whole program at a prepared tree. Safe to
// call during static initialisation.
std::string kyvHostPath(const std::string& hostPath);

// The prefix itself: KYV_ROOT, or empty on the real host.
std::string kyvHostRoot();
