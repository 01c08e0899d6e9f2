#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The chipset RAID platform report as the firmware lookup filters it: only
// the lines holding "Version : " or "Controller : ". Pure functions of the
// text, so any output of the tool can be read without running it.

// One platform of the report: the text after "Controller : " (the
// controller's device path, which holds its PCI address) and the text after
// "Version : " on the version line before it, cut to KYV_HOST_TEXT_MAX
// characters.
struct kyvIMSMPlatform
{
    std::string controller;
    std::string version;
};

// The report keeps at most this many platforms; later ones are not read.
constexpr std::size_t kIMSMPlatformsMax = 10;

// Each version line paired with the first controller line after it, in
// report order; a controller line that no unpaired version line comes
// before is passed over. Empty lines are skipped.
std::vector<kyvIMSMPlatform> kyvIMSMPlatformsFromReport(const std::string& report);

// The first platform whose controller text holds `pciLocation`, or null.
const kyvIMSMPlatform* kyvIMSMPlatformOf(const std::vector<kyvIMSMPlatform>& platforms, const std::string& pciLocation);
