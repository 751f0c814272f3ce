// The page's calls and their replies on Windows: each message judged by the bridge protocol,
// and each reply, finished on any thread, posted to the window's thread for the document that
// asked.
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/wide_win32.hpp"
#include "shell/rules/bridge_protocol.hpp"
#include "shell/rules/navigation_rules.hpp"
#include "shell/win32/window.hpp"

namespace keyvane::shell {

namespace {

using namespace webview2;

struct Delivery {
  std::uint64_t document;  // the document that asked
  std::string text;        // the tagged reply, as the page reads it
};

// The one road from a worker thread to WebView2: the reply is posted to the window's thread,
// and dropped when the window is gone.
void post_reply(HWND hwnd, std::uint64_t document, std::string text) {
  auto* delivery = new Delivery{document, std::move(text)};
  if (!::PostMessageW(hwnd, kDeliverMessage, 0, reinterpret_cast<LPARAM>(delivery))) {
    delete delivery;
  }
}

// A reply for a document that is gone is dropped: its id may name a call of the new one.
void deliver(Window& win, std::unique_ptr<Delivery> delivery) {
  if (!win.view || win.gave_up || delivery->document != win.document) return;
  win.view->PostWebMessageAsString(widen(delivery->text).c_str());
}

// Owns one pending reply: settled once from any thread; a reply dropped without completing
// still answers the page.
class ReplySlot {
 public:
  ReplySlot(HWND hwnd, std::uint64_t document, std::string id, std::string name)
      : hwnd_(hwnd), document_(document), id_(std::move(id)), name_(std::move(name)) {}
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;
  ~ReplySlot() {
    if (!sent_.exchange(true)) {
      post(reply_envelope(false, Json("command " + name_ + " ended without a reply")));
    }
  }
  void settle(bool ok, const Json& value, std::string_view code) {
    if (!sent_.exchange(true)) post(reply_envelope(ok, value, code));
  }
  void settle_text(std::string value_json) {
    if (!sent_.exchange(true)) post(success_envelope(value_json));
  }

 private:
  void post(const std::string& envelope) {
    post_reply(hwnd_, document_, tagged_reply(id_, envelope));
  }
  HWND hwnd_;
  std::uint64_t document_;
  std::string id_;
  std::string name_;
  std::atomic<bool> sent_{false};
};

// A copied auth key is cleared from the clipboard a minute later if the clipboard still holds
// it, read back as any program reads it; whatever was copied since, or a clipboard another
// program has open at the moment, is left alone.
void clear_clipboard_if_holds(HWND hwnd, const std::string& text) {
  if (text.empty() || !::OpenClipboard(hwnd)) return;
  bool holds = false;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* now = static_cast<const wchar_t*>(::GlobalLock(data))) {
      holds = widen(text) == now;
      ::GlobalUnlock(data);
    }
  }
  if (holds) ::EmptyClipboard();
  ::CloseClipboard();
}

}  // namespace

HRESULT on_web_message(Window& win, ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  // A frame of another origin never gets an answer, not even a refusal.
  if (!is_own_origin(WEBVIEW2_ORIGIN, take_string(source))) return S_OK;
  LPWSTR raw = nullptr;
  std::string text;
  if (SUCCEEDED(args->TryGetWebMessageAsString(&raw))) text = take_string(raw);
  if (text == kSavesFlushed) {
    // Only ever hastens a close already asked for.
    if (win.closing.settle() && win.hwnd) ::DestroyWindow(win.hwnd);
    return S_OK;
  }
  auto call = accept_message(SharedText::copy_of(text), win.secret);
  if (!call) {
    if (const std::string id = message_id(text); !id.empty()) {
      deliver(win, std::make_unique<Delivery>(Delivery{
                       win.document, tagged_reply(id, reply_envelope(false, Json(call.error())))}));
    }
    return S_OK;
  }
  auto slot = std::make_shared<ReplySlot>(win.hwnd, win.document, call->id, call->name);
  CommandCall command{
      call->name, std::move(call->args),
      CommandReply([slot](bool ok, const Json& value,
                          std::string_view code) { slot->settle(ok, value, code); },
                   [slot](std::string json_text) { slot->settle_text(std::move(json_text)); })};
  if (command.name == ANNOUNCE_CALL || command.name == TOOLTIP_GONE_CALL) {
    command.reply.resolve(Json());
  } else if (command.name == CLEAR_CLIPBOARD_CALL) {
    if (auto text = text_argument(command, CLEAR_CLIPBOARD_CALL)) {
      clear_clipboard_if_holds(win.hwnd, *text);
      command.reply.resolve(Json(true));
    }
  } else {
    win.context->on_call(command);
  }
  return S_OK;
}

void deliver_posted(Window* win, LPARAM lparam) {
  std::unique_ptr<Delivery> delivery(reinterpret_cast<Delivery*>(lparam));
  if (win) deliver(*win, std::move(delivery));
}

}  // namespace keyvane::shell
