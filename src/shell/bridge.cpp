#include "shell/bridge.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "shell/bridge_protocol.hpp"
#include "shell/shell.hpp"

namespace keyvane::shell {

namespace {

struct BridgeState {
  std::string secret;
  CallHandler on_call;
};

// A reply this large is a catalogue. Reading and writing it leaves megabytes of freed memory
// scattered through malloc's heaps (the worker thread's arena above all), which malloc keeps
// for the life of the window unless asked to give it back.
constexpr std::size_t kLargeReply = 64 * 1024;

// What travels to the main loop: the reply handle and the text to settle it with.
struct Delivery {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::string envelope;  // empty for an outright refusal
  std::string refusal;
};

void free_delivery(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  const bool large = delivery->envelope.size() >= kLargeReply;
  webkit_script_message_reply_unref(delivery->reply);
  g_object_unref(delivery->js);
  delete delivery;
  // The command's own buffers are gone by now (see ReplySlot::settle_text), and so is the text.
  if (large) malloc_trim(0);
}

gboolean deliver(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  if (!delivery->envelope.empty()) {
    // Handed over as text; the bridge script parses it in the page.
    JSCValue* value = jsc_value_new_string(delivery->js, delivery->envelope.c_str());
    if (value) {
      webkit_script_message_reply_return_value(delivery->reply, value);
      g_object_unref(value);
      return G_SOURCE_REMOVE;
    }
    delivery->refusal = "the reply could not be handed to the page";
  }
  webkit_script_message_reply_return_error_message(delivery->reply, delivery->refusal.c_str());
  return G_SOURCE_REMOVE;
}

// Hands a settled reply to the main loop; the only way any thread touches WebKit or JSC.
void post(WebKitScriptMessageReply* reply, JSCContext* js, std::string envelope,
          std::string refusal) {
  auto* delivery = new Delivery{reply, js, std::move(envelope), std::move(refusal)};
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver, delivery, free_delivery);
}

// Owns one pending reply. Settled once from any thread; if the command's reply is dropped
// without ever completing, the page still gets an answer instead of waiting for ever.
class ReplySlot {
 public:
  ReplySlot(WebKitScriptMessageReply* reply, JSCContext* js, std::string name)
      : reply_(webkit_script_message_reply_ref(reply)),
        js_(JSC_CONTEXT(g_object_ref(js))),
        name_(std::move(name)) {}
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;
  ~ReplySlot() {
    if (!sent_.exchange(true)) {
      post(reply_, js_, reply_envelope(false, Json("command " + name_ + " ended without a reply")),
           {});
    }
  }
  void settle(bool ok, const Json& value, std::string_view code) {
    if (sent_.exchange(true)) return;
    post(reply_, js_, reply_envelope(ok, value, code), {});
  }
  void settle_text(std::string value_json) {
    if (sent_.exchange(true)) return;
    std::string envelope = success_envelope(value_json);
    // Freed before the main loop can see the reply, so that its trim finds it free.
    std::string().swap(value_json);
    post(reply_, js_, std::move(envelope), {});
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
  std::string name_;
  std::atomic<bool> sent_{false};
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  const auto* state = static_cast<const BridgeState*>(data);
  JSCContext* js = jsc_value_get_context(value);

  // The bridge script sends the call as JSON text: turning a large catalogue into a JSC
  // object and back costs far more than one stringify on the page and one parse here.
  // The arguments are read later, by their handler, from this same text.
  SharedText message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message = {std::shared_ptr<const void>(text, g_free), text ? std::string_view(text) : ""};
  }
  auto call = accept_message(std::move(message), state->secret);
  if (!call) {
    webkit_script_message_reply_return_error_message(reply, call.error().c_str());
    return TRUE;
  }

  auto slot = std::make_shared<ReplySlot>(reply, js, call->name);
  CommandCall command{
      call->name, std::move(call->args),
      CommandReply([slot](bool ok, const Json& value,
                          std::string_view code) { slot->settle(ok, value, code); },
                   [slot](std::string json_text) { slot->settle_text(std::move(json_text)); })};
  state->on_call(command);
  return TRUE;
}

void run_job(gpointer data, gpointer) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  try {
    (*job)();
  } catch (...) {
    // A job that throws still releases its reply, which then answers the page.
  }
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, const std::string& secret,
                    CallHandler on_call) {
  auto* state = new BridgeState{secret, std::move(on_call)};
  std::string signal = std::string("script-message-with-reply-received::") + BRIDGE_HANDLER;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message), state,
      [](gpointer data, GClosure*) { delete static_cast<BridgeState*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, BRIDGE_HANDLER,
                                                                         nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(secret).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

Executor pool_executor() {
  static GThreadPool* pool = g_thread_pool_new(run_job, nullptr, -1, FALSE, nullptr);
  return [](Job job) { g_thread_pool_push(pool, new Job(std::move(job)), nullptr); };
}

}  // namespace keyvane::shell
