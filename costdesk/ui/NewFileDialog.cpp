/*
 * Swaps the extension of a typed file name for the one in the chosen filter's pattern.
 */
#include "costdesk/ui/NewFileDialog.h"

#include "libs/commonutil/PathUtil.h"

std::string NameForFilter(const std::string& filter, DWORD filterIndex, const std::string& name)
{
    if (filterIndex == 0)
        return name;
    // The pattern is the second string of the filter's pair.
    size_t start = 0;
    // Bars to pass before the pattern: filter 2 needs 2 * (2 - 1) + 1 = 3.
    for (DWORD skip = 2 * (filterIndex - 1) + 1; skip > 0; --skip) {
        const size_t bar = filter.find('|', start);
        if (bar == std::string::npos)
            return name;
        start = bar + 1;
    }
    const size_t end = filter.find('|', start);
    const std::string pattern = filter.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The empty text after a closing "||" also ends here.
    if (pattern.size() < 2 || name.empty() || name.find(';') != std::string::npos)
        return name;
    // "*.*" names no extension to give.
    if (pattern.find_first_of("*?", 1) != std::string::npos)
        return name;
    std::string result = name;
    // Dropping the star turns "*.cbk" into ".cbk".
    ForceExt(result, pattern.substr(1).c_str());
    return result;
}
