#pragma once

#include <cstddef>
#include <string>

// Host facts and names taken from tool output go into every event and the
// inventory; a tool that prints megabytes must not make them that big.
constexpr std::size_t KYV_HOST_TEXT_MAX = 255;

// Cuts `text` to KYV_HOST_TEXT_MAX characters. The first cut of a field in
// this process logs one warning naming the field (`field`, e.g. "OS
// version"); later ones are silent, since the same tool output comes back
// every cycle. True when the text was cut.
bool kyvBoundHostText(std::string& text, const char* field);
