// The command bridge: the page's postMessage calls on the "tessavon"
// handler, answered through WebKit's reply object.
//
// A reply is answered exactly once and only on the GTK thread: sync
// commands answer while the handler runs, task commands and the shell's
// services from a worker, marshalled back. Should a call's last answerer
// go away without answering, the page still gets an error instead of a
// promise that never settles.
#include "platform/gtk/shell.h"

namespace tessavon::platform::gtk {

namespace {

class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    const bool answered = answered_;
    MainThread::post([reply, context, answered] {
      if (!answered) webkit_script_message_reply_return_error_message(reply, "Der Aufruf blieb unbeantwortet.");
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  // Any thread.
  static void answer(const std::shared_ptr<PendingReply>& self, Result<std::string> result) {
    MainThread::post([self, result = std::move(result)] {
      if (self->answered_) return;
      self->answered_ = true;
      if (result) {
        JSCValue* value = jsc_value_new_string(self->context_, result->c_str());
        webkit_script_message_reply_return_value(self->reply_, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(self->reply_, result.error().c_str());
      }
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;  // GTK thread only
};

void call_shell_service(Shell& shell, const std::shared_ptr<PendingReply>& reply, std::string service,
                        SortedJson args) {
  if (service == "app_version") {
    PendingReply::answer(reply, write_json(Json(shell.platform.version())));
    return;
  }
  if (service == "window_close_reply") {
    const auto answer = args.is_object() && args.contains("answer") && args["answer"].is_string()
                            ? args["answer"].get<std::string>()
                            : std::string();
    if (Status done = answer_close(shell, answer); !done) {
      PendingReply::answer(reply, fail(std::move(done.error())));
    } else {
      PendingReply::answer(reply, std::string("null"));
    }
    return;
  }
  // The updater waits for the network: never on the GTK thread.
  shell.pool->submit([&shell, reply, service = std::move(service), args = std::move(args)] {
    PendingReply::answer(reply, shell.services->call(service, args));
  });
}

void handle_message(Shell& shell, JSCValue* value, const std::shared_ptr<PendingReply>& reply) {
  if (!jsc_value_is_string(value)) {
    PendingReply::answer(reply, fail("Ungültiger Aufruf: erwartet wird JSON-Text."));
    return;
  }
  gchar* raw_text = jsc_value_to_string(value);
  const std::string text = raw_text ? raw_text : "";
  g_free(raw_text);
  auto message = parse_json(text);
  if (!message) {
    PendingReply::answer(reply, fail("Ungültiger Aufruf: kein gültiger JSON-Text (" + message.error() + ")."));
    return;
  }
  if (!message->is_object() || !(*message)["kind"].is_string()) {
    PendingReply::answer(reply, fail("Ungültiger Aufruf: erwartet wird {kind, …}."));
    return;
  }
  const std::string kind = (*message)["kind"].get<std::string>();
  SortedJson args = message->contains("args") ? (*message)["args"] : SortedJson::object();
  if (args.is_null()) args = SortedJson::object();

  if (!shell.dispatcher || !shell.services) {
    PendingReply::answer(reply, fail("Das Programm startet noch."));
    return;
  }
  if (kind == "invoke" && (*message)["cmd"].is_string()) {
    tessavon::CommandCall call;
    call.name = (*message)["cmd"].get<std::string>();
    call.args = std::move(args);
    call.respond = [reply](tessavon::Answer answer) { PendingReply::answer(reply, std::move(answer)); };
    if (shell.startup && shell.startup->take(call)) return;
    shell.dispatcher->invoke(std::move(call));
  } else if (kind == "shell" && (*message)["service"].is_string()) {
    call_shell_service(shell, reply, (*message)["service"].get<std::string>(), std::move(args));
  } else {
    PendingReply::answer(reply, fail("Ungültiger Aufruf: unbekannte Art \"" + kind + "\"."));
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  auto reply = std::make_shared<PendingReply>(raw_reply, jsc_value_get_context(value));
  // An exception must not unwind through GTK's C frames (that ends the
  // program); a fault here is logged and the call still answered.
  try {
    handle_message(shell, value, reply);
  } catch (...) {
    log_panic(describe_panic(std::current_exception(), std::source_location::current()));
    PendingReply::answer(reply, fail(std::string(shell::kPanicAnswer)));
  }
  return TRUE;
}

}  // namespace

void install_bridge(Shell& shell, WebKitUserContentManager* content) {
  g_signal_connect(content, "script-message-with-reply-received::tessavon", G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "tessavon", nullptr);
}

}  // namespace tessavon::platform::gtk
