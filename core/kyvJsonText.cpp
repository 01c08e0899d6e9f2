#include "core/kyvJsonText.h"

std::string kyvCompactJsonText(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    // A parsed document keeps its comments; on one line a "//" comment
    // would swallow the rest of the text.
    builder["commentStyle"] = "None";
    std::string text = Json::writeString(builder, value);
    if (!text.empty() && text.back() == '\n')
    {
        text.pop_back();
    }
    return text;
}
