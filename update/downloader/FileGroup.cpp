/*
 * Gathers file rows into groups and answers, for a whole group, how far its files have come. The
 * answers are worked out from the files' own flags at each call, so a group holds no state that
 * could go stale when a file is downloaded or applied. CMasterList keys its groups by upper-cased
 * name, while dependancies are stored as written and upper-cased at lookup. A group may therefore
 * name a dependancy before that group has been added.
 */
#include "update/downloader/FileGroup.h"

#include "update/downloader/ServiceContext.h"
#include "update/downloader/TextUtil.h"

// --- CFileGroup ---------------------------------------------------------------------------------

CFileGroup::CFileGroup(std::string name) : m_name(std::move(name))
{
    ServiceTrace().TRACE("CFileGroup: Empty group constructor complete.  Group name is '%s'", m_name.c_str());
}

CFileGroup::CFileGroup(std::string name, const CFile_& file) : m_name(std::move(name))
{
    AddFileToGroup(file);
    ServiceTrace().TRACE("CFileGroup: File adding group constructor complete.  Group name is '%s'", m_name.c_str());
}

// Declaring this copy constructor means the class gets no implicit move constructor, so moving a
// group also copies its files and shows up in the trace.
CFileGroup::CFileGroup(const CFileGroup& other)
    : m_files(other.m_files), m_dependancies(other.m_dependancies), m_name(other.m_name), m_attempts(other.m_attempts)
{
    ServiceTrace().TRACE("CFileGroup: STL constructor complete");
}

bool CFileGroup::AddFileToGroup(const CFile_& file)
{
    const size_t before = m_files.size();
    m_files.push_back(file);
    ServiceTrace().TRACE("CFileGroup: AddFileToGroup, before was %d, now is %d", static_cast<int>(before),
                         static_cast<int>(m_files.size()));
    return m_files.size() == before + 1;
}

bool CFileGroup::AddDependancy(const std::string& groupName)
{
    const size_t before = m_dependancies.size();
    // The set compares names byte for byte, so "Base" and "BASE" are two entries here, although
    // DependedOnItemsApplied later looks both up under the same key.
    m_dependancies.insert(groupName);
    ServiceTrace().TRACE("CFileGroup: AddDependancy '%s', before was %d, now is %d", groupName.c_str(),
                         static_cast<int>(before), static_cast<int>(m_dependancies.size()));
    return m_dependancies.size() == before + 1;
}

bool CFileGroup::AddDependancies(const std::string& list)
{
    bool result = true;
    std::string rest = list;
    std::string item = Trim(TakeToken(rest, ';'));
    rest = Trim(rest);
    // The loop ends when both the item and the rest are empty. "A;;B" gives A, an empty name and
    // B, because "B" is still waiting when the empty item comes up; "A;" gives just A, since
    // nothing follows the last separator.
    while (!item.empty() || !rest.empty()) {
        // The call stands before && so that a name already present does not keep the later names
        // from being added.
        result = AddDependancy(item) && result;
        item = Trim(TakeToken(rest, ';'));
        rest = Trim(rest);
    }
    ServiceTrace().TRACE("CFileGroup: AddDependancies '%s', return value is %d", list.c_str(), result);
    return result;
}

bool CFileGroup::AddFileWithDependancies(const CFile_& file, const std::string& list)
{
    return AddFileToGroup(file) && AddDependancies(list);
}

bool CFileGroup::IsGroupMandatory() const
{
    bool result = true;
    for (const auto& file : m_files) result = file.IsMandatory() && result;
    ServiceTrace().TRACE("CFileGroup: IsGroupMandatory complete %d", result);
    return result;
}

bool CFileGroup::IsGroupDownloaded() const
{
    bool result = true;
    for (const auto& file : m_files) {
        if (!file.IsDownloaded()) {
            result = false;
            break;
        }
    }
    ServiceTrace().TRACE("CFileGroup: IsGroupDownloaded complete %d", result);
    return result;
}

