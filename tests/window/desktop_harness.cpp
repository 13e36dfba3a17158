/*
 * Starts a private X server, the WebDriver server on it and a session that launches the program,
 * then turns page and window actions into HTTP calls and xdotool commands. start() has to succeed
 * first, since it fills in the display, client and session the other calls rely on. Page helpers
 * go through execute() or execute_async() to command(), which records a failure in the running
 * test, while try_execute() bypasses it.
 */
#include "desktop_harness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "close_button.h"

extern char** environ;

namespace tessavon::window_test {

Child::Child(std::vector<std::string> argv, const std::map<std::string, std::string>& env_overrides, int keep_fd,
             const std::filesystem::path& output) {
  // A map lets an override replace the inherited entry of the same name: with DISPLAY=:0 inherited
  // and :7 given, the child gets DISPLAY=:7 alone.
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env_overrides) env[k] = v;
  std::vector<std::string> env_lines;
  for (const auto& [k, v] : env) env_lines.push_back(k + "=" + v);
  // Pointers are taken only once env_lines is complete, since a later push_back could move the
  // strings. Both arrays must end in a null pointer.
  std::vector<char*> envp;
  for (auto& l : env_lines) envp.push_back(l.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  (void)keep_fd;  // inherited: it is opened without close-on-exec
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  pid_ = pid;
}

// Ends the process held so far before taking over the other, and leaves the source at -1 so that
// its destructor does not stop the moved process.
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    stop();
    pid_ = o.pid_;
    o.pid_ = -1;
  }
  return *this;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  std::optional<int> status;
  eventually(
      [&] {
        int s = 0;
        if (::waitpid(pid_, &s, WNOHANG) == pid_) {
          // A death by signal is reported as 128 plus the signal number, as shells do: SIGTERM
          // (15) gives 143.
          status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
          return true;
        }
        return false;
      },
      timeout);
  // Once the exit is collected the system may reuse the number; forgetting it keeps a later stop()
  // from signalling another process. A second wait() returns none.
  if (status) pid_ = -1;
  return status;
}

void Child::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!wait(5s)) {
    ::kill(pid_, SIGKILL);
    int s = 0;
    ::waitpid(pid_, &s, 0);
  }
  pid_ = -1;
}

