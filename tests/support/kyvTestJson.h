#pragma once

#include <gtest/gtest.h>
#include <json/json.h>
#include <sstream>
#include <string>

namespace kyvtest
{

// A JSON text as a value; a text that does not parse fails the test.
inline Json::Value parsedJson(const std::string& text)
{
    Json::Value value;
    std::istringstream stream(text);
    Json::CharReaderBuilder reader;
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(reader, stream, &value, &errors)) << errors << " in " << text;
    return value;
}

} // namespace kyvtest
