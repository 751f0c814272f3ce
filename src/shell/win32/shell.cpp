// The Win32 + WebView2 window: the second backend of run_shell. It turns the runtime's events
// into the shared rules (assets, bridge protocol, navigation, context menu, web-process ends);
// WebView2 is reached only through the interfaces declared in webview2.hpp.
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/wide_win32.hpp"
#include "shell/rules/bridge_protocol.hpp"
#include "shell/rules/close_rules.hpp"
#include "shell/rules/context_menu_rules.hpp"
#include "shell/rules/navigation_rules.hpp"
#include "shell/rules/web_process_rules.hpp"
#include "shell/shell.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/webview2.hpp"
#include "shell/win32/webview2_loader.hpp"

namespace keyvane::shell {

namespace {

using namespace webview2;

constexpr const wchar_t* kWindowClass = L"com.brontel.keyvane.window";
// A reply finished on any thread reaches the window's thread as this message; its LPARAM owns
// a Delivery.
constexpr UINT kDeliverMessage = WM_APP + 1;
// The browser process ended: the view is made anew once the runtime's handler has returned.
constexpr UINT kRecreateMessage = WM_APP + 2;
constexpr UINT_PTR kFlushTimer = 1;
// What the page sends once it has no save left unanswered, when the window asked it to close.
constexpr const char* kSavesFlushed = "keyvane-saves-flushed";

constexpr const wchar_t* kGaveUp =
    L"The page stopped working several times in a row, so it is not shown again. Close Keyvane "
    L"and start it again; the catalogue is saved.";

std::string hresult_text(HRESULT hr) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// A string the runtime hands out, freed with CoTaskMemFree.
std::string take_string(LPWSTR text) {
  std::string out = text ? narrow(text) : std::string();
  ::CoTaskMemFree(text);
  return out;
}

struct Window {
  HWND hwnd = nullptr;
  const ShellContext* context = nullptr;
  std::string secret;
  WebView2Runtime runtime;
  std::wstring user_data;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  ReloadGuard reloads;
  // Counts the documents the view has shown: a reply reaches only the one that asked. Page
  // ids start again at 1 in every document, and a join may answer two minutes later.
  std::uint64_t document = 0;
  bool minimised = false;
  bool gave_up = false;
  CloseRule closing;
  std::optional<std::string> failure;  // the runtime could not be started
};

Window* the_window = nullptr;  // read on the window's thread only

// ---- replies from any thread ------------------------------------------------------------------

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

// ---- the page's calls -------------------------------------------------------------------------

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

// ---- the page's files -------------------------------------------------------------------------

HRESULT on_resource(Window& win, ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR raw = nullptr;
  if (FAILED(request->get_Uri(&raw))) return S_OK;
  const std::string path = own_path(WEBVIEW2_ORIGIN, take_string(raw));
  if (path.empty()) return S_OK;  // not ours: the runtime answers it (and finds nothing)

  const EmbeddedAsset& asset = win.context->assets.lookup(path);
  auto content = decompress_asset(asset);
  int status = 200;
  const wchar_t* reason = L"OK";
  std::string type(asset.content_type);
  if (!content) {
    status = 500;
    reason = L"Internal Server Error";
    type = "text/plain";
    content = content.error();
  }
  const bool text = type.starts_with("text/") || type == "image/svg+xml";
  const std::string headers = "Content-Type: " + type + (text ? "; charset=utf-8" : "") +
                              "\r\nContent-Length: " + std::to_string(content->size());
  ComPtr<IStream> stream = ComPtr<IStream>::adopt(::SHCreateMemStream(
      reinterpret_cast<const BYTE*>(content->data()), static_cast<UINT>(content->size())));
  if (!stream) return S_OK;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(win.environment->CreateWebResourceResponse(
          stream.get(), status, reason, widen(headers).c_str(), response.put()))) {
    args->put_Response(response.get());
  }
  return S_OK;
}

// ---- navigation and the link opener -----------------------------------------------------------

// WebView2 tells no modifiers: a Ctrl or Shift click asks for a new window, which is judged
// there, so a navigation is judged as one that stays.
HRESULT on_navigation(Window& win, ICoreWebView2NavigationStartingEventArgs* args, bool top_frame) {
  LPWSTR raw = nullptr;
  NavigationRequest request;
  if (SUCCEEDED(args->get_Uri(&raw))) request.uri = take_string(raw);
  if (judge_navigation(request, WEBVIEW2_ORIGIN, win.context->open_url_schemes) !=
      NavigationVerdict::load) {
    args->put_Cancel(TRUE);
  } else if (top_frame) {
    ++win.document;
  }
  return S_OK;
}

HRESULT on_new_window(Window& win, ICoreWebView2NewWindowRequestedEventArgs* args) {
  // Handled, with no new view: no popup window ever opens.
  args->put_Handled(TRUE);
  LPWSTR raw = nullptr;
  NavigationRequest request;
  if (SUCCEEDED(args->get_Uri(&raw))) request.uri = take_string(raw);
  request.new_window = true;
  if (judge_navigation(request, WEBVIEW2_ORIGIN, win.context->open_url_schemes) ==
      NavigationVerdict::open_externally) {
    ::ShellExecuteW(win.hwnd, L"open", widen(request.uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

// ---- the engine's context menu ----------------------------------------------------------------

bool is_editing_entry(const std::string& name) {
  for (const char* kept :
       {"cut", "copy", "paste", "pasteAndMatchStyle", "pasteAsPlainText", "selectAll", "emoji"}) {
    if (name == kept) return true;
  }
  return false;
}

HRESULT on_context_menu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(args->get_MenuItems(items.put())) || !items) return S_OK;
  UINT32 count = 0;
  items->get_Count(&count);
  std::vector<MenuEntry> entries;
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    MenuEntry entry;
    if (SUCCEEDED(items->GetValueAtIndex(i, item.put())) && item) {
      COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
      item->get_Kind(&kind);
      LPWSTR name = nullptr;
      item->get_Name(&name);
      entry.separator = kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
      entry.wanted = is_editing_entry(take_string(name));
    }
    entries.push_back(entry);
  }
  const std::vector<bool> kept = kept_menu_entries(entries);
  // From the end, so the indices still to visit stay where they were.
  for (UINT32 i = count; i-- > 0;) {
    if (!kept[i]) items->RemoveValueAtIndex(i);
  }
  // Nothing left: no menu at all rather than an empty one.
  if (count == 0 || std::find(kept.begin(), kept.end(), true) == kept.end()) {
    args->put_Handled(TRUE);
  }
  return S_OK;
}

// ---- settings ---------------------------------------------------------------------------------

using Step = std::expected<void, std::string>;

// A call of the runtime the window cannot do without: its failure is the start-up's.
Step check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return {};
  return std::unexpected("could not set up the web view: " + std::string(what) + " failed (" +
                         hresult_text(hr) + ")");
}

// An older runtime lacks Settings3 and Settings4; what it has must take every setting.
Step apply_settings(ICoreWebView2* view, bool menu_rules) {
  ComPtr<ICoreWebView2Settings> settings;
  if (auto got = check(view->get_Settings(settings.put()), "get_Settings"); !got) return got;
  if (!settings) return check(E_POINTER, "get_Settings");
  // Where the menu cannot be trimmed to the editing entries, there is none.
  for (const auto& [hr, what] : {
           std::pair{settings->put_IsScriptEnabled(TRUE), "put_IsScriptEnabled"},
           std::pair{settings->put_IsWebMessageEnabled(TRUE), "put_IsWebMessageEnabled"},
           std::pair{settings->put_AreDevToolsEnabled(FALSE), "put_AreDevToolsEnabled"},
           std::pair{settings->put_IsStatusBarEnabled(FALSE), "put_IsStatusBarEnabled"},
           std::pair{settings->put_IsZoomControlEnabled(FALSE), "put_IsZoomControlEnabled"},
           std::pair{settings->put_AreHostObjectsAllowed(FALSE), "put_AreHostObjectsAllowed"},
           std::pair{settings->put_AreDefaultContextMenusEnabled(menu_rules ? TRUE : FALSE),
                     "put_AreDefaultContextMenusEnabled"},
       }) {
    if (auto done = check(hr, what); !done) return done;
  }
  if (auto third = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
    if (auto done = check(third->put_AreBrowserAcceleratorKeysEnabled(FALSE),
                          "put_AreBrowserAcceleratorKeysEnabled");
        !done) {
      return done;
    }
  }
  if (auto fourth = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4)) {
    if (auto done =
            check(fourth->put_IsPasswordAutosaveEnabled(FALSE), "put_IsPasswordAutosaveEnabled");
        !done) {
      return done;
    }
    if (auto done =
            check(fourth->put_IsGeneralAutofillEnabled(FALSE), "put_IsGeneralAutofillEnabled");
        !done) {
      return done;
    }
  }
  return {};
}

