// The four pictures of a picture button (up, down, focus, disabled) and which one a state shows.
// The window is CDibButton (DibButtonWx.h).
#pragma once

#include "costdesk/ui/Dib.h"

#include <string>

enum DibButtonPicture : int { kPictureUp = 0, kPictureDown = 1, kPictureFocus = 2, kPictureDisabled = 3 };

// Down when selected, else focus when focused, else disabled when disabled, each only when that
// picture is loaded; else up.
DibButtonPicture SelectDibButtonPicture(bool selected, bool focused, bool disabled, const bool loaded[4]);

class CDibButtonPictures {
public:
    // Without an up stream the pictures are the bitmaps named by the caption followed by "U", "D",
    // "F" and "X", of which only the up picture must exist. With streams, every stream given must
    // hold a BMP image. True when the up picture is loaded; the palette is then built from it.
    bool Load(const std::string& caption, IStream* up, IStream* down, IStream* focus, IStream* disabled);

    const CDIB& Picture(DibButtonPicture which) const { return m_pictures[which]; }
    const CDIB& PictureFor(bool selected, bool focused, bool disabled) const;
    const CPalette& GetPalette() const { return m_palette; }

private:
    CDIB m_pictures[4];
    CPalette m_palette;
};
