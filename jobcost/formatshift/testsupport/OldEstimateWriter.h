// Writes old single-archive estimates through the archive layer's store side, for tests and fuzz
// seeds: every part can be chosen, including wrong class names, schemas and type codes.
#pragma once

#include "platform/archive/archive.h"
#include "platform/file/file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oldestimate {

// A cost record as stored: values written as they are, unrounded.
struct StoredCosts {
    double Qty = 0;
    std::string CraftCode;
    double LaborRate = 0;
    std::string Unit;
    double UnitHours = 0, UnitMaterial = 0, UnitLabor = 0, UnitEquipment = 0, UnitTotalOnly = 0;
    double TotalMaterial = 0, TotalLabor = 0, TotalTotalOnly = 0, TotalEquipment = 0, TotalHours = 0;

    // Fourteen values go out with no names or count between them, so a reader must take them in
    // exactly this sequence. TotalTotalOnly comes before TotalEquipment, unlike the order of the
    // unit costs.
    void Store(CArchive& ar) const
    {
        ar << Qty;
        ar.WriteString(CraftCode);
        ar << LaborRate;
        ar.WriteString(Unit);
        ar << UnitHours << UnitMaterial << UnitLabor << UnitEquipment << UnitTotalOnly << TotalMaterial << TotalLabor
           << TotalTotalOnly << TotalEquipment << TotalHours;
    }
};

// A runtime class of any name and schema, made once per pair and kept for the process.
inline const CRuntimeClass* FixtureClass(const std::string& name, UINT schema)
{
    // The class record points into this entry's own name string. Entries are held by unique_ptr so
    // that neither the string nor the record ever moves.
    struct Entry {
        std::string name;
        CRuntimeClass cls{};
    };
    static std::mutex lock;
    static std::map<std::pair<std::string, UINT>, std::unique_ptr<Entry>> classes;
    std::lock_guard guard(lock);
    // The lookup inserts an empty pointer for a new pair, which the test below then fills. The
    // same name and schema give the same address every time.
    auto& entry = classes[{name, schema}];
    if (!entry) {
        entry = std::make_unique<Entry>();
        entry->name = name;
        entry->cls = CRuntimeClass{entry->name.c_str(), 0, schema, nullptr, CObject::GetThisClass()};
    }
    return &entry->cls;
}

// One archived paragraph.
struct Paragraph {
    std::string className = "CParagraphPT_TEXT";
    UINT schema = 2;
    // The stored type is independent of className, so a fixture can let the two disagree; with 0
    // the loaded paragraph keeps its class's type.
    uint16_t type = 0;
    std::string text;
    uint16_t attributes = 0;
    // Decides alone whether costs is written: filled costs with 0 here never reach the archive,
    // and a nonzero flag writes even an all-zero record.
    uint16_t hasCosts = 0;
    StoredCosts costs;
};

// A paragraph object: its class tag names the chosen class, its data follows.
class FixtureParagraph : public CObject {
public:
    explicit FixtureParagraph(Paragraph p) : m_p(std::move(p)) {}
    const CRuntimeClass* GetRuntimeClass() const override { return FixtureClass(m_p.className, m_p.schema); }
    // Handles the storing direction only, so ar must be an archive opened for store.
    void Serialize(CArchive& ar) override
    {
        ar.WriteString(m_p.text);
        ar << m_p.attributes << m_p.type << m_p.hasCosts;
        if (m_p.hasCosts) m_p.costs.Store(ar);
    }

private:
    Paragraph m_p;
};

inline Paragraph Text(uint16_t type, std::string text, std::string className)
{
    Paragraph p;
    p.type = type;
    p.text = std::move(text);
    p.className = std::move(className);
    return p;
}

// Sets the flag even for empty costs, so passing {} archives a record of zeros, which differs from
// having no record.
inline Paragraph Costed(uint16_t type, std::string className, StoredCosts costs, std::string text = {})
{
    Paragraph p;
    p.type = type;
    p.className = std::move(className);
    p.hasCosts = 1;
    p.costs = std::move(costs);
    p.text = std::move(text);
    return p;
}

