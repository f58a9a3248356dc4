// Picture books: old 16-bit resource libraries that carry a costbook's pictures, read through the
// Extract component (created by class id only, so nothing unregistered is ever loaded). A
// document has one default book, found beside its file, and a table of books by picture-number
// range from the default book's string table. Range names are outside input: only their file
// name and extension are used, so a name can never lead the search out of the folders below.
//
// Search order for a book name: the folder of the last book the user chose ("LastImageBook" in
// the document's profile section), the document's own folder, then removable media: each mounted
// medium is examined as a drive root, in the folder the "ImageBookCdPath" setting names, or in
// "pravik" and then "costbook" when it names none.
#pragma once

#include <string>
#include <vector>

// The mounted removable media, in the order the search examines them.
class CRemovableMedia {
public:
    virtual ~CRemovableMedia() = default;
    // The root folders of the mounted media, each without a final separator.
    virtual std::vector<std::string> ListRoots();
};

// The provider in force (one that lists the folders under /media and /run/media, a user's own
// folder there opened one level further, in name order); tests install their own.
CRemovableMedia& RemovableMedia();
CRemovableMedia* SetRemovableMedia(CRemovableMedia* media);

// The file name and extension of a path, after the last "/" or "\" (and a drive's ":").
std::string PictureBookFileName(const std::string& path);