// The condition is tested before the clock, so it runs at least once even with a zero time-out,
// and a slow condition can push the total past `timeout`.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// The shell runs the text, so quotes and redirections work. The exit status is dropped: a command
// that fails without output gives an empty string.
std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (const size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

namespace {

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

std::filesystem::path make_home() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("tessavon-window-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

bool Desktop::start() {
  home = make_home();

  // Xvfb picks a free display and writes its number to the pipe.
  int fds[2];
  if (::pipe(fds) != 0) return false;
  // The parent closes its write end right after the spawn, so that an Xvfb that dies gives end of
  // file at once instead of letting poll run out its time.
  xvfb = Child({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {},
               fds[1], home / "xvfb.log");
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Reads byte by byte up to the newline: "99\n" gives the display ":99". The 15 seconds apply to
  // each byte, not to the whole number.
  while (::poll(&p, 1, 15000) > 0) {
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (number.empty()) {
    ADD_FAILURE() << "Xvfb did not start";
    return false;
  }
  // The test process gets DISPLAY too, because the xdotool commands inherit its environment.
  display = ":" + number;
  ::setenv("DISPLAY", display.c_str(), 1);

  const int port = free_port();
  // The program inherits this environment from the driver, so its data, settings and cache land
  // under `home` and go with it.
  const std::map<std::string, std::string> env = {
      {"DISPLAY", display},
      {"GSETTINGS_BACKEND", "memory"},
      {"NO_AT_BRIDGE", "1"},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"XDG_CACHE_HOME", (home / "cache").string()},
  };
  driver = Child({"WebKitWebDriver", "--port=" + std::to_string(port)}, env, -1, home / "driver.log");
  http = std::make_unique<httplib::Client>("127.0.0.1", port);
  http->set_read_timeout(60, 0);
  if (!eventually([&] { return static_cast<bool>(http->Get("/status")); }, 15s)) {
    ADD_FAILURE() << "WebKitWebDriver did not answer";
    return false;
  }

  // With "ignore" the driver leaves an open prompt standing when a command meets it, so that a
  // test can answer it.
  SortedJson caps = {{"capabilities",
                      {{"alwaysMatch",
                        {{"webkitgtk:browserOptions", {{"binary", TESSAVON_WINDOW_BINARY}, {"args", {"--automation"}}}},
                         {"unhandledPromptBehavior", "ignore"}}}}}};
  auto res = http->Post("/session", write_json(caps), "application/json");
  if (!res || res->status != 200) {
    ADD_FAILURE() << "no session: " << (res ? res->body : "no answer");
    return false;
  }
  session = (*parse_json(res->body))["value"]["sessionId"].get<std::string>();
  return true;
}

// The session is deleted while the driver still runs to take the request, and `home` goes after
// both processes, whose logs lie in it. The checks cover a start that failed halfway; the error
// code keeps a failed removal from throwing.
Desktop::~Desktop() {
  if (http && !session.empty()) http->Delete("/session/" + session);
  driver.stop();
  xvfb.stop();
  std::error_code ec;
  if (!home.empty()) std::filesystem::remove_all(home, ec);
}

// Methods other than GET are sent as POST. A missing or unreadable answer gives null; an error
// status fails the test but still returns the "value", which then describes the error.
SortedJson Desktop::command(const std::string& method, const std::string& path, const SortedJson& body) {
  const std::string url = "/session/" + session + path;
  httplib::Result res = method == "GET" ? http->Get(url) : http->Post(url, write_json(body), "application/json");
  if (!res) {
    ADD_FAILURE() << method << " " << path << ": no answer";
    return nullptr;
  }
  auto parsed = parse_json(res->body);
  if (!parsed) {
    ADD_FAILURE() << method << " " << path << ": " << res->body;
    return nullptr;
  }
  if (res->status != 200) ADD_FAILURE() << method << " " << path << ": " << res->body;
  return (*parsed)["value"];
}

SortedJson Desktop::execute(const std::string& script, const SortedJson& args) {
  return command("POST", "/execute/sync", {{"script", script}, {"args", args}});
}

std::optional<SortedJson> Desktop::try_execute(const std::string& script) {
  auto res = http->Post("/session/" + session + "/execute/sync",
                        write_json(SortedJson{{"script", script}, {"args", SortedJson::array()}}), "application/json");
  if (!res || res->status != 200) return std::nullopt;
  auto parsed = parse_json(res->body);
  if (!parsed) return std::nullopt;
  return (*parsed)["value"];
}

// The driver appends its completion callback to `args`: without arguments it is arguments[0],
// after one, as in invoke(), arguments[1]. The call returns once the script has called it.
SortedJson Desktop::execute_async(const std::string& script, const SortedJson& args) {
  return command("POST", "/execute/async", {{"script", script}, {"args", args}});
}

namespace {
std::vector<std::string> window_ids(const std::string& search) {
  std::istringstream in(run_command("xdotool search --onlyvisible " + search + " 2>/dev/null"));
  std::vector<std::string> ids;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}
}  // namespace

std::vector<std::string> Desktop::tessavon_windows() { return window_ids("--name '^Tessavon$'"); }

std::vector<std::string> Desktop::visible_windows() { return window_ids("--name ''"); }

bool Desktop::press_close_button(const std::string& window) { return send_close_request(display, window); }

bool Desktop::shows(const std::string& selector) {
  return execute("return document.querySelector(arguments[0]) !== null", {selector}) == true;
}

void Desktop::click(const std::string& selector) {
  execute("document.querySelector(arguments[0]).click()", {selector});
}

bool Desktop::set_input(const std::string& id, const std::string& value) {
  // The value React last drew into the field is in the props it keeps on
  // the element. A page busy with an earlier change of the field can draw
  // that one over the new value: then the value is set once more.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Assigning input.value directly would go through React's own setter on the element, and the
    // event would then look like no change. The event must bubble, because React listens further
    // up the page.
    execute(
        "const input = document.getElementById(arguments[0]);"
        "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[1]);"
        "input.dispatchEvent(new Event('input', {bubbles: true}));",
        {id, value});
    const bool drawn = eventually(
        [&] {
          // The props key ends in a suffix that differs between page loads, hence the search by
          // prefix. Without such a key the element's own value decides.
          return execute(
                     "const input = document.getElementById(arguments[0]);"
                     "const props = Object.keys(input).find((k) => k.startsWith('__reactProps$'));"
                     "return input.value === arguments[1] && (!props || input[props].value === arguments[1]);",
                     {id, value}) == true;
        },
        1s);
    if (drawn) return true;
  }
  return false;
}

// Each click waits for its target, up to 20 seconds a step. The id stands unquoted in the
// selector, so it must be a valid CSS identifier, such as schlag-nordweizen.
bool Desktop::open_record_card(const std::string& schlag_id) {
  if (!eventually([&] { return shows("[data-testid=nav-schlagkartei]"); }, 20s)) return false;
  click("[data-testid=nav-schlagkartei]");
  const std::string open = "[data-testid=schlagkartei-open-" + schlag_id + "]";
  if (!eventually([&] { return shows(open); }, 20s)) return false;
  click(open);
  return eventually([&] { return shows("[data-testid=schlagkartei-detail] [data-testid=massnahme-form]"); }, 20s);
}

// The bridge receives the request as one JSON string. A rejected promise calls `done` as well, so
// a refused command comes back as "err" instead of hanging until the script time-out.
SortedJson Desktop::invoke(const std::string& cmd, const SortedJson& args) {
  return execute_async(
      "const done = arguments[1];"
      "window.webkit.messageHandlers.tessavon.postMessage(arguments[0])"
      "  .then(r => done({ok: r}), e => done({err: e && e.message !== undefined ? e.message : String(e)}));",
      {write_json(SortedJson{{"kind", "invoke"}, {"cmd", cmd}, {"args", args}})});
}

namespace {

// `bits` is the number of pending bits minus eight, so a byte is ready at zero or above. For
// "TWFu", T leaves -2, W brings 4 and yields 'M', F brings 2 and yields 'a', u brings 0 and yields
// 'n'. Padding and line breaks are skipped.
std::string base64_decode(const std::string& in) {
  static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (const char c : in) {
    const auto pos = chars.find(c);
    if (pos == std::string::npos) continue;
    val = (val << 6) + static_cast<int>(pos);
    bits += 6;
    if (bits >= 0) {
      out += static_cast<char>((val >> bits) & 0xFF);
      bits -= 8;
    }
  }
  return out;
}

}  // namespace

bool Desktop::screenshot(const std::string& name) {
  // An animation frame callback runs before its paint, so the second one shows that the first
  // frame is through.
  execute_async(
      "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));");
  // The window paints its page without GL, and WebKit answers a screenshot
  // of such a page at its next paint: an idle page would never answer. While
  // the shot is taken, an empty pixel comes and goes in a corner every
  // 150 ms, which paints nothing the shot could show.
  execute(
      "window.__shotPaint = setInterval(() => { const m = document.createElement('div');"
      "  m.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';"
      "  document.body.appendChild(m); requestAnimationFrame(() => requestAnimationFrame(() => m.remove())); }, 150);");
  const auto png = command("GET", "/screenshot");
  // The timer is cleared before the answer is checked, so a failed shot does not leave it running
  // in the page.
  execute("clearInterval(window.__shotPaint); delete window.__shotPaint;");
  if (!png.is_string()) return false;
  std::filesystem::create_directories(TESSAVON_SCREENSHOT_DIR);
  std::ofstream out(std::filesystem::path(TESSAVON_SCREENSHOT_DIR) / name, std::ios::binary);
  out << base64_decode(png.get<std::string>());
  return static_cast<bool>(out);
}

}  // namespace tessavon::window_test
