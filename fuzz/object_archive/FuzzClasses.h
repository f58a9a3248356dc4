// Archived classes of the object-archive target: strings, counts, numbers, owned child
// objects and references to objects read earlier, as the suite's documents hold them.
#pragma once

#include "platform/archive/archive.h"

#include <memory>
#include <string>
#include <vector>

class CFuzzLeaf : public CObject {
    DECLARE_SERIAL(CFuzzLeaf)
public:
    void Serialize(CArchive& ar) override;
    std::string text;
    double value = 0;
    int16_t code = 0;
};

class CFuzzRecord : public CObject {
    DECLARE_SERIAL(CFuzzRecord)
public:
    void Serialize(CArchive& ar) override;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<CObject>> owned; // children read as new objects
    std::vector<CObject*> children;              // in stored order, owned here or elsewhere
    uint64_t stamp = 0;
    float scale = 0;
};

// Loads objects, each after a marker byte, until the end of data or the first failure, then
// stores them again in the same form.
std::vector<uint8_t> LoadAndStore(const uint8_t* data, size_t size, bool* complete);
