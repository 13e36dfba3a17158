#include "server/server_platform.h"

#include <future>

#include "lib/setup.h"

namespace tessavon::server {

std::string ServerPlatform::version() const { return std::string(kAppVersion); }

std::optional<std::filesystem::path> ServerPlatform::next_dialog_answer(const char* kind,
                                                                         const FileDialogOptions& options) {
  std::lock_guard lock(mutex_);
  Json filters = Json::array();
  for (const auto& f : options.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
  dialogs_.push_back({{"kind", kind}, {"title", options.title}, {"filters", filters},
                      {"defaultFileName", options.default_file_name}});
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
  std::lock_guard lock(mutex_);
  events_.push_back({{"event", std::string(name)}, {"payload", payload}});
}

void ServerPlatform::queue_dialog_answer(std::optional<std::filesystem::path> answer) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(answer));
}

Json ServerPlatform::snapshot() const {
  std::lock_guard lock(mutex_);
  return Json{{"dialogs", dialogs_}, {"opened", opened_}, {"events", events_}};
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

bool refuse_foreign_host(const httplib::Request& req, httplib::Response& res) {
  if (is_loopback_host(req.get_header_value("Host"))) return false;
  res.status = 403;
  res.set_content("Zugriff nur von diesem Rechner erlaubt.", "text/plain; charset=utf-8");
  return true;
}

}  // namespace

void install_routes(httplib::Server& server, commands::Dispatcher& dispatcher, ServerPlatform& platform) {
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    return refuse_foreign_host(req, res) ? httplib::Server::HandlerResponse::Handled
                                         : httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post(R"(/invoke/([A-Za-z0-9_]+))", [&dispatcher](const httplib::Request& req, httplib::Response& res) {
    commands::CommandCall call;
    call.name = req.matches[1];
    if (!req.body.empty()) {
      auto parsed = parse_json(req.body);
      if (!parsed) {
        res.status = 400;
        res.set_content(parsed.error(), "text/plain; charset=utf-8");
        return;
      }
      call.args = std::move(*parsed);
    }
    std::promise<commands::Answer> answered;
    auto future = answered.get_future();
    call.respond = [&answered](commands::Answer a) { answered.set_value(std::move(a)); };
    dispatcher.invoke(std::move(call));
    auto answer = future.get();
    if (answer) {
      res.status = 200;
      res.set_content(*answer, "application/json");
    } else {
      res.status = 400;
      res.set_content(answer.error(), "text/plain; charset=utf-8");
    }
  });

  // Test hook: the next file dialog answers with {"path": "..."} or cancels
  // with {"path": null}.
  server.Post("/test/dialog", [&platform](const httplib::Request& req, httplib::Response& res) {
    auto parsed = parse_json(req.body);
    if (!parsed || !parsed->is_object()) {
      res.status = 400;
      res.set_content("expected {\"path\": string|null}", "text/plain");
      return;
    }
    const auto& p = (*parsed)["path"];
    platform.queue_dialog_answer(p.is_string() ? std::optional<std::filesystem::path>(p.get<std::string>())
                                               : std::nullopt);
    res.set_content("null", "application/json");
  });

  server.Get("/test/platform", [&platform](const httplib::Request&, httplib::Response& res) {
    res.set_content(write_json(platform.snapshot()), "application/json");
  });
}

}  // namespace tessavon::server
