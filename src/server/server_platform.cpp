#include "server/server_platform.h"

#include <future>

#include "app/setup.h"
#include "core/clock.h"
#include "platform/core/embedded_files.h"
#include "server/compression.h"
#include "shell/open_policy.h"
#include "sync/lan/lan_address.h"

namespace tessavon::server {

std::string ServerPlatform::version() const { return std::string(kAppVersion); }

std::optional<std::filesystem::path> ServerPlatform::next_dialog_answer(const char* kind,
                                                                        const FileDialogOptions& options) {
  std::lock_guard lock(mutex_);
  Json filters = Json::array();
  for (const auto& f : options.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
  dialogs_.push_back(
      {{"kind", kind}, {"title", options.title}, {"filters", filters}, {"defaultFileName", options.default_file_name}});
  if (dialog_answers_.empty()) return std::nullopt;
  auto answer = dialog_answers_.front();
  dialog_answers_.pop_front();
  return answer;
}

std::optional<std::filesystem::path> ServerPlatform::pick_open_file(const FileDialogOptions& options) {
  return next_dialog_answer("open", options);
}

std::optional<std::filesystem::path> ServerPlatform::pick_save_file(const FileDialogOptions& options) {
  return next_dialog_answer("save", options);
}

Status ServerPlatform::open_url(std::string_view url) {
  if (!shell::is_openable_url(url)) return fail(std::string(shell::kUrlSchemeRefused));
  std::lock_guard lock(mutex_);
  opened_.push_back(std::string(url));
  return {};
}

Status ServerPlatform::open_path(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  opened_.push_back(path.string());
  return {};
}

void ServerPlatform::emit_event(std::string_view name, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({{"event", std::string(name)}, {"payload", payload}});
  }
  event_arrived_.notify_all();
}

Result<std::string> ServerPlatform::lan_ipv4_address() {
  if (lan_on_loopback_) return std::string("127.0.0.1");
  return sync::find_lan_ipv4_address();
}

std::vector<Json> ServerPlatform::events_since(std::size_t from, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  event_arrived_.wait_for(lock, wait, [&] { return events_.size() > from; });
  std::vector<Json> out;
  for (std::size_t i = from; i < events_.size(); ++i) out.push_back(events_[i]);
  return out;
}

void ServerPlatform::configure_updater(platform::UpdaterConfig updater) {
  services_ = std::make_unique<platform::ShellServices>(*this, std::move(updater), [this] {
    std::lock_guard lock(mutex_);
    ++relaunches_;
  });
}

Result<std::string> ServerPlatform::shell_service(std::string_view service, const SortedJson& args) {
  if (!services_) return fail("Unbekannter Dienst: " + std::string(service));
  return services_->call(service, args);
}

void ServerPlatform::queue_dialog_answer(std::optional<std::filesystem::path> answer) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(answer));
}

Json ServerPlatform::snapshot() const {
  std::lock_guard lock(mutex_);
  return Json{{"dialogs", dialogs_}, {"opened", opened_}, {"events", events_}, {"relaunches", relaunches_}};
}

bool is_loopback_host(std::string_view host) {
  std::string_view name = host;
  if (name.starts_with('[')) {
    const auto close = name.find(']');
    if (close == std::string_view::npos) return false;
    const auto rest = name.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) return false;
    name = name.substr(1, close - 1);
    return name == "::1";
  }
  if (const auto colon = name.rfind(':'); colon != std::string_view::npos) {
    const auto port = name.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
    name = name.substr(0, colon);
  }
  return name == "127.0.0.1" || name == "localhost";
}

namespace {

constexpr const char* kText = "text/plain; charset=utf-8";

bool refuse_foreign_host(const httplib::Request& req, httplib::Response& res) {
  if (is_loopback_host(req.get_header_value("Host"))) return false;
  res.status = 403;
  res.set_content("Zugriff nur von diesem Rechner erlaubt.", kText);
  return true;
}

// Whatever escapes a route is a programming fault: logged, and answered with
// a text rather than the library's empty 500. Before any route, the answer's
// encoding is chosen and a request to a name other than loopback refused.
void install_guards(httplib::Server& server) {
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr fault) {
    log_panic(describe_panic(fault, std::source_location::current()));
    res.status = 500;
    res.set_content(std::string(shell::kPanicAnswer), kText);
  });
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    take_encoding_choice(req);
    return refuse_foreign_host(req, res) ? httplib::Server::HandlerResponse::Handled
                                         : httplib::Server::HandlerResponse::Unhandled;
  });
}

// The JSON arguments in a call's body (an empty object for an empty body),
// or none once the reader's refusal is answered with 400.
std::optional<SortedJson> call_arguments(const httplib::Request& req, httplib::Response& res) {
  if (req.body.empty()) return SortedJson::object();
  auto parsed = parse_json(req.body);
  if (!parsed) {
    res.status = 400;
    res.set_content(parsed.error(), kText);
    return std::nullopt;
  }
  return std::move(*parsed);
}

// A command's or a service's answer: 200 with its JSON, or 400 with its error text.
void answer_call(const httplib::Request& req, httplib::Response& res, Result<std::string> answer) {
  if (answer) {
    res.status = 200;
    set_answer(req, res, std::move(*answer), "application/json");
  } else {
    res.status = 400;
    set_answer(req, res, answer.error(), kText);
  }
}

