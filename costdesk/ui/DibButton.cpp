/*
 * Loads a button's four pictures and picks one for a state, falling back to the up picture when
 * the wanted one is absent. Load must succeed before PictureFor has a picture to give.
 */
#include "costdesk/ui/DibButton.h"

DibButtonPicture SelectDibButtonPicture(bool selected, bool focused, bool disabled, const bool loaded[4])
{
    if (selected && loaded[kPictureDown]) return kPictureDown;
    if (focused && loaded[kPictureFocus]) return kPictureFocus;
    if (disabled && loaded[kPictureDisabled]) return kPictureDisabled;
    return kPictureUp;
}

bool CDibButtonPictures::Load(const std::string& caption, IStream* up, IStream* down, IStream* focus,
                              IStream* disabled)
{
    for (CDIB& picture : m_pictures) picture.Free();
    m_palette = CPalette{};
    if (up == nullptr) {
        static const char* const kSuffixes[4] = {"U", "D", "F", "X"};
        // Results are ignored because a failed load leaves that picture empty, and the selection
        // then passes over it.
        for (int i = 0; i < 4; ++i) m_pictures[i].LoadResource(caption + kSuffixes[i]);
    } else {
        IStream* streams[4] = {up, down, focus, disabled};
        for (int i = 0; i < 4; ++i) {
            if (streams[i] != nullptr && !m_pictures[i].LoadFromStream(streams[i])) {
                // One bad stream discards the pictures already loaded, so no partial set remains.
                for (CDIB& picture : m_pictures) picture.Free();
                return false;
            }
        }
    }
    if (m_pictures[kPictureUp].IsEmpty()) return false;
    CreateDibPalette(m_palette, m_pictures[kPictureUp]);
    return true;
}

const CDIB& CDibButtonPictures::PictureFor(bool selected, bool focused, bool disabled) const
{
    // The order must follow DibButtonPicture, whose values index this array.
    const bool loaded[4] = {!m_pictures[0].IsEmpty(), !m_pictures[1].IsEmpty(), !m_pictures[2].IsEmpty(),
                            !m_pictures[3].IsEmpty()};
    return m_pictures[SelectDibButtonPicture(selected, focused, disabled, loaded)];
}
