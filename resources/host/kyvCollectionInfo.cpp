/*
 * Plain accessors over three independent fields. The text setters take their argument by value and
 * move it into place, the getters hand back copies, and no value is checked on the way in.
 */
#include "resources/host/kyvCollectionInfo.h"

#include <utility>

void kyvCollectionInfo::setCollectionType(std::string value)
{
    CollectionType = std::move(value);
}

std::string kyvCollectionInfo::getCollectionType() const
{
    return CollectionType;
}

void kyvCollectionInfo::setCollectionFrequencyMin(int value)
{
    CollectionFrequencyMin = value;
}

int kyvCollectionInfo::getCollectionFrequencyMin() const
{
    return CollectionFrequencyMin;
}

void kyvCollectionInfo::setLastCollection(std::string value)
{
    LastCollection = std::move(value);
}

std::string kyvCollectionInfo::getLastCollection() const
{
    return LastCollection;
}
