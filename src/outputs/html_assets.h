// The style sheet and the script of the damage map page, put inside it
// whole: the page fetches nothing. The script works from the page's markup
// and the data of each section (see html_page.cc for what they hold).
#pragma once

namespace sonda {

extern const char kPageStyle[];
extern const char kPageScript[];

}  // namespace sonda
