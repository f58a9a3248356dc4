// Writes the seeds of the help book target: the hand-written project of corpus/, and a project
// as large as a real help book's: 2,000 topics (one a dialog, control and command of the
// suite), each with its map number and its file.
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    fuzz::SeedFolder seeds(argc, argv);
    if (!seeds.Valid()) return seeds.Done();
    if (!seeds.AddFilesOf("CORPUS")) return 1;
    std::string map, alias;
    for (int topic = 0; topic < 2000; ++topic) {
        char line[128];
        std::snprintf(line, sizeof line, "#define HIDD_TOPIC_%04d 0x%X\r\n", topic, 0x20000 + topic);
        map += line;
        std::snprintf(line, sizeof line, "HIDD_TOPIC_%04d=topics/part%02d/topic_%04d.htm\r\n", topic, topic / 100, topic);
        alias += line;
    }
    seeds.Add("book_2000_topics.hhp", "[OPTIONS]\r\nTitle=CostDesk Help\r\nDefault topic=topics/index.htm\r\n\r\n[MAP]\r\n" +
                                          map + "\r\n[ALIAS]\r\n" + alias + "\r\n[FILES]\r\ntopics/index.htm\r\n");
    return seeds.Done();
}
