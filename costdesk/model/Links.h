// Links in text paragraphs: HTML anchors and bare link words become link runs, style runs whose
// style carries a link record and draws underlined in the link colour.
#pragma once

#include "costdesk/model/Style.h"
#include "platform/base/base.h"

#include <cstddef>
#include <string>

class CParagraph;

// Turns the "a" anchors of text into link runs of the paragraph and sets the paragraph's text to
// the text without them; the number of anchors. A malformed text (an anchor inside an anchor, a
// closing tag without an opening one, an anchor left open) keeps its text and tags, loses every
// link run and gives 0. Anchors to remote web addresses lose their tags but get no link run.
int ExtractHtmlLinks(CParagraph& paragraph, const std::string& text);
// Sets the link's target from an anchor tag: the href value; false (the target is the tag text
// or what follows href=") when there is no quoted href.
bool ExtractHref(CStyleLink& link, const std::string& tag);
// Sets a link style (font, colour as text colour, a copy of the link) over the characters from
// start up to, not including, end. E_FAIL without a font.
HRESULT AddLinkStyle(CParagraph& paragraph, const CFont* font, COLORREF colour, const CStyleLink& link, int start,
                     int end);
// Gives the local link words of the paragraph's text link runs (remote web addresses stay
// plain); the number of links made.
int MarkBareLinkWords(CParagraph& paragraph);

// The application's link font (underlined Arial, 10 point) and colour (application colour 12).
const CFont* GetLinkFont();
COLORREF GetLinkColor();

// The link of the style run at offset, or null.
const CStyleLink* GetLinkAt(const CParagraph& paragraph, int offset);
// Opens a link through the program's link helper, which asks the user before it opens a local
// target and never runs one. True when it was opened.
bool OpenLink(const CStyleLink& link);