bool CFileGroup::IsGroupDecompressed() const
{
    bool result = true;
    for (const auto& file : m_files) {
        // Decided by the flag that a successful Decompress clears, so a file that never was
        // compressed counts as decompressed.
        if (file.NeedsDecompression()) {
            result = false;
            break;
        }
    }
    ServiceTrace().TRACE("CFileGroup: IsGroupDecompressed complete %d", result);
    return result;
}

bool CFileGroup::IsGroupApplied() const
{
    bool result = true;
    for (const auto& file : m_files) {
        if (!file.IsApplied()) {
            result = false;
            break;
        }
    }
    ServiceTrace().TRACE("CFileGroup: IsGroupApplied complete %d", result);
    return result;
}

// --- CMasterList ----------------------------------------------------------------------------------

CMasterList::CMasterList() { ServiceTrace().TRACE("CMasterList constructor"); }

CMasterList::Groups::iterator CMasterList::AddNewFileGroup(const std::string& name)
{
    ServiceTrace().TRACE("CMasterList AddNewFileGroup, group name is '%s'", name.c_str());
    // try_emplace leaves an existing group as it is: after "Base", asking for "BASE" returns the
    // first group with its files, still named "Base".
    return m_groups.try_emplace(ToUpper(name), name).first;
}

bool CMasterList::AddFile(const CFile_& file, const std::string& groupName, const std::string& dependancies)
{
    auto& trace = ServiceTrace();
    trace.TRACE("CMasterList AddFile, group name is '%s', dependancy data is '%s'", groupName.c_str(),
                dependancies.c_str());
    Groups::iterator group;
    if (!groupName.empty()) {
        trace.TRACE("CMasterList Named Group section...");
        group = m_groups.find(ToUpper(groupName));
        if (group == m_groups.end()) {
            trace.TRACE("CMasterList adding group as group was not found");
            group = AddNewFileGroup(groupName);
        } else {
            trace.TRACE("CMasterList found group...");
        }
    } else {
        // Rows without a group name share one group under the empty key. The search is not needed
        // because AddNewFileGroup returns that group when it exists.
        group = AddNewFileGroup(groupName);
    }
    trace.TRACE("CMasterList adding file to group, file is '%s', depending on '%s'", file.GetFileName().c_str(),
                dependancies.c_str());
    const bool result = group->second.AddFileWithDependancies(file, dependancies);
    if (result) ++m_rowCount;
    trace.TRACE("CMasterList AddFile returning %d", result);
    return result;
}

bool CMasterList::DependedOnItemsApplied(const CFileGroup& group)
{
    auto& trace = ServiceTrace();
    trace.TRACE("CMasterList DependedOnItemsApplied");
    if (group.Dependancies().empty()) {
        trace.TRACE("CMasterList vacuously true condition");
        return true;
    }
    trace.TRACE("CMasterList checking dependancies, %d to check", static_cast<int>(group.Dependancies().size()));
    bool allApplied = true;
    for (const auto& name : group.Dependancies()) {
        if (!allApplied) break;
        trace.TRACE("CMasterList examining dependancy '%s'", name.c_str());
        const std::string key = ToUpper(name);
        trace.TRACE("Searching CMasterList for '%s'", key.c_str());
        auto found = m_groups.find(key);
        if (found != m_groups.end()) {
            trace.TRACE("CMasterList found dependancy '%s'", name.c_str());
            // The check goes one level deep: it asks whether the files of the named group are
            // applied, not whether that group's own dependancies are. A group that is present but
            // has no files counts as applied.
            allApplied = found->second.IsGroupApplied();
        } else {
            trace.TRACE("Did not find item in master list, setting leaving all ready set to %s.",
                        allApplied ? "true" : "false");
        }
    }
    trace.TRACE("CMasterList DependedOnItemsApplied, returning %d", allApplied);
    return allApplied;
}