// An estimate line with unit costs and their totals for a quantity.
inline StoredCosts LineCosts(double qty, double um, double ul, double ue, double uto = -1)
{
    StoredCosts c;
    c.Qty = qty;
    c.CraftCode = "CA";
    c.Unit = "EA";
    c.LaborRate = 40;
    c.UnitHours = 0.25;
    c.UnitMaterial = um;
    c.UnitLabor = ul;
    c.UnitEquipment = ue;
    // A negative uto asks for the sum of the three unit costs, so 2.5, 4 and 1 give 7.5 and a
    // total of 75 for ten. Zero or more is taken as given: 125 with no other costs makes a line
    // with a total-only price.
    c.UnitTotalOnly = uto >= 0 ? uto : um + ul + ue;
    c.TotalMaterial = qty * um;
    c.TotalLabor = qty * ul;
    c.TotalEquipment = qty * ue;
    c.TotalTotalOnly = qty * c.UnitTotalOnly;
    c.TotalHours = qty * c.UnitHours;
    return c;
}

// The defaults form an estimate that loads, so a test sets only the parts it is about.
struct Estimate {
    std::string headerText = std::string("PVKEST", 6);
    std::string costBookLink = "C:\\Books\\Sample.cbk";
    double eqpFactor = 1, labFactor = 1, hrsFactor = 1, matFactor = 1, totFactor = 1;
    double profit = 0, overhead = 0;
    double eqpTax = 0, labTax = 0, subTax = 0, matTax = 0, contractTax = 0;
    StoredCosts total;
    std::vector<Paragraph> paragraphs;
    std::vector<Paragraph> secondList;
    // Entries of the first map: key and paragraph.
    std::vector<std::pair<uint16_t, Paragraph>> map;
    // Extra list entries: null objects written after the paragraphs, and a repeat of the first
    // paragraph (a reference to an object already read).
    int nullEntries = 0;
    // With no paragraphs there is nothing to refer to, and a null entry is written in its place.
    bool repeatFirst = false;

    // Leaves the fixture unchanged, so it can be built again. The order of the writes is the file
    // layout: header, settings, total, paragraph list, second list, then two maps, the last of
    // them empty.
    std::vector<uint8_t> Build() const
    {
        CMemFile file;
        {
            CArchive ar(&file, CArchive::store);
            char header[32];
            // For "PVKEST" the field becomes six letters, zero bytes at positions 6 and 7, and
            // dots to the end. The dots make a reader that runs past the zero visible. Text of 32
            // or more characters is cut to the field and gets no zero.
            std::memset(header, '.', sizeof header);
            std::memcpy(header, headerText.data(), std::min(headerText.size(), sizeof header));
            if (headerText.size() < sizeof header) header[headerText.size()] = 0;
            if (headerText.size() + 1 < sizeof header) header[headerText.size() + 1] = 0;
            ar.Write(header, sizeof header);
            ar.WriteString(costBookLink);
            ar << uint16_t(1);
            ar.WriteString("");
            ar.WriteString("reserved");
            for (int i = 0; i < 6; ++i) ar << uint16_t(i);
            ar << eqpFactor << labFactor << hrsFactor << matFactor << totFactor << profit << overhead << eqpTax
               << labTax << subTax << matTax << contractTax;
            total.Store(ar);

            // Keeps each written object alive until the archive is closed. CArchive recognizes
            // repeats by address, so a new paragraph placed where a freed one had been would be
            // stored as a reference to the old one.
            std::vector<std::unique_ptr<FixtureParagraph>> objects;
            auto writeList = [&](const std::vector<Paragraph>& list, bool extras) {
                // Nulls and the repeat count as entries, because the reader takes exactly this
                // many objects from the list.
                const size_t count = list.size() + (extras ? nullEntries + (repeatFirst ? 1 : 0) : 0);
                ar << static_cast<uint16_t>(count);
                // This pointer stays valid while objects grows, since growing moves the owning
                // pointers and not the paragraphs.
                FixtureParagraph* first = nullptr;
                for (const Paragraph& p : list) {
                    objects.push_back(std::make_unique<FixtureParagraph>(p));
                    if (!first) first = objects.back().get();
                    ar.WriteObject(objects.back().get());
                }
                if (!extras) return;
                for (int i = 0; i < nullEntries; ++i) ar.WriteObject(nullptr);
                if (repeatFirst) ar.WriteObject(first);
            };
            writeList(paragraphs, true);
            ar << uint16_t(7) << uint16_t(9);
            writeList(secondList, false);
            ar.WriteCount(static_cast<uint32_t>(map.size()));
            for (const auto& [key, p] : map) {
                objects.push_back(std::make_unique<FixtureParagraph>(p));
                ar << key;
                ar.WriteObject(objects.back().get());
            }
            ar.WriteCount(0);
            // The archive is closed before the block ends, while the paragraphs still exist, and
            // its buffered bytes reach the file before Detach hands them over.
            ar.Close();
        }
        return file.Detach();
    }
};

} // namespace oldestimate
