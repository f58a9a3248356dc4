// The tutorial ("Show Me") topics: 77 topic names, each with a web page named by its number
// ("001.htm" .. "077.htm") under the tutorial address on the maker's support site. The estimating
// program's help commands and the tutorial launcher look topics up here.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace showme {

// The tutorial pages' address; a page name is appended to it.
constexpr const char* kTutorialWebBase = "https://www.tolvane.example/support/pvk/showme/data/";

const std::array<const char*, 77>& Topics();
// The page of the first topic equal to topic without regard to case; empty when none is.
std::string TopicPage(std::string_view topic);
// The base address followed by the topic's page: the base alone for an unknown topic. Text from
// the first "@" on is not part of the topic.
std::string TopicUrl(std::string_view topic);

}  // namespace showme
