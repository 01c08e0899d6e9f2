#pragma once

#include <json/json.h>
#include <string>

// The compact one-line form in which every document goes to the RMC: no
// blanks, members in ascending byte order of their names, no final line feed.
std::string kyvCompactJsonText(const Json::Value& value);
