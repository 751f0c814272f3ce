// The web view on Windows: its environment, controller and settings, and its events turned into
// the shared rules (navigation, context menu, web-process ends).
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/wide_win32.hpp"
#include "shell/rules/bridge_protocol.hpp"
#include "shell/rules/context_menu_rules.hpp"
#include "shell/rules/navigation_rules.hpp"
#include "shell/win32/window.hpp"

namespace keyvane::shell {

namespace {

using namespace webview2;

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

void fail(Window& win, std::string why) {
  if (!win.failure) win.failure = std::move(why);
  if (win.hwnd) ::DestroyWindow(win.hwnd);
}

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

}  // namespace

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

void recreate_view(Window& win) {
  if (!win.controller) return;
  // Out of the window's hands before Close, which moves the focus and so calls the window.
  ComPtr<ICoreWebView2Controller> ended = std::move(win.controller);
  win.view = {};
  win.environment = {};
  ended->Close();
  start_environment(win, true);
}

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

}  // namespace keyvane::shell
