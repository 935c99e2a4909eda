#include "browser.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef SONDA_CHROMIUM
#define SONDA_CHROMIUM ""
#endif

namespace sonda_test {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// A slow machine (two processors, a sanitizer build beside) may take its
// time; a browser that is stuck is given up on after this.
constexpr auto kAnswerTime = std::chrono::seconds(60);
constexpr auto kCloseTime = std::chrono::seconds(10);

bool Executable(const std::string& path) {
  return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// The last lines Chromium wrote, for a message.
std::string LogTail(const Browser& browser) {
  std::ifstream in(browser.profile + "/chromium.log");
  std::stringstream text;
  text << in.rdbuf();
  std::string log = text.str();
  return log.size() > 2000 ? log.substr(log.size() - 2000) : log;
}

bool SendAll(int fd, const std::string& text) {
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// The next whole message, waiting until `deadline`.
bool ReadMessage(Browser& browser, json& message, Clock::time_point deadline) {
  for (;;) {
    const size_t end = browser.unread.find('\0');
    if (end != std::string::npos) {
      message = json::parse(browser.unread.substr(0, end), nullptr, false);
      browser.unread.erase(0, end + 1);
      if (!message.is_discarded()) return true;
      continue;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{browser.answers, POLLIN, 0};
    const int ready = poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[1 << 16];
    const ssize_t n = read(browser.answers, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    browser.unread.append(buffer, size_t(n));
  }
}

// Keeps an event of the page for later.
void KeepEvent(Browser& browser, json message) {
  if (message.value("sessionId", "") == browser.session)
    browser.events.push_back(std::move(message));
}

std::string Base64Decode(const std::string& text) {
  static const std::string kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const size_t digit = kDigits.find(c);
    if (digit == std::string::npos) continue;  // padding, line ends
    bits = bits << 6 | uint32_t(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += char(bits >> count & 0xFF);
    }
  }
  return out;
}

std::string ArgumentsText(const json& args) {
  std::string text;
  for (const json& arg : args) {
    if (!text.empty()) text += ' ';
    if (arg.contains("value")) {
      text += arg["value"].is_string() ? arg["value"].get<std::string>() : arg["value"].dump();
    } else {
      text += arg.value("description", arg.value("type", "?"));
    }
  }
  return text;
}

// What the events of a load say went wrong, and what was asked for.
void ReadEvents(const Browser& browser, PageLoad& load) {
  for (const json& e : browser.events) {
    const std::string method = e.value("method", "");
    const json& p = e.contains("params") ? e["params"] : json::object();
    if (method == "Runtime.exceptionThrown") {
      const json& d = p["exceptionDetails"];
      load.errors.push_back("exception: " + (d.contains("exception")
                                                 ? d["exception"].value("description", "")
                                                 : d.value("text", "")));
    } else if (method == "Runtime.consoleAPICalled") {
      const std::string type = p.value("type", "");
      if (type == "error" || type == "warning" || type == "assert") {
        load.errors.push_back("console " + type + ": " + ArgumentsText(p["args"]));
      }
    } else if (method == "Log.entryAdded") {
      const json& entry = p["entry"];
      if (entry.value("level", "") == "error" || entry.value("level", "") == "warning") {
        load.errors.push_back("log " + entry.value("level", "") + ": " + entry.value("text", "") +
                              " " + entry.value("url", ""));
      }
    } else if (method == "Network.loadingFailed") {
      load.errors.push_back("failed load: " + p.value("errorText", ""));
    } else if (method == "Network.requestWillBeSent") {
      load.requests.push_back(p["request"].value("url", ""));
    }
  }
}

}  // namespace

std::string FindChromium() {
  if (const char* named = getenv("SONDA_CHROMIUM"); named != nullptr && *named != '\0') {
    return Executable(named) ? named : "";
  }
  if (Executable(SONDA_CHROMIUM)) return SONDA_CHROMIUM;
  const char* path = getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (Executable(candidate)) return candidate;
    }
  }
  return "";
}

bool StartBrowser(Browser& browser, std::string& why) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) {
    why =
        "no chromium: install Debian's chromium (scripts/setup-debian.sh does) or set "
        "SONDA_CHROMIUM";
    return false;
  }
  std::string pattern = ::testing::TempDir() + "sonda-chromium-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    why = "cannot make a profile directory";
    return false;
  }
  browser.profile = pattern;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    why = "socketpair failed";
    return false;
  }
  std::vector<std::string> args = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--disable-dev-shm-usage",
                                   "--hide-scrollbars",
                                   "--mute-audio",
                                   "--user-data-dir=" + browser.profile,
                                   "--remote-debugging-pipe"};
  // Chromium's sandbox does not start as root, which the tests are in CI.
  if (geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  const std::string log = browser.profile + "/chromium.log";
  browser.pid = fork();
  if (browser.pid < 0) {
    why = "fork failed";
    return false;
  }
  if (browser.pid == 0) {
    setsid();  // its own group: its helper processes end with it
    // Out of the way of 0 to 4 first: a dup2 onto itself would keep its
    // close-on-exec flag.
    const int pipe_fd = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    const int null_fd = open("/dev/null", O_RDONLY);
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null_fd, 0);
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    dup2(pipe_fd, 3);
    dup2(pipe_fd, 4);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(chromium.c_str(), argv.data());
    _exit(127);
  }
  close(ends[1]);
  browser.commands = browser.answers = ends[0];
  const json target = Command(browser, "Target.createTarget", {{"url", "about:blank"}}, false);
  const json attached = target.contains("targetId")
                            ? Command(browser, "Target.attachToTarget",
                                      {{"targetId", target["targetId"]}, {"flatten", true}}, false)
                            : target;
  if (!attached.contains("sessionId")) {
    why = "Chromium did not come up: " + attached.dump() + "\n" + LogTail(browser);
    return false;
  }
  browser.session = attached["sessionId"];
  for (const char* domain : {"Runtime.enable", "Log.enable", "Page.enable", "Network.enable"}) {
    const json result = Command(browser, domain);
    if (result.contains("error")) {
      why = std::string(domain) + ": " + result.dump();
      return false;
    }
  }
  return true;
}