// ---- the web view -----------------------------------------------------------------------------

void fit_view(Window& win) {
  if (!win.controller) return;
  RECT bounds{};
  ::GetClientRect(win.hwnd, &bounds);
  win.controller->put_Bounds(bounds);
}

// The page has the keyboard only when the view is given it: a click would, and nothing else.
void focus_view(Window& win) {
  if (win.controller && !win.gave_up && !win.minimised) {
    win.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
}

void fail(Window& win, std::string why) {
  if (!win.failure) win.failure = std::move(why);
  if (win.hwnd) ::DestroyWindow(win.hwnd);
}

void start_environment(Window& win, bool reloaded);

void show_plain_message(Window& win) {
  win.gave_up = true;
  if (win.controller) win.controller->put_IsVisible(FALSE);
  ::InvalidateRect(win.hwnd, nullptr, TRUE);
}

// The catalogue is on disk after every change, so a reload loses nothing; the page is told
// through its address so that it can say what happened.
HRESULT on_process_failed(Window& win, ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
  args->get_ProcessFailedKind(&kind);
  const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (!browser && kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) return S_OK;
  if (win.gave_up) return S_OK;
  if (!win.reloads.may_reload(ReloadGuard::Clock::now())) {
    show_plain_message(win);
    return S_OK;
  }
  if (browser) {
    // The browser process took the controller with it. Closing it pumps messages, so not from
    // inside the controller's own event: a new environment and view once this has returned.
    ::PostMessageW(win.hwnd, kRecreateMessage, 0, 0);
    return S_OK;
  }
  const std::string uri =
      own_uri(WEBVIEW2_ORIGIN, win.context->window.content) + "#" + std::string(RELOADED_FRAGMENT);
  win.view->Navigate(widen(uri).c_str());
  return S_OK;
}

void recreate_view(Window& win) {
  if (!win.controller) return;
  // Out of the window's hands before Close, which moves the focus and so calls the window.
  ComPtr<ICoreWebView2Controller> ended = std::move(win.controller);
  win.view = {};
  win.environment = {};
  ended->Close();
  start_environment(win, true);
}

// The arguments of a handler interface's Invoke(sender, args).
template <typename Member>
struct InvokeOf;
template <typename Interface, typename Sender, typename Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Sender, Args)> {
  using SenderType = Sender;
  using ArgsType = Args;
};

