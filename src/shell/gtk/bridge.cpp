#include "shell/gtk/bridge.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "shell/rules/bridge_protocol.hpp"
#include "shell/shell.hpp"

namespace keyvane::shell {

namespace {

struct BridgeState {
  std::string secret;
  CallHandler on_call;
  WebKitWebView* const* view;
};

// Where a large envelope goes apart from its reply: the bridge script's own deliverer, which
// takes it only with this launch's secret and only for a call of its page still in flight.
constexpr std::string_view kDeliverApart = "return window.__keyvaneDeliver(key, id, envelope);";

// A reply this large is a catalogue. Reading and writing it leaves megabytes of freed memory
// scattered through malloc's heaps (the worker thread's arena above all), which malloc keeps
// for the life of the window unless asked to give it back.
constexpr std::size_t kLargeReply = 64 * 1024;

// Who a reply goes back to: the page's reply handle, the script context it came from, and for
// an envelope sent apart, the view (held weakly: the window may be gone by the time a reply
// is settled), the call's id and the launch secret.
struct ReplyTarget {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  GWeakRef* view;  // owned; strong references to the view are only taken on the main thread
  std::string id;
  std::string secret;
};

// What travels to the main loop: the reply's target and the text to settle it with.
struct Delivery {
  ReplyTarget to;
  std::string envelope;  // empty for an outright refusal
  std::string refusal;
};

void free_delivery(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  const bool large = delivery->envelope.size() >= kLargeReply;
  webkit_script_message_reply_unref(delivery->to.reply);
  g_object_unref(delivery->to.js);
  g_weak_ref_clear(delivery->to.view);
  delete delivery->to.view;
  delete delivery;
  // The command's own buffers are gone by now (see ReplySlot::settle_text), and so is the text.
  if (large) malloc_trim(0);
}

void reply_with_text(Delivery* delivery) {
  if (!delivery->envelope.empty()) {
    // Handed over as text; the bridge script parses it in the page.
    JSCValue* value = jsc_value_new_string(delivery->to.js, delivery->envelope.c_str());
    if (value) {
      webkit_script_message_reply_return_value(delivery->to.reply, value);
      g_object_unref(value);
      return;
    }
    delivery->refusal = "the reply could not be handed to the page";
  }
  webkit_script_message_reply_return_error_message(delivery->to.reply, delivery->refusal.c_str());
}

// The envelope has reached the page's deliverer (or could not): only now does the reply go,
// empty when the page took the envelope, else carrying it as a small reply does.
void on_delivered_apart(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Delivery, void (*)(Delivery*)> delivery(static_cast<Delivery*>(data),
                                                          [](Delivery* d) { free_delivery(d); });
  GError* error = nullptr;
  bool taken = false;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, &error)) {
    taken = jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  if (!taken) {
    reply_with_text(delivery.get());
    return;
  }
  JSCValue* empty = jsc_value_new_string(delivery->to.js, "");
  webkit_script_message_reply_return_value(delivery->to.reply, empty);
  g_object_unref(empty);
}

gboolean deliver(gpointer data) {
  auto* delivery = static_cast<Delivery*>(data);
  if (delivery->envelope.size() < kLargeReply || delivery->to.id.empty()) {
    reply_with_text(delivery);
    free_delivery(delivery);
    return G_SOURCE_REMOVE;
  }
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(delivery->to.view));
  if (!view) {
    reply_with_text(delivery);
    free_delivery(delivery);
    return G_SOURCE_REMOVE;
  }
  // A GVariant's text crosses to the web process without a script value made here.
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "key", g_variant_new_string(delivery->to.secret.c_str()));
  g_variant_dict_insert_value(&arguments, "id", g_variant_new_string(delivery->to.id.c_str()));
  g_variant_dict_insert_value(&arguments, "envelope",
                              g_variant_new_string(delivery->envelope.c_str()));
  webkit_web_view_call_async_javascript_function(
      view, kDeliverApart.data(), static_cast<gssize>(kDeliverApart.size()),
      g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, on_delivered_apart, delivery);
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

// Hands a settled reply to the main loop; the only way any thread touches WebKit or JSC. The
// delivery takes over the target's reply handle and context, and frees itself once the reply
// has gone.
void post(ReplyTarget& to, std::string envelope, std::string refusal) {
  // The view's weak reference is handed over, not copied: a copy takes a strong reference,
  // here on whichever thread settles the reply, and its release could end the view there.
  auto* delivery = new Delivery{
      {to.reply, to.js, to.view, to.id, to.secret}, std::move(envelope), std::move(refusal)};
  to.view = nullptr;
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver, delivery, nullptr);
}

// Owns one pending reply. Settled once from any thread; if the command's reply is dropped
// without ever completing, the page still gets an answer instead of waiting for ever.
class ReplySlot {
 public:
  ReplySlot(WebKitScriptMessageReply* reply, JSCContext* js, std::string name, std::string id,
            const BridgeState& state)
      : to_{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js)), new GWeakRef,
            std::move(id), state.secret},
        name_(std::move(name)) {
    g_weak_ref_init(to_.view, *state.view);
  }
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;
  ~ReplySlot() {
    if (!sent_.exchange(true)) {
      post(to_, reply_envelope(false, Json("command " + name_ + " ended without a reply")), {});
    }
  }
  void settle(bool ok, const Json& value, std::string_view code) {
    if (sent_.exchange(true)) return;
    post(to_, reply_envelope(ok, value, code), {});
  }
  void settle_text(std::string value_json) {
    if (sent_.exchange(true)) return;
    std::string envelope = success_envelope(value_json);
    // Freed before the main loop can see the reply, so that its trim finds it free.
    std::string().swap(value_json);
    post(to_, std::move(envelope), {});
  }

 private:
  ReplyTarget to_;  // its handle, context and view go to the one delivery posted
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

  auto slot = std::make_shared<ReplySlot>(reply, js, call->name, call->id, *state);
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
                    WebKitWebView* const* view, CallHandler on_call) {
  auto* state = new BridgeState{secret, std::move(on_call), view};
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
