// Headless Chromium for the tests, driven over the DevTools protocol on a
// pipe (--remote-debugging-pipe: commands go to its descriptor 3, answers
// and events come from its descriptor 4, each a JSON text ended by a NUL
// byte). Chromium is the one installed (Debian's chromium): named by the
// environment variable SONDA_CHROMIUM, else by the CMake setting of the same
// name, else found on PATH. Nothing is fetched. Each browser runs with a
// fresh, empty profile that is removed at the end.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sonda_test {

// The Chromium to run, or "" when there is none.
std::string FindChromium();

struct Browser {
  pid_t pid = -1;
  int commands = -1;  // our ends of the two pipes
  int answers = -1;
  std::string profile;  // the --user-data-dir
  std::string session;  // the page's session
  int next_id = 1;
  std::string unread;                  // bytes read that do not make a whole message yet
  std::vector<nlohmann::json> events;  // of the page, in order, since the last load
};

// Starts Chromium with an empty page to drive; false with `why` when it
// does not come up. REQUIRES: `browser` is new.
bool StartBrowser(Browser& browser, std::string& why);
// Closes the browser and removes its profile. Accepts one not started.
void StopBrowser(Browser& browser);

// Sends a command to the page (or, with `to_page` false, to the browser)
// and waits for its answer: the "result" object, or an object with "error"
// when the command failed or no answer came in time.
nlohmann::json Command(Browser& browser, const std::string& method,
                       const nlohmann::json& params = nlohmann::json::object(),
                       bool to_page = true);

// What loading a page showed.
struct PageLoad {
  bool loaded = false;                // its load event came
  std::vector<std::string> errors;    // console errors and warnings, exceptions, failed loads
  std::vector<std::string> requests;  // URLs asked for, the page's own first
};

// Loads `url` and waits for its load event.
PageLoad LoadPage(Browser& browser, const std::string& url);

// The value of a JavaScript expression in the page (awaited when it is a
// promise), or an object with "error".
nlohmann::json Evaluate(Browser& browser, const std::string& expression);

// The view as a window of `width` x `height` CSS pixels (`mobile`: as a
// phone's).
bool SetViewport(Browser& browser, int width, int height, bool mobile);

// A PNG of the page's top `height` pixels at the present width (0: the
// whole page), written to `path`.
bool Screenshot(Browser& browser, const std::string& path, int height = 0);

}  // namespace sonda_test
