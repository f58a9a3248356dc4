// Files installed together (CFileGroup: the rows of one FileGroup with the groups they wait
// for) and the run's groups by name (CMasterList: names matched without case, iterated in the
// byte order of the upper-cased names).
#pragma once

#include "update/downloader/FileRow.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CFileGroup {
public:
    explicit CFileGroup(std::string name);
    CFileGroup(std::string name, const CFile_& file);
    CFileGroup(const CFileGroup& other);
    CFileGroup& operator=(const CFileGroup&) = default;

    // True when the row count grew by one.
    bool AddFileToGroup(const CFile_& file);
    // True when the name was not there yet.
    bool AddDependancy(const std::string& groupName);
    // ";"-separated names, each trimmed; an empty item between separators is an empty name.
    // True when every name was new; an empty list adds nothing and is true.
    bool AddDependancies(const std::string& list);
    bool AddFileWithDependancies(const CFile_& file, const std::string& list);

    const std::string& GetGroupName() const { return m_name; }
    bool IncrementAttempts()
    {
        ++m_attempts;
        return true;
    }
    int32_t GetAttempts() const { return m_attempts; }

    // Each true for an empty group.
    bool IsGroupMandatory() const;
    bool IsGroupDownloaded() const;
    bool IsGroupDecompressed() const;
    bool IsGroupApplied() const;

    std::vector<CFile_>& Files() { return m_files; }
    const std::vector<CFile_>& Files() const { return m_files; }
    const std::set<std::string>& Dependancies() const { return m_dependancies; }

private:
    std::vector<CFile_> m_files;
    std::set<std::string> m_dependancies;
    std::string m_name;
    int32_t m_attempts = 0;
};

class CMasterList {
public:
    using Groups = std::map<std::string, CFileGroup>;

    CMasterList();

    // The group under name's key, made (empty, named name) when absent.
    Groups::iterator AddNewFileGroup(const std::string& name);
    bool AddFile(const CFile_& file, const std::string& groupName, const std::string& dependancies);
    // Whether every group that group depends on is applied; groups not in the list are ignored.
    bool DependedOnItemsApplied(const CFileGroup& group);

    int32_t GetRowCount() const { return m_rowCount; }
    Groups::iterator begin() { return m_groups.begin(); }
    Groups::iterator end() { return m_groups.end(); }
    Groups::const_iterator begin() const { return m_groups.begin(); }
    Groups::const_iterator end() const { return m_groups.end(); }
    size_t size() const { return m_groups.size(); }
    void clear()
    {
        m_groups.clear();
        m_rowCount = 0;
    }

private:
    Groups m_groups;
    int32_t m_rowCount = 0;
};
