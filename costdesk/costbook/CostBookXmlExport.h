// The readable copy of a compiled costbook: header values, one element per compiled record and
// the labor table, written through the streaming XmlWriter (pretty, skip-empty) while the
// compiler runs. Long text paragraphs wait in a queue to be joined into the next cost line's
// description; any still waiting when the record table ends are written as records of their
// own. SKU keys are not carried into the file.
#pragma once

#include "costdesk/paragraphs/HeaderSections.h"
#include "costdesk/paragraphs/Xml.h"

#include <deque>
#include <memory>
#include <string>

class CParagraph;
class CParagraphAttributes;

class CCostBookXmlExport {
public:
    CCostBookXmlExport();
    ~CCostBookXmlExport();
    CCostBookXmlExport(const CCostBookXmlExport&) = delete;
    CCostBookXmlExport& operator=(const CCostBookXmlExport&) = delete;

    // Starts the file anew and begins the root element; a file that cannot be made leaves the
    // conversion silent.
    void Open(const std::string& path);
    void WriteCostBookHeaderXml(const CCostbookHeader& header);
    void BeginRecordTable();
    // A record the compiler wrote, as its parsed paragraph (copied when it has to wait).
    void AddRecord(const CParagraph* paragraph);
    // Ends the element on top (the record table, then the labor table).
    void EndTable();
    void BeginLaborTable();
    // rate: the stored rate / 10000.
    void WriteLaborRecord(const std::string& craft, const std::string& description, double rate);
    // Ends the element on top (the root after a normal run), closes the file and clears the tree.
    void Close();

private:
    void WriteRecordXml(const CParagraph& paragraph, const std::string& description, int indent);
    void WriteAttributesXml(const CParagraphAttributes& attributes);
    void FlushQueue();

    XmlWriter m_writer{true, true};
    std::deque<std::unique_ptr<CParagraph>> m_queue;
    bool m_inRecordTable = false;
};
