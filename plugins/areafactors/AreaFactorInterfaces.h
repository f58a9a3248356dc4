// The binary contract of the area-factor plug-ins: the interfaces that the estimating program
// and the plug-in servers build against. Strings cross as std::string (Windows-1252 bytes);
// out pointers may be checked for null (E_POINTER).
#pragma once

#include "platform/com/com.h"

#include <cstdint>
#include <string>

// Callers reach these methods by their position in the virtual table, so inserting, removing or
// reordering one breaks every host and plug-in already built. Since std::string crosses the
// boundary, both sides also need the same standard library layout.
struct IMatrix : platform::com::IUnknown {
    static constexpr GUID kIID{0x1B69A930, 0x5FD1, 0x11D4, {0x9B, 0xC4, 0x00, 0x80, 0xC6, 0xF7, 0xBB, 0xE7}};
    virtual HRESULT get_DisplayBookTitle(const std::string& cbkTitle, std::string* value) = 0;
    virtual HRESULT get_MatrixGuid(std::string* value) = 0;
    virtual HRESULT get_MSIProductCode(std::string* value) = 0;
    // Takes the zone as an argument, apart from the ZoneID property below.
    virtual HRESULT get_MSIProductCodeFromZone(int32_t zone, std::string* value) = 0;
    virtual HRESULT get_ZoneID(int32_t* value) = 0;
    virtual HRESULT put_ZoneID(int32_t value) = 0;
    virtual HRESULT get_FileFromZone(int32_t zone, std::string* value) = 0;
    virtual HRESULT LoadFromRegistry(const std::string& tag) = 0;
    virtual HRESULT SaveToRegistry(const std::string& tag) = 0;
    virtual HRESULT get_ConfigFileName(std::string* value) = 0;
    // Hands back three names in one call; the parameters share a type, so a swapped order compiles
    // unnoticed.
    virtual HRESULT GetStreams(int32_t zone, std::string* materialStream, std::string* laborStream,
                               std::string* equipmentStream) = 0;
    virtual HRESULT get_UpdateProjectName(std::string* value) = 0;
    virtual HRESULT get_UpdateQueryPrompt(std::string* value) = 0;
};

// Adds its methods behind those of IMatrix, whose positions stay as they are, so code that knows
// only IMatrix can use the same pointer.
struct IMatrix2 : IMatrix {
    using Base = IMatrix;
    // Hides the kIID inherited from IMatrix; without it, IMatrix2::kIID would silently name the
    // older interface.
    static constexpr GUID kIID{0x28569982, 0x109D, 0x4055, {0xA4, 0x3E, 0x23, 0x52, 0xB5, 0xC6, 0xE8, 0x32}};
    virtual HRESULT get_StoreFilter(int32_t* value) = 0;
    virtual HRESULT put_StoreFilter(int32_t value) = 0;
};

struct IMatrix3 : IMatrix2 {
    using Base = IMatrix2;
    // An id of its own lets a host ask for this version and fall back to IMatrix2 or IMatrix when
    // the plug-in does not offer it.
    static constexpr GUID kIID{0xADB5BC10, 0x97FB, 0x4C46, {0xA7, 0x22, 0xF1, 0xDF, 0x3D, 0x1B, 0xCF, 0x74}};
    virtual HRESULT get_ZoneSelectorDialogTitle(std::string* value) = 0;
};

// Derives from IUnknown and not from IMatrix, so a host gets it through QueryInterface rather than
// by casting an IMatrix pointer.
struct IMatrixLookup : platform::com::IUnknown {
    static constexpr GUID kIID{0xC3C32014, 0xFF68, 0x4038, {0xB4, 0x0A, 0x5C, 0x8F, 0x00, 0x2D, 0xCE, 0x8A}};
    virtual HRESULT Empty() = 0;
    // The flag travels as int32_t, which has the same size on both sides.
    virtual HRESULT get_IsAbsolute(int32_t* absolute) = 0;
    virtual HRESULT LoadFromFile(const std::string& zoneFile) = 0;
    // This and the four methods after it share one signature, so only the name tells the cost
    // kinds apart; results are text that the caller must convert to calculate with.
    virtual HRESULT FindMaterialData(const std::string& keyData, std::string* result) = 0;
    virtual HRESULT FindLaborData(const std::string& keyData, std::string* result) = 0;
    virtual HRESULT FindEquipmentData(const std::string& keyData, std::string* result) = 0;
    virtual HRESULT FindSubContractData(const std::string& keyData, std::string* result) = 0;
    virtual HRESULT FindOtherData(const std::string& keyData, std::string* result) = 0;
};

struct IMatrixSettings : platform::com::IUnknown {
    static constexpr GUID kIID{0x86BBD144, 0xF2BE, 0x4A84, {0xB2, 0x0F, 0x77, 0xB1, 0x47, 0x00, 0x59, 0xFE}};
    // Same signature as in IMatrix but a separate slot; a class that implements both interfaces
    // serves them with one override.
    virtual HRESULT get_ZoneID(int32_t* value) = 0;
    virtual HRESULT put_ZoneID(int32_t value) = 0;
    virtual HRESULT get_MaterialEnabled(int32_t* value) = 0;
    virtual HRESULT put_MaterialEnabled(int32_t value) = 0;
    virtual HRESULT get_LaborEnabled(int32_t* value) = 0;
    virtual HRESULT put_LaborEnabled(int32_t value) = 0;
    virtual HRESULT get_EquipmentEnabled(int32_t* value) = 0;
    virtual HRESULT put_EquipmentEnabled(int32_t value) = 0;
    virtual HRESULT get_SubContractEnabled(int32_t* value) = 0;
    virtual HRESULT put_SubContractEnabled(int32_t value) = 0;
    virtual HRESULT ResetToDefault() = 0;
    virtual HRESULT SaveAsDefault() = 0;
};

// Component category under which area-factor plug-ins register
// (HKCR\CLSID\{clsid}\Implemented Categories\{CATID_AreaFactorPlugins}); hosts accept no other class.
inline constexpr GUID CATID_AreaFactorPlugins{0x86B53423, 0x6AE4, 0x48A7, {0x96, 0x90, 0x5A, 0x89, 0x26, 0x9F, 0xC8, 0x55}};

// Class ids of the two plug-ins.
inline constexpr CLSID CLSID_CAreaModsMatrix2007{0xC0632791, 0xCCB2, 0x493F, {0x88, 0x2A, 0x41, 0xB3, 0x7C, 0x3A, 0x04, 0x71}};
inline constexpr CLSID CLSID_NoAreaModsMatrix2007{0x73E92362, 0xC7BD, 0x4842, {0x80, 0x6A, 0x21, 0x29, 0xA8, 0x11, 0x9A, 0x0B}};
