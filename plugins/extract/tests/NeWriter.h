// A small writer of 16-bit NE files for tests and fuzz seeds: MZ and NE headers, a segment
// table, a resource table with integer and named types and ids, names, a resident name table,
// an entry table of bundles and the resources' bytes at the alignment of the shift count.
//
// Layout: MZ header at 0, NE header at newExeOffset, then segment table, resource table (shift,
// type records, the 0 that ends them, names), resident name table, entry table and the resource
// bytes. Header fields the layout does not decide are taken from oldHeader and newHeader as set.
#pragma once

#include "platform/base/base.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace netest {

constexpr uint16_t kIntegerId = 0x8000;

struct Resource {
    Resource() = default;
    Resource(uint16_t id, std::string name, std::vector<uint8_t> bytes)
        : id(id), name(std::move(name)), bytes(std::move(bytes))
    {
    }

    uint16_t id = kIntegerId | 1; // with bit 15 clear, name is written and id is ignored
    std::string name;
    std::vector<uint8_t> bytes;
    uint16_t flags = 0x0030;
    // Raw record values in place of the written ones, for files that lie.
    std::optional<uint16_t> offsetUnits, lengthUnits;
};

struct ResourceType {
    uint16_t id = kIntegerId | 10; // with bit 15 clear, name is written and id is ignored
    std::string name;
    std::vector<Resource> resources;
};

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A string-table block: up to 16 strings, each a length byte and its characters.
inline std::vector<uint8_t> StringBlock(const std::vector<std::string>& strings)
{
    std::vector<uint8_t> block;
    for (const std::string& s : strings) {
        block.push_back(static_cast<uint8_t>(s.size()));
        block.insert(block.end(), s.begin(), s.end());
    }
    return block;
}

// Entry-table bundles.
inline void UnusedBundle(std::vector<uint8_t>& table, uint8_t count) { table.insert(table.end(), {count, 0}); }

struct FixedEntry {
    uint8_t flags;
    uint16_t offset;
};
inline void FixedBundle(std::vector<uint8_t>& table, uint8_t segment, const std::vector<FixedEntry>& entries)
{
    table.push_back(static_cast<uint8_t>(entries.size()));
    table.push_back(segment);
    for (const FixedEntry& e : entries) {
        table.push_back(e.flags);
        platform::AppendLE16(table, e.offset);
    }
}

struct MovableEntry {
    uint8_t flags;
    uint16_t int3F;
    uint8_t segment;
    uint16_t offset;
};
inline void MovableBundle(std::vector<uint8_t>& table, const std::vector<MovableEntry>& entries)
{
    table.push_back(static_cast<uint8_t>(entries.size()));
    table.push_back(0xFF);
    for (const MovableEntry& e : entries) {
        table.push_back(e.flags);
        platform::AppendLE16(table, e.int3F);
        table.push_back(e.segment);
        platform::AppendLE16(table, e.offset);
    }
}

struct NeWriter {
    std::array<uint8_t, 64> oldHeader{};
    std::array<uint8_t, 64> newHeader{};
    uint16_t firstRelocationItem = 0x40;
    uint32_t newExeOffset = 0x80;
    std::vector<std::array<uint16_t, 4>> segments; // wSector, wLength, wFlags, wMinAlloc
    bool withResourceTable = true;
    uint16_t shiftCount = 4;
    std::vector<ResourceType> types;
    std::string moduleName = "PICTURES";
    // Bundles, ended by the writer with a 0 count unless endEntryTable is false.
    std::vector<uint8_t> entryTable;
    bool endEntryTable = true;