// POST /invoke/{command} through the dispatcher, waiting for its answer, and
// POST /shell/{service} to the shell's own services.
void install_call_routes(httplib::Server& server, shell::Dispatcher& dispatcher, ServerPlatform& platform) {
  server.Post(R"(/invoke/([A-Za-z0-9_]+))", [&dispatcher](const httplib::Request& req, httplib::Response& res) {
    auto args = call_arguments(req, res);
    if (!args) return;
    tessavon::CommandCall call;
    call.name = req.matches[1];
    call.args = std::move(*args);
    std::promise<tessavon::Answer> answered;
    auto future = answered.get_future();
    call.respond = [&answered](tessavon::Answer a) { answered.set_value(std::move(a)); };
    dispatcher.invoke(std::move(call));
    answer_call(req, res, future.get());
  });

  server.Post(R"(/shell/([A-Za-z0-9_]+))", [&platform](const httplib::Request& req, httplib::Response& res) {
    auto args = call_arguments(req, res);
    if (!args) return;
    answer_call(req, res, platform.shell_service(std::string(req.matches[1]), *args));
  });
}

// Events to the page as Server-Sent Events: one "data:" line with
// {"event": name, "payload": …} per event, from the time of connecting.
void install_event_stream(httplib::Server& server, ServerPlatform& platform) {
  server.Get("/events", [&platform](const httplib::Request&, httplib::Response& res) {
    const std::size_t start = platform.events_since(0, std::chrono::milliseconds(0)).size();
    auto next = std::make_shared<std::size_t>(start);
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider("text/event-stream", [&platform, next](size_t, httplib::DataSink& sink) {
      auto events = platform.events_since(*next, std::chrono::milliseconds(500));
      std::string chunk;
      for (const auto& e : events) chunk += "data: " + write_json(e) + "\n\n";
      if (chunk.empty()) chunk = ": keep-alive\n\n";
      *next += events.size();
      return sink.write(chunk.data(), chunk.size());
    });
  });
}

// A test hook's body when it is an object that `fits`; else none, once 400
// is answered with the shape the hook expects.
std::optional<SortedJson> hook_body(const httplib::Request& req, httplib::Response& res, const char* expected,
                                    bool (*fits)(SortedJson&)) {
  auto parsed = parse_json(req.body);
  if (!parsed || !parsed->is_object() || !fits(*parsed)) {
    res.status = 400;
    res.set_content(expected, "text/plain");
    return std::nullopt;
  }
  return std::move(*parsed);
}

void install_test_routes(httplib::Server& server, ServerPlatform& platform) {
  // Raise an event as the menu would, {"event": name, "payload": …}.
  server.Post("/test/event", [&platform](const httplib::Request& req, httplib::Response& res) {
    auto body =
        hook_body(req, res, "expected {\"event\": string}", [](SortedJson& b) { return b["event"].is_string(); });
    if (!body) return;
    platform.emit_event((*body)["event"].get<std::string>(), to_ordered((*body)["payload"]));
    res.set_content("null", "application/json");
  });

  // The next file dialog answers with {"path": "..."} or cancels with
  // {"path": null}.
  server.Post("/test/dialog", [&platform](const httplib::Request& req, httplib::Response& res) {
    auto body = hook_body(req, res, "expected {\"path\": string|null}", [](SortedJson&) { return true; });
    if (!body) return;
    const auto& p = (*body)["path"];
    platform.queue_dialog_answer(p.is_string() ? std::optional<std::filesystem::path>(p.get<std::string>())
                                               : std::nullopt);
    res.set_content("null", "application/json");
  });

  // The clock of the sync records set wrong or right again,
  // {"offsetMillis": whole number} ahead of the computer's (0: right).
  server.Post("/test/clock", [](const httplib::Request& req, httplib::Response& res) {
    auto body = hook_body(req, res, "expected {\"offsetMillis\": integer}",
                          [](SortedJson& b) { return b["offsetMillis"].is_number_integer(); });
    if (!body) return;
    set_clock_offset_for_tests((*body)["offsetMillis"].get<std::int64_t>());
    res.set_content("null", "application/json");
  });

  server.Get("/test/platform", [&platform](const httplib::Request& req, httplib::Response& res) {
    set_answer(req, res, write_json(platform.snapshot()), "application/json");
  });
}

// The front end's files from `static_dir`, or those embedded in the program.
// The embedded ones are a route that matches any path, so it must be added
// after every other route.
void install_front_end_files(httplib::Server& server, const std::optional<std::filesystem::path>& static_dir) {
  server.set_file_extension_and_mimetype_mapping("js", "text/javascript");
  server.set_file_extension_and_mimetype_mapping("mjs", "text/javascript");
  if (static_dir) {
    server.set_mount_point("/", static_dir->string());
    return;
  }
  server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    const platform::EmbeddedFile* file = platform::find_embedded_file(req.path);
    if (!file) {
      res.status = 404;
      res.set_content("Nicht gefunden.", kText);
      return;
    }
    std::string type(file->mime);
    if (type.starts_with("text/") || type == "application/json") type += "; charset=utf-8";
    set_answer(req, res, std::string_view(reinterpret_cast<const char*>(file->bytes.data()), file->bytes.size()), type);
  });
}

}  // namespace

void install_routes(httplib::Server& server, shell::Dispatcher& dispatcher, ServerPlatform& platform,
                    const std::optional<std::filesystem::path>& static_dir) {
  install_guards(server);
  install_call_routes(server, dispatcher, platform);
  install_event_stream(server, platform);
  install_test_routes(server, platform);
  install_front_end_files(server, static_dir);
}

}  // namespace tessavon::server