void StopBrowser(Browser& browser) {
  if (browser.pid > 0) {
    if (browser.commands >= 0) {
      json close_command = {{"id", browser.next_id++}, {"method", "Browser.close"}};
      SendAll(browser.commands, close_command.dump() + '\0');
    }
    const auto deadline = Clock::now() + kCloseTime;
    int status = 0;
    while (waitpid(browser.pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        kill(-browser.pid, SIGKILL);
        waitpid(browser.pid, &status, 0);
        break;
      }
      usleep(20 * 1000);
    }
    kill(-browser.pid, SIGKILL);  // any helper left of its group
    browser.pid = -1;
  }
  if (browser.commands >= 0) close(browser.commands);
  browser.commands = browser.answers = -1;
  if (!browser.profile.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(browser.profile, ignored);
    browser.profile.clear();
  }
}

json Command(Browser& browser, const std::string& method, const json& params, bool to_page) {
  const int id = browser.next_id++;
  json message = {{"id", id}, {"method", method}, {"params", params}};
  if (to_page) message["sessionId"] = browser.session;
  if (!SendAll(browser.commands, message.dump() + '\0')) {
    return {{"error", "the browser is gone (" + method + ")"}};
  }
  const auto deadline = Clock::now() + kAnswerTime;
  json answer;
  while (ReadMessage(browser, answer, deadline)) {
    if (answer.contains("id") && answer["id"] == id) {
      if (answer.contains("error")) return {{"error", answer["error"].dump()}};
      return answer.value("result", json::object());
    }
    if (answer.contains("method")) KeepEvent(browser, std::move(answer));
  }
  return {{"error", "no answer to " + method}};
}

PageLoad LoadPage(Browser& browser, const std::string& url) {
  PageLoad load;
  browser.events.clear();
  const json navigated = Command(browser, "Page.navigate", {{"url", url}});
  if (navigated.contains("error") || navigated.contains("errorText")) {
    load.errors.push_back("navigate: " + navigated.dump());
    return load;
  }
  const auto deadline = Clock::now() + kAnswerTime;
  for (const json& e : browser.events)
    load.loaded |= e.value("method", "") == "Page.loadEventFired";
  json message;
  while (!load.loaded && ReadMessage(browser, message, deadline)) {
    if (!message.contains("method")) continue;
    load.loaded = message["method"] == "Page.loadEventFired" &&
                  message.value("sessionId", "") == browser.session;
    KeepEvent(browser, std::move(message));
  }
  // A round trip, so that every event sent before it has come in.
  Command(browser, "Runtime.evaluate", {{"expression", "0"}});
  ReadEvents(browser, load);
  return load;
}

json Evaluate(Browser& browser, const std::string& expression) {
  const json result =
      Command(browser, "Runtime.evaluate",
              {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (result.contains("error")) return result;
  if (result.contains("exceptionDetails")) {
    return {{"error", result["exceptionDetails"].dump()}};
  }
  return result["result"].value("value", json());
}

bool SetViewport(Browser& browser, int width, int height, bool mobile) {
  const json result =
      Command(browser, "Emulation.setDeviceMetricsOverride",
              {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", mobile}});
  return !result.contains("error");
}

bool Screenshot(Browser& browser, const std::string& path, int height) {
  const json metrics = Command(browser, "Page.getLayoutMetrics");
  if (!metrics.contains("cssContentSize")) return false;
  const double width = metrics["cssLayoutViewport"].value("clientWidth", 800.0);
  const double whole = metrics["cssContentSize"].value("height", 600.0);
  const json shot = Command(browser, "Page.captureScreenshot",
                            {{"format", "png"},
                             {"captureBeyondViewport", true},
                             {"clip",
                              {{"x", 0},
                               {"y", 0},
                               {"width", width},
                               {"height", height > 0 ? height : whole},
                               {"scale", 1}}}});
  if (!shot.contains("data")) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string png = Base64Decode(shot["data"].get<std::string>());
  out.write(png.data(), std::streamsize(png.size()));
  return bool(out) && png.size() > 8 && png.compare(1, 3, "PNG") == 0;
}

}  // namespace sonda_test
