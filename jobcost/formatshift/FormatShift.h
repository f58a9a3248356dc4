// The estimate converter's interface: the job-cost text of a saved estimate.
//
// Callers create the converter by its ProgID (matched without regard to case, so
// "Formatshift.oleestimateconverter" finds it) once the FormatShift library is registered, and
// call ConvertEstimate. The object keeps nothing between calls; calls on several threads at
// once are safe.
//
// Texts are Windows-1252 bytes. The job-cost text has CR LF lines and "|" after every field;
// the estimate reader's parsing of it is its own.
#pragma once

#include "platform/com/com.h"

#include <string>

namespace formatshift {

// CLSID of COleEstimateConverter.
inline constexpr CLSID CLSID_OleEstimateConverter{
    0xFB0563C5, 0xB474, 0x11D1, {0x85, 0x6F, 0x00, 0xA0, 0x24, 0x9A, 0x0E, 0xFC}};
inline constexpr char kOleEstimateConverterProgId[] = "FormatShift.OleEstimateConverter";

inline constexpr IID IID_IOleEstimateConverter{
    0xFB0563C4, 0xB474, 0x11D1, {0x85, 0x6F, 0x00, 0xA0, 0x24, 0x9A, 0x0E, 0xFC}};

struct IOleEstimateConverter : platform::com::IUnknown {
    static constexpr GUID kIID = IID_IOleEstimateConverter;

    // The job-cost text of the estimate in file.
    //
    // file: the estimate's path, bytes as the caller has them; one enclosing pair of double
    //   quotes is removed (a quote at one end only stays, a lone quote becomes an empty name).
    // text: emptied on entry; on success the whole job-cost text, on failure empty.
    // adjusted: nonzero for the adjusted text, zero for the plain one.
    //
    // A compound-file estimate gives the bytes of its stream "QLT-ADJUST" or "QLT-PLAIN",
    // unchanged. Any other file is read as an old single-archive estimate and its text written
    // here.
    //
    // Returns S_OK, or E_FAIL when the estimate cannot be read. A compound file fails silently
    // (requested stream missing, damaged file, short read); an old archive that cannot be opened
    // or loaded first shows one exclamation box through the prompt service, such as
    // "Unexpected file format." or "<file> was not found.".
    virtual HRESULT ConvertEstimate(const std::string& file, std::string& text, BOOL adjusted) = 0;
};

} // namespace formatshift