// Registers `call` for one event of `source`, through its add_ method; a registration the
// runtime refuses ends the start-up with its name.
template <const GUID& Iid, typename Source, typename Interface, typename Call>
Step subscribe(Source* source,
               HRESULT (STDMETHODCALLTYPE Source::*add)(Interface*, EventRegistrationToken*),
               const char* what, Call call) {
  using Invoke = InvokeOf<decltype(&Interface::Invoke)>;
  using Made = Handler<Interface, Iid, typename Invoke::SenderType, typename Invoke::ArgsType>;
  Interface* handler = Made::make(std::move(call));
  EventRegistrationToken token{};
  const HRESULT hr = (source->*add)(handler, &token);
  handler->Release();
  return check(hr, what);
}

Step set_up_events(Window& win, ICoreWebView2* view, ICoreWebView2_11* view_11) {
  const auto navigation = [&win](bool top_frame) {
    return [&win, top_frame](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
      return on_navigation(win, args, top_frame);
    };
  };
  const std::wstring filter = widen(own_uri(WEBVIEW2_ORIGIN, "*"));
  for (auto step : {
           subscribe<IID_ICoreWebView2WebMessageReceivedEventHandler>(
               view, &ICoreWebView2::add_WebMessageReceived, "add_WebMessageReceived",
               [&win](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*args) {
                 return on_web_message(win, args);
               }),
           subscribe<IID_ICoreWebView2NavigationStartingEventHandler>(
               view, &ICoreWebView2::add_NavigationStarting, "add_NavigationStarting",
               navigation(true)),
           subscribe<IID_ICoreWebView2NavigationStartingEventHandler>(
               view, &ICoreWebView2::add_FrameNavigationStarting, "add_FrameNavigationStarting",
               navigation(false)),
           subscribe<IID_ICoreWebView2NewWindowRequestedEventHandler>(
               view, &ICoreWebView2::add_NewWindowRequested, "add_NewWindowRequested",
               [&win](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*args) {
                 return on_new_window(win, args);
               }),
           subscribe<IID_ICoreWebView2ProcessFailedEventHandler>(
               view, &ICoreWebView2::add_ProcessFailed, "add_ProcessFailed",
               [&win](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*args) {
                 return on_process_failed(win, args);
               }),
           check(view->AddWebResourceRequestedFilter(filter.c_str(),
                                                     COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
                 "AddWebResourceRequestedFilter"),
           subscribe<IID_ICoreWebView2WebResourceRequestedEventHandler>(
               view, &ICoreWebView2::add_WebResourceRequested, "add_WebResourceRequested",
               [&win](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*args) {
                 return on_resource(win, args);
               }),
           // Tab past the page's last control comes back to its first, as in a dialog.
           subscribe<IID_ICoreWebView2MoveFocusRequestedEventHandler>(
               win.controller.get(), &ICoreWebView2Controller::add_MoveFocusRequested,
               "add_MoveFocusRequested",
               [](ICoreWebView2Controller*controller,
                  ICoreWebView2MoveFocusRequestedEventArgs*args) {
                 COREWEBVIEW2_MOVE_FOCUS_REASON reason = COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT;
                 args->get_Reason(&reason);
                 args->put_Handled(TRUE);
                 controller->MoveFocus(reason);
                 return S_OK;
               }),
       }) {
    if (!step) return step;
  }
  if (!view_11) return {};
  return subscribe<IID_ICoreWebView2ContextMenuRequestedEventHandler>(
      view_11, &ICoreWebView2_11::add_ContextMenuRequested, "add_ContextMenuRequested",
      [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
        return on_context_menu(args);
      });
}

using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;

void set_up_view(Window& win, bool reloaded) {
  ICoreWebView2* view = win.view.get();
  auto view_11 = win.view.query<ICoreWebView2_11>(IID_ICoreWebView2_11);
  if (auto done = apply_settings(view, static_cast<bool>(view_11)); !done) {
    return fail(win, done.error());
  }
  if (auto done = set_up_events(win, view, view_11.get()); !done) return fail(win, done.error());

  std::string origin = own_uri(WEBVIEW2_ORIGIN, "");
  origin.pop_back();  // location.origin has no trailing slash
  const std::string script = webview2_bridge_script(win.secret, origin);
  // The script reaches only documents made after its completion has run: the page is asked
  // for from there, never before.
  auto* added = ScriptAdded::make([&win, view, reloaded](HRESULT hr, LPCWSTR) {
    if (win.view.get() != view || !win.hwnd) return S_OK;  // a view replaced meanwhile
    if (FAILED(hr)) {
      fail(win, "could not set up the web view: AddScriptToExecuteOnDocumentCreated failed (" +
                    hresult_text(hr) + ")");
      return S_OK;
    }
    std::string uri = own_uri(WEBVIEW2_ORIGIN, win.context->window.content);
    if (reloaded) uri += "#" + std::string(RELOADED_FRAGMENT);
    if (auto done = check(view->Navigate(widen(uri).c_str()), "Navigate"); !done) {
      fail(win, done.error());
    }
    return S_OK;
  });
  const HRESULT hr = view->AddScriptToExecuteOnDocumentCreated(widen(script).c_str(), added);
  added->Release();
  if (auto done = check(hr, "AddScriptToExecuteOnDocumentCreated"); !done) {
    return fail(win, done.error());
  }

  fit_view(win);
  win.controller->put_IsVisible(win.minimised ? FALSE : TRUE);
  focus_view(win);
}

using EnvironmentDone = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                HRESULT, ICoreWebView2Environment*>;
using ControllerDone = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                               HRESULT, ICoreWebView2Controller*>;

void start_controller(Window& win, bool reloaded) {
  auto* done = ControllerDone::make([&win, reloaded](HRESULT hr, ICoreWebView2Controller* made) {
    if (!win.hwnd) return S_OK;  // the window closed meanwhile
    if (FAILED(hr) || !made) {
      fail(win, "could not create the web view (" + hresult_text(hr) + ")");
      return S_OK;
    }
    win.controller = ComPtr<ICoreWebView2Controller>::share(made);
    if (FAILED(made->get_CoreWebView2(win.view.put())) || !win.view) {
      fail(win, "the web view has no page");
      return S_OK;
    }
    set_up_view(win, reloaded);
    return S_OK;
  });
  const HRESULT hr = win.environment->CreateCoreWebView2Controller(win.hwnd, done);
  done->Release();
  if (FAILED(hr)) fail(win, "could not create the web view (" + hresult_text(hr) + ")");
}

// An environment, then (once there is a window) a controller and its view; each step completes
// later, on this thread.
void start_environment(Window& win, bool reloaded) {
  auto* done = EnvironmentDone::make([&win, reloaded](HRESULT hr, ICoreWebView2Environment* made) {
    if (FAILED(hr) || !made) {
      fail(win, "could not start the WebView2 runtime (" + hresult_text(hr) + ")");
      return S_OK;
    }
    win.environment = ComPtr<ICoreWebView2Environment>::share(made);
    if (win.hwnd) start_controller(win, reloaded);
    return S_OK;
  });
  const HRESULT hr = win.runtime.create_environment(win.user_data.c_str(), done);
  done->Release();
  if (FAILED(hr)) fail(win, "could not start the WebView2 runtime (" + hresult_text(hr) + ")");
}

// ---- the way out ------------------------------------------------------------------------------

using ScriptDone = Handler<ICoreWebView2ExecuteScriptCompletedHandler,
                           IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// As on Linux: the page is asked for the saves it has not sent yet, and the window waits for
// their answers, CloseRule::FLUSH_LIMIT at most. WebView2 does not wait for a script's promise,
// so the page says it is done with a message of its own.
void ask_page(Window& win) {
  if (!win.view) {
    if (win.closing.settle()) ::DestroyWindow(win.hwnd);
    return;
  }
  const std::string script = "(async () => { try { " + std::string(FLUSH_SAVES_SCRIPT) +
                             " } finally { window.chrome.webview.postMessage(\"" + kSavesFlushed +
                             "\"); } })(); null;";
  auto* done = ScriptDone::make([](HRESULT, LPCWSTR) { return S_OK; });
  win.view->ExecuteScript(widen(script).c_str(), done);
  done->Release();
  ::SetTimer(win.hwnd, kFlushTimer, static_cast<UINT>(CloseRule::FLUSH_LIMIT.count()), nullptr);
}

void request_close(Window& win) {
  switch (win.closing.request()) {
    case CloseRule::Step::ask_page:
      ask_page(win);
      break;
    case CloseRule::Step::close_now:
      ::DestroyWindow(win.hwnd);
      break;
    case CloseRule::Step::nothing:
      break;
  }
}

// Log-off: the system may end the process at any moment once WM_ENDSESSION has returned, so
// the whole way out happens before it does. The page's answer and the limit's timer arrive
// through the messages this loop hands on, the window ends as a close would, and then the
// program finishes what it does after its window. FLUSH_LIMIT and the tool runs' grace stay
// well inside the five seconds the system gives a program before it offers to end it.
void end_session(Window& win) {
  if (win.closing.end_session() == CloseRule::Step::ask_page) ask_page(win);
  MSG message;
  while (win.hwnd) {
    const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      // Not ours to take: the main loop ends on it as before.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (win.context->on_session_end) win.context->on_session_end();
}

// ---- the window -------------------------------------------------------------------------------

void paint_plain_message(HWND hwnd) {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(hwnd, &paint);
  RECT area{};
  ::GetClientRect(hwnd, &area);
  const int margin = ::MulDiv(32, static_cast<int>(::GetDpiForWindow(hwnd)), 96);
  ::InflateRect(&area, -margin, -margin);
  ::SetBkMode(dc, TRANSPARENT);
  ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
  ::DrawTextW(dc, kGaveUp, -1, &area, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
  ::EndPaint(hwnd, &paint);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* win = the_window;
  switch (message) {
    case kDeliverMessage: {
      std::unique_ptr<Delivery> delivery(reinterpret_cast<Delivery*>(lparam));
      if (win) deliver(*win, std::move(delivery));
      return 0;
    }
    case kRecreateMessage:
      if (win) recreate_view(*win);
      return 0;
    case WM_SIZE:
      if (!win) return 0;
      // A minimised window's view stops drawing and its timers slow down, as a hidden
      // browser tab's do; it is shown again on restore.
      if (wparam == SIZE_MINIMIZED) {
        win->minimised = true;
        if (win->controller) win->controller->put_IsVisible(FALSE);
        return 0;
      }
      if (win->minimised) {
        win->minimised = false;
        if (win->controller && !win->gave_up) win->controller->put_IsVisible(TRUE);
      }
      fit_view(*win);
      return 0;
    case WM_ACTIVATE:
      // Back from Alt+Tab: the keyboard goes back into the page.
      if (win && LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam)) focus_view(*win);
      break;
    case WM_SETFOCUS:
      if (win) focus_view(*win);
      return 0;
    case WM_MOVE:
      if (win && win->controller) win->controller->NotifyParentWindowPositionChanged();
      break;
    case WM_DPICHANGED: {
      // The system's suggestion keeps the window's logical size on the new monitor's scale.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_PAINT:
      if (win && win->gave_up) {
        paint_plain_message(hwnd);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (win) {
        request_close(*win);
      } else {
        ::DestroyWindow(hwnd);
      }
      return 0;
    case WM_QUERYENDSESSION:
      // Nothing here holds a log-off up; the way out waits until the session really ends.
      return TRUE;
    case WM_ENDSESSION:
      if (win && wparam) end_session(*win);
      return 0;
    case WM_TIMER:
      if (wparam == kFlushTimer) {
        ::KillTimer(hwnd, kFlushTimer);
        if (win && win->closing.settle()) ::DestroyWindow(hwnd);
        return 0;
      }
      break;
    case WM_DESTROY:
      if (win) {
        ComPtr<ICoreWebView2Controller> ended = std::move(win->controller);
        win->view = {};
        if (ended) ended->Close();
        win->hwnd = nullptr;
      }
      ::PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

// The 32 x 32 RGBA picture as a Windows icon (a 32-bit top-down bitmap with its alpha).
HICON make_icon(std::span<const std::uint8_t> rgba) {
  if (rgba.size() != WINDOW_ICON_BYTES) return nullptr;
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = WINDOW_ICON_SIZE;
  header.bmiHeader.biHeight = -WINDOW_ICON_SIZE;  // top row first, as the pixels are
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP color = ::CreateDIBSection(screen, &header, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    out[i] = rgba[i + 2];
    out[i + 1] = rgba[i + 1];
    out[i + 2] = rgba[i];
    out[i + 3] = rgba[i + 3];
  }
  HBITMAP mask = ::CreateBitmap(WINDOW_ICON_SIZE, WINDOW_ICON_SIZE, 1, 1, nullptr);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = color;
  info.hbmMask = mask;
  HICON icon = ::CreateIconIndirect(&info);
  ::DeleteObject(color);
  ::DeleteObject(mask);
  return icon;
}

// The outer size that gives the page `spec`'s logical size at `dpi`.
SIZE outer_size(const WindowSpec& spec, UINT dpi) {
  RECT frame{0, 0, ::MulDiv(static_cast<int>(spec.width), static_cast<int>(dpi), 96),
             ::MulDiv(static_cast<int>(spec.height), static_cast<int>(dpi), 96)};
  ::AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

std::expected<void, std::string> make_window(Window& win) {
  const WindowSpec& spec = win.context->window;
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = kWindowClass;
  HICON icon = make_icon(spec.icon);
  window_class.hIcon = icon;
  window_class.hIconSm = icon;
  if (!::RegisterClassExW(&window_class)) {
    return std::unexpected("could not register the window class (" +
                           hresult_text(HRESULT_FROM_WIN32(::GetLastError())) + ")");
  }
  const UINT system_dpi = ::GetDpiForSystem();
  const SIZE size = outer_size(spec, system_dpi);
  win.hwnd = ::CreateWindowExW(0, kWindowClass, widen(spec.title).c_str(), WS_OVERLAPPEDWINDOW,
                               CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr,
                               instance, nullptr);
  if (!win.hwnd) {
    return std::unexpected("could not create the window (" +
                           hresult_text(HRESULT_FROM_WIN32(::GetLastError())) + ")");
  }
  // The system placed it, perhaps on a monitor of another scale than the primary one.
  if (const UINT dpi = ::GetDpiForWindow(win.hwnd); dpi != 0 && dpi != system_dpi) {
    const SIZE scaled = outer_size(spec, dpi);
    ::SetWindowPos(win.hwnd, nullptr, 0, 0, scaled.cx, scaled.cy,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::ShowWindow(win.hwnd, SW_SHOWDEFAULT);
  ::UpdateWindow(win.hwnd);
  return {};
}

// %LOCALAPPDATA%\IDENTIFIER\WebView2: per user and per machine, and never beside the program,
// whose folder may be read-only.
std::expected<std::wstring, std::string> web_data_folder(const std::string& identifier) {
  PWSTR base = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &base);
  if (FAILED(hr) || !base) {
    ::CoTaskMemFree(base);
    return std::unexpected("could not find the local application-data folder (" + hresult_text(hr) +
                           ")");
  }
  std::wstring folder = std::wstring(base) + L"\\" + widen(identifier) + L"\\WebView2";
  ::CoTaskMemFree(base);
  return folder;
}

void run_job(PTP_CALLBACK_INSTANCE, void* data) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  try {
    (*job)();
  } catch (...) {
    // A job that throws still releases its reply, which then answers the page.
  }
}

// ---- the steps of run_shell -------------------------------------------------------------------

// The runtime first: without one the program ends before any window appears.
std::expected<WebView2Runtime, std::string> init_toolkit() {
  auto runtime = find_webview2_runtime();
  if (!runtime) return std::unexpected(runtime.error());
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return std::unexpected("could not initialise COM on the window's thread");
  }
  return runtime;
}

// Dispatches the thread's messages until `done()` holds or the thread is told to quit; then
// the runtime's failure, if one came meanwhile.
template <typename Done>
std::expected<void, std::string> pump_messages(const Window& win, Done done) {
  MSG message;
  while (!done() && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (win.failure) return std::unexpected(*win.failure);
  return {};
}

// The runtime's environment, whose creation completes on this thread before there is a window.
std::expected<void, std::string> make_environment(Window& win) {
  start_environment(win, false);
  return pump_messages(win, [&win] { return win.environment || win.failure; });
}

}  // namespace

std::expected<void, std::string> run_shell(ShellContext context) {
  auto runtime = init_toolkit();
  if (!runtime) return std::unexpected(runtime.error());
  auto secret = make_launch_secret();
  if (!secret) return std::unexpected(secret.error());
  auto user_data = web_data_folder(context.identifier);
  if (!user_data) return std::unexpected(user_data.error());

  // The window procedure and the runtime's handlers hold on to it until the process ends.
  static Window win;
  win.context = &context;
  win.secret = *secret;
  win.runtime = *runtime;
  win.user_data = *user_data;
  the_window = &win;
  if (auto made = make_environment(win); !made) return made;
  if (auto made = make_window(win); !made) return made;

  start_controller(win, false);
  return pump_messages(win, [] { return false; });
}

Executor pool_executor() {
  return [](Job job) {
    auto* owned = new Job(std::move(job));
    if (!::TrySubmitThreadpoolCallback(run_job, owned, nullptr)) {
      // No pool to be had: the job still runs, on a thread of its own.
      std::thread([owned] { run_job(nullptr, owned); }).detach();
    }
  };
}

}  // namespace keyvane::shell
