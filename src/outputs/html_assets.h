// The stylesheet and the script of the damage map page, put inside it
// whole: the page fetches nothing. They are the files page/page.css and
// page/page.js, embedded byte for byte when sonda is built. The script
// works from the page's markup, the words in the page's head and the data
// of each section (see html_page.cc for what they hold).
//
// The stylesheet's colours come from a palette that stays apart for the
// common kinds of colour blindness; damage and warnings also carry a
// pattern, so that the map reads in grey too.
#pragma once

#include <string_view>

namespace sonda {

extern const std::string_view kPageStyle;
extern const std::string_view kPageScript;

}  // namespace sonda
