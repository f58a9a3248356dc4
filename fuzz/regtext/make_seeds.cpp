// Writes the seeds of the REGEDIT4 target: the hand-written files of corpus/, and an export as
// large as a real one, the settings of a user who has worked with 200 costbooks (ten values a
// book: titles, paths, column layouts, window places), written by the registry's own writer.
#include "FuzzSupport.h"
#include "platform/registry/hive.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    using namespace platform::registry::detail;
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    if (!seeds.AddFilesOf("CORPUS")) return 1;
    std::string text = "REGEDIT4\r\n\r\n";
    for (int book = 0; book < 200; ++book) {
        char block[1024];
        std::snprintf(block, sizeof block,
                      "[HKEY_CURRENT_USER\\Software\\Tolvane\\CostDesk\\Books\\Book%03d]\r\n"
                      "\"Title\"=\"General Construction Costbook %d\"\r\n"
                      "\"Path\"=\"C:\\\\Costbooks\\\\%d\\\\Book%03d.cbk\"\r\n"
                      "\"Index\"=\"C:\\\\Costbooks\\\\%d\\\\Book%03d.idx\"\r\n"
                      "\"BookCode\"=dword:%08x\r\n\"Page\"=dword:%08x\r\n\"Zoom\"=dword:00000064\r\n"
                      "\"Columns\"=hex:%02x,00,00,00,3c,00,00,00,50,00,00,00,50,00,00,00,50,00,00,00,60,00,00,00\r\n"
                      "\"Placement\"=\"2C000000000000000100000000000000FFFFFFFF%08X%08X0000000000000000\"\r\n"
                      "\"Area\"=\"%05d\"\r\n\"Notes\"=\"Prices checked %d/%d/2026; labor at local rates\"\r\n\r\n",
                      book, book + 1, 2000 + book % 27, book, 2000 + book % 27, book, 100 + book, book % 500 + 1,
                      book % 200, book * 16, book * 9, 501 + book * 97, book % 12 + 1, book % 28 + 1);
        text += block;
    }
    Key root;
    ParseRegText(text, "HKEY_CURRENT_USER", root);
    seeds.Add("settings_200_books.reg", WriteRegText(root, "HKEY_CURRENT_USER"));
    return seeds.Done();
}