    std::vector<uint8_t> Build() const
    {
        using platform::AppendLE16;
        using platform::AppendLE32;
        using platform::WriteLE16;
        using platform::WriteLE32;

        std::vector<uint8_t> file(newExeOffset + 64, 0);
        std::copy(oldHeader.begin(), oldHeader.end(), file.begin());
        WriteLE16(file.data(), 0x5A4D);
        WriteLE16(file.data() + 24, firstRelocationItem);
        WriteLE32(file.data() + 60, newExeOffset);
        uint8_t* ne = file.data() + newExeOffset;
        std::copy(newHeader.begin(), newHeader.end(), ne);
        WriteLE16(ne, 0x454E);

        const size_t base = newExeOffset;
        auto relative = [&] { return static_cast<uint16_t>(file.size() - base); };

        WriteLE16(file.data() + base + 28, static_cast<uint16_t>(segments.size()));
        WriteLE16(file.data() + base + 34, relative());
        for (const auto& s : segments)
            for (uint16_t w : s) AppendLE16(file, w);

        // Resource table; record offsets and names are patched once their places are known.
        const size_t table = file.size();
        WriteLE16(file.data() + base + 36, relative());
        std::vector<size_t> typeRecord, resourceRecord;
        if (withResourceTable) {
            AppendLE16(file, shiftCount);
            for (const ResourceType& type : types) {
                typeRecord.push_back(file.size());
                AppendLE16(file, type.id);
                AppendLE16(file, static_cast<uint16_t>(type.resources.size()));
                AppendLE32(file, 0);
                for (size_t i = 0; i < type.resources.size(); ++i) {
                    resourceRecord.push_back(file.size());
                    file.resize(file.size() + 12, 0); // offset, length, flags, id, 4 reserved
                }
            }
            AppendLE16(file, 0);
            size_t next = 0;
            for (size_t t = 0; t < types.size(); ++t) {
                if (!(types[t].id & kIntegerId)) {
                    WriteLE16(file.data() + typeRecord[t], static_cast<uint16_t>(file.size() - table));
                    AppendName(file, types[t].name);
                }
                for (const Resource& r : types[t].resources) {
                    size_t record = resourceRecord[next++];
                    if (r.id & kIntegerId) {
                        WriteLE16(file.data() + record + 6, r.id);
                    } else {
                        WriteLE16(file.data() + record + 6, static_cast<uint16_t>(file.size() - table));
                        AppendName(file, r.name);
                    }
                }
            }
        }

        // Resident name table: the module name with ordinal 0, then the end.
        WriteLE16(file.data() + base + 38, relative());
        AppendName(file, moduleName);
        AppendLE16(file, 0);
        file.push_back(0);

        WriteLE16(file.data() + base + 4, relative());
        file.insert(file.end(), entryTable.begin(), entryTable.end());
        if (endEntryTable) file.push_back(0);
        WriteLE16(file.data() + base + 6, static_cast<uint16_t>(file.size() - base - ReadLE16At(file, base + 4)));
        if (!withResourceTable) WriteLE16(file.data() + base + 36, ReadLE16At(file, base + 38));

        // The resources' bytes, each at a multiple of 1 << shift.
        const size_t unit = size_t{1} << (shiftCount > 15 ? 0 : shiftCount);
        size_t next = 0;
        for (const ResourceType& type : types) {
            for (const Resource& r : type.resources) {
                size_t record = resourceRecord.empty() ? 0 : resourceRecord[next++];
                file.resize((file.size() + unit - 1) / unit * unit, 0);
                const size_t units = (r.bytes.size() + unit - 1) / unit;
                if (withResourceTable) {
                    WriteLE16(file.data() + record, r.offsetUnits.value_or(static_cast<uint16_t>(file.size() / unit)));
                    WriteLE16(file.data() + record + 2, r.lengthUnits.value_or(static_cast<uint16_t>(units)));
                    WriteLE16(file.data() + record + 4, r.flags);
                }
                file.insert(file.end(), r.bytes.begin(), r.bytes.end());
                file.resize(file.size() + (units * unit - r.bytes.size()), 0);
            }
        }
        return file;
    }

private:
    static void AppendName(std::vector<uint8_t>& file, const std::string& name)
    {
        file.push_back(static_cast<uint8_t>(name.size()));
        file.insert(file.end(), name.begin(), name.end());
    }
    static uint16_t ReadLE16At(const std::vector<uint8_t>& file, size_t at)
    {
        return platform::ReadLE16(file.data() + at);
    }
};

} // namespace netest
