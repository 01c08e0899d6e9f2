#pragma once

#include <string>

// How the inventory is collected: the kind of collection, how often it is
// pushed (minutes) and when it was last taken.
class kyvCollectionInfo
{
public:
    void setCollectionType(std::string value);
    std::string getCollectionType() const;
    void setCollectionFrequencyMin(int value);
    int getCollectionFrequencyMin() const;
    void setLastCollection(std::string value);
    std::string getLastCollection() const;

private:
    std::string CollectionType;
    int CollectionFrequencyMin = 0;
    std::string LastCollection;
};
