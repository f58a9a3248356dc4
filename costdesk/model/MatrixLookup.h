// Area-factor lookup sources: the common base, the local lookup tables loaded from a
// plug-in's data streams (a keyword table for material, fixed tables for labor and equipment)
// and the lookup that asks the plug-in itself.
#pragma once

#include "costdesk/model/Adjustment.h"
#include "costdesk/model/MatrixId.h"
#include "libs/bookindex/BinarySearch.h"
#include "libs/commonutil/GrowableBuffer.h"
#include "platform/file/file.h"
#include "plugins/areafactors/AreaFactorInterfaces.h"

#include <map>
#include <memory>
#include <string>


class CMatrixLookupSource {
public:
    explicit CMatrixLookupSource(IMatrix* matrix);
    virtual ~CMatrixLookupSource();
    CMatrixLookupSource(const CMatrixLookupSource&) = delete;
    CMatrixLookupSource& operator=(const CMatrixLookupSource&) = delete;

    virtual void Reset() = 0;
    // Category 0 material, 1 labor, 2 equipment.
    virtual HRESULT Lookup(const CMatrixIdList& list, CAdjustment& out, int category) = 0;
    virtual HRESULT Load(const std::string& path) = 0;

    // Reset, remember the path, Load it.
    HRESULT Reload(const std::string& path);
    // The plug-in with one more reference (the caller releases it), or null.
    IMatrix* GetMatrix() const;
    const std::string& GetPath() const { return m_path; }

protected:
    platform::com::ComPtr<IMatrix> m_matrix;
    std::string m_path;
};

class CFactorTable {
public:
    enum State : int32_t { LoadFailed = 0, Empty = 1, Loaded = 2 };

    virtual ~CFactorTable() = default;
    virtual HRESULT Lookup(const CMatrixIdList& list, CAdjustment& out) = 0;
    virtual void Reset() = 0;
    virtual HRESULT LoadData(CFile& file) = 0;

    void Clear();
    HRESULT Load(CFile& file);
    int32_t GetState() const { return m_state; }

private:
    int32_t m_state = Empty;
};

// Answers every lookup with one stored adjustment.
class CFixedFactorTable : public CFactorTable {
public:
    HRESULT Lookup(const CMatrixIdList& list, CAdjustment& out) override;
    void Reset() override {}
    HRESULT LoadData(CFile& file) override;
    void SetAdjustment(const CAdjustment& adjustment) { m_adjustment = adjustment; }

private:
    CAdjustment m_adjustment;
};

// Lines "...-key,...,value" sorted by key after a header line; values replace amounts.
class CKeywordFactorTable : public CFactorTable {
public:
    CKeywordFactorTable();
    HRESULT Lookup(const CMatrixIdList& list, CAdjustment& out) override;
    void Reset() override;
    HRESULT LoadData(CFile& file) override;
    HRESULT LookupValue(const std::string& idText, double& value);

private:
    CGrowableBuffer m_text;
    CBinaryBufferSearch m_search;
    bool m_loaded = false;
};

class CMatrixLookupTables : public CMatrixLookupSource {
public:
    CMatrixLookupTables(int32_t zone, IMatrix* matrix);
    ~CMatrixLookupTables() override;

    void Reset() override;
    HRESULT Lookup(const CMatrixIdList& list, CAdjustment& out, int category) override;
    HRESULT Load(const std::string& path) override;
    HRESULT LoadTable(int category, CFile& file);
    // Adds the table under category; a category that has a table keeps it (and the new one is deleted).
    void SetTable(int category, CFactorTable* table);

protected:
    // Registers the tables of each category (the application provides them).
    virtual void CreateTables() = 0;

private:
    void EnsureTables();

    std::map<int, std::unique_ptr<CFactorTable>> m_tables;
    bool m_created = false;
    int32_t m_zone;
};

// Asks the plug-in's own lookup interface.
class CPluginMatrixLookup : public CMatrixLookupSource {
public:
    explicit CPluginMatrixLookup(IMatrix* matrix);
    ~CPluginMatrixLookup() override;

    void Reset() override;
    HRESULT Lookup(const CMatrixIdList& list, CAdjustment& out, int category) override;
    HRESULT Load(const std::string& path) override;

private:
    platform::com::ComPtr<IMatrixLookup> m_lookup;
};
