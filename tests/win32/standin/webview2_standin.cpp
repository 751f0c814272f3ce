// A stand-in for the WebView2 runtime, built as WebView2Loader.dll (and, for the Evergreen
// search, as EmbeddedBrowserWebView.dll) from the window's own declarations. It records what
// the window does and lets a test drive it through a named pipe.
//
// Environment:
//   KEYVANE_STANDIN_PIPE        the test's pipe (\\.\pipe\...); without it nothing is driven
//   KEYVANE_STANDIN_NO_RUNTIME  =1: the loader answers that no runtime is installed
//   KEYVANE_STANDIN_NO_MENU     =1: the runtime predates ICoreWebView2_11 (no menu event)
//   KEYVANE_STANDIN_FAIL        =environment or =controller: that creation fails
//
// The test writes one command a line and reads one answer a line (fields split by tabs):
//   events                      everything recorded so far, one field each
//   wait PREFIX                 waits (20 s at most) for an event starting with PREFIX
//   script                      the document-created script, with \n as \\n
//   message SOURCE TEXT         a web message of a string (TEXT, tabs as \t) from SOURCE
//   message-json SOURCE JSON    a web message that is not a string
//   navigate URI | frame URI    a navigation of the top frame or a nested one:
//   "cancelled"/"allowed" new-window URI              "handled" or "unhandled", and whether a new
//   view was set resource URI FILE           the response: "STATUS<tab>HEADERS", its body written
//   to FILE menu NAME...                a context menu of these items ("-" a separator): what is
//   left process-failed KIND         a process failure of that COREWEBVIEW2_PROCESS_FAILED_KIND
//   hwnd                        the window the controller was made for
//   icon                        that window's icon: "WxH BITS", or "none"
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/wide_win32.hpp"
#include "webview2_defaults.hpp"

namespace keyvane::standin {

namespace {

// ---- COM objects --------------------------------------------------------------------------------

template <typename Base, const GUID&... Iids>
class Com : public Base {
 public:
  // Every accepted id gets the same Base pointer, so the ids a class lists must all lie on Base's
  // single chain of interfaces. The reference added here belongs to the caller.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // The fold is false for an empty id list, and answers() comes last so that a class can accept
    // a further id decided at run time.
    if (IsEqualGUID(iid, IID_IUnknown) || (IsEqualGUID(iid, Iids) || ...) || answers(iid)) {
      *out = static_cast<Base*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The new count is kept in a local because the object, and refs_ with it, may be gone by the
  // time the count is returned.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Release deletes through this class, so the destructor has to be virtual for the derived class
  // to let go of what it holds.
  virtual ~Com() = default;

 protected:
  // By default nothing beyond the listed ids is accepted; View overrides this for its menu
  // interface.
  virtual bool answers(REFIID) { return false; }

 private:
  // A new object starts with one reference, owned by whoever wrote the new. One Release by that
  // owner therefore ends it, unless somebody else has added a reference.
  std::atomic<ULONG> refs_{1};
};

// Strings handed out through COM are freed by the receiver with CoTaskMemFree, so they must come
// from the matching allocator. The extra element holds the terminating zero: "GET" takes four
// wchar_t. The result is null when the allocation fails.
LPWSTR co_string(const std::string& text) {
  const std::wstring wide = widen(text);
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, out);
  return out;
}

// The whole value has to match, and an unset variable matches nothing, so each switch is off by
// default.
bool env_is(const char* name, const char* value) {
  const char* set = std::getenv(name);
  return set && std::string(set) == value;
}

// ---- what the window did ------------------------------------------------------------------------

// What the driver's thread waits on is never destroyed. The program's way out ends that thread
// wherever it is, also just woken by the window's thread and not yet through its wait; a
// condition variable of winpthreads destroyed after that waits for ever for the waiter to
// finish, and the program never ends.
std::mutex& log_mutex = *new std::mutex;
std::condition_variable& log_changed = *new std::condition_variable;
// Guarded by log_mutex, as the window's thread appends while the driver's thread searches. Entries
// are never removed, so a wait can also be met by an event recorded before it was asked for.
std::vector<std::string> log_entries;

// The lock ends before the notification, so a woken waiter does not run straight into a mutex that
// is still held.
void record(std::string event) {
  {
    std::lock_guard lock(log_mutex);
    log_entries.push_back(std::move(event));
  }
  log_changed.notify_all();
}

// Tabs split fields and newlines end answers on the pipe, so neither may appear inside a field.
// The backslash is doubled as well, which lets unescaped() tell a real backslash followed by n
// from an escaped newline.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// Undoes escaped(). A backslash before any character other than n, t or r yields that character,
// which is also how a doubled backslash becomes a single one. A lone backslash at the very end is
// kept.
std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char next = text[++i];
      out += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next;
    } else {
      out += text[i];
    }
  }
  return out;
}

// ---- settings -----------------------------------------------------------------------------------

class Settings final
    : public Com<Settings4Defaults, IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2,
                 IID_ICoreWebView2Settings3, IID_ICoreWebView2Settings4> {
 public:
  // All the setters end here, and the value is logged but not stored. Turning scripts off, for
  // example, leaves the event "setting IsScriptEnabled 0".
  static HRESULT set(const char* name, BOOL value) {
    record(std::string("setting ") + name + " " + (value ? "1" : "0"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override {
    return set("IsScriptEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override {
    return set("IsWebMessageEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
    return set("AreDefaultScriptDialogsEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override {
    return set("IsStatusBarEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override {
    return set("AreDevToolsEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return set("AreDefaultContextMenusEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override {
    return set("AreHostObjectsAllowed", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override {
    return set("IsZoomControlEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL v) override {
    return set("IsBuiltInErrorPageEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
    return set("AreBrowserAcceleratorKeysEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL v) override {
    return set("IsPasswordAutosaveEnabled", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL v) override {
    return set("IsGeneralAutofillEnabled", v);
  }
};

// ---- event arguments ----------------------------------------------------------------------------

class MessageArgs final : public Com<WebMessageReceivedEventArgsDefaults,
                                     IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // Both message getters read the same body; is_string decides whether TryGetWebMessageAsString
  // hands it out or refuses.
  MessageArgs(std::string source, std::string body, bool is_string)
      : source_(std::move(source)), body_(std::move(body)), is_string_(is_string) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_string(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    *out = co_string(body_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    *out = nullptr;
    if (!is_string_) return E_INVALIDARG;  // as the runtime answers for a non-string message
    *out = co_string(body_);
    return S_OK;
  }

 private:
  std::string source_, body_;
  bool is_string_;
};

// The handler's verdict stays in a public field, which perform() reads once raise() has returned
// and before it releases the arguments.
class NavigationArgs final : public Com<NavigationStartingEventArgsDefaults,
                                        IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit NavigationArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override {
    *out = cancel;
    return S_OK;
  }
  BOOL cancel = FALSE;

 private:
  std::string uri_;
};

class NewWindowArgs final : public Com<NewWindowRequestedEventArgsDefaults,
                                       IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri_);
    return S_OK;
  }
  // What matters to the test is whether a view was given, so the pointer is reduced to a flag and
  // no reference is kept.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
    new_window = view != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    *out = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = TRUE;
    return S_OK;
  }
  BOOL handled = FALSE;
  bool new_window = false;

 private:
  std::string uri_;
};

class FailedArgs final
    : public Com<ProcessFailedEventArgsDefaults, IID_ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FailedArgs(int kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    *out = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind_);
    return S_OK;
  }

 private:
  int kind_;
};

class Request final : public Com<WebResourceRequestDefaults, IID_ICoreWebView2WebResourceRequest> {
 public:
  explicit Request(std::string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
    *out = co_string("GET");
    return S_OK;
  }

 private:
  std::string uri_;
};

// Made by Environment::CreateWebResourceResponse and read back by perform(), which uses the fields
// directly instead of going through the interface.
class Response final
    : public Com<WebResourceResponseDefaults, IID_ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::string reason, std::string headers)
      : content(content), status(status), reason(std::move(reason)), headers(std::move(headers)) {
    // The stream is shared with the window, which may release its own reference as soon as the
    // response exists. This reference keeps the body readable until the destructor gives it back.
    if (content) content->AddRef();
  }
  ~Response() override {
    if (content) content->Release();
  }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override {
    *out = status;
    return S_OK;
  }
  IStream* content;
  int status;
  std::string reason, headers;
};

class ResourceArgs final : public Com<WebResourceRequestedEventArgsDefaults,
                                      IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // The request's first reference belongs to these arguments; get_Request adds another for each
  // caller.
  explicit ResourceArgs(std::string uri) : request_(new Request(std::move(uri))) {}
  ~ResourceArgs() override {
    request_->Release();
    if (response) response->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request_->AddRef();
    *out = request_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
    // The new response gains its reference before the old one loses its own. In the other order,
    // setting the same response twice could destroy it in between. A null value clears the
    // response.
    if (value) value->AddRef();
    if (response) response->Release();
    response = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
    return S_OK;
  }
  ICoreWebView2WebResourceResponse* response = nullptr;

 private:
  Request* request_;
};

// The test writes a separator as "-". The window sees it under the name "separator" and with the
// separator kind, while perform() still prints the original "-".
class MenuItem final : public Com<ContextMenuItemDefaults, IID_ICoreWebView2ContextMenuItem> {
 public:
  explicit MenuItem(std::string name) : name(std::move(name)) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override {
    *out = co_string(name == "-" ? "separator" : name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* out) override {
    *out = name == "-" ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                       : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    return S_OK;
  }
  std::string name;
};

// The vector owns one reference to each item: removal gives it back, and the destructor does so
// for those that are left.
class MenuItems final
    : public Com<ContextMenuItemCollectionDefaults, IID_ICoreWebView2ContextMenuItemCollection> {
 public:
  ~MenuItems() override {
    for (auto* item : items) item->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* out) override {
    *out = static_cast<UINT32>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ContextMenuItem** out) override {
    // Valid indexes run from 0 to one below the count, so an empty collection refuses every index.
    if (index >= items.size()) return E_INVALIDARG;
    items[index]->AddRef();
    *out = items[index];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items.size()) return E_INVALIDARG;
    items[index]->Release();
    // Later items move down by one. After index 1 of three items is removed, the former index 2 is
    // found at 1, so a caller that removes while it walks must not step past it.
    items.erase(items.begin() + index);
    return S_OK;
  }
  std::vector<MenuItem*> items;
};

class MenuArgs final : public Com<ContextMenuRequestedEventArgsDefaults,
                                  IID_ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  MenuArgs() : items(new MenuItems) {}
  // Drops the reference from the constructor. A handler that still holds the collection keeps it
  // alive beyond these arguments.
  ~MenuArgs() override { items->Release(); }
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** out) override {
    items->AddRef();
    *out = items;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    *out = handled;
    return S_OK;
  }
  MenuItems* items;
  BOOL handled = FALSE;
};

// ---- the view, its controller and the environment -----------------------------------------------

// Runs `work` on the window's thread, later, as the runtime's completions run.
void later(std::function<void()> work);

// A handler the window registered, kept with a reference of its own.
template <typename Handler>
struct Registered {
  std::vector<Handler*> handlers;
  // The token is the handler's position counted from one: the first handler gets 1, the second 2.
  // A null token is accepted and skipped.
  void add(Handler* handler, EventRegistrationToken* token) {
    handler->AddRef();
    handlers.push_back(handler);
    if (token) token->value = static_cast<__int64>(handlers.size());
  }
  template <typename Args>
  void raise(ICoreWebView2* sender, Args* args) {
    // Handlers run one after another, in the order they were added, before this returns; that is
    // why perform() can read their verdict straight afterwards. A handler must not add another to
    // the same list meanwhile, since growing the vector would upset this loop.
    for (auto* handler : handlers) handler->Invoke(sender, args);
  }
  ~Registered() {
    for (auto* handler : handlers) handler->Release();
  }
};

// Methods that act on the page leave a log entry, and the add_ methods store a handler that
// perform() raises later. The listed ids stop at ICoreWebView2_10; answers() decides about
// ICoreWebView2_11.
class View final
    : public Com<ViewDefaults, IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3,
                 IID_ICoreWebView2_4, IID_ICoreWebView2_5, IID_ICoreWebView2_6, IID_ICoreWebView2_7,
                 IID_ICoreWebView2_8, IID_ICoreWebView2_9, IID_ICoreWebView2_10> {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    settings_->AddRef();
    *out = settings_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record("navigate " + narrow(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    navigation.add(h, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* token) override {
    frame_navigation.add(h, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override {
    failed.add(h, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    scripts.push_back(narrow(script));
    record("script");
    // This completion runs inside the call itself, before it returns, unlike that of
    // ExecuteScript, which is posted. The script is already stored and logged by then.
    if (handler) handler->Invoke(S_OK, L"1");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    record("execute " + narrow(script));
    if (handler) {
      // The handler has to outlive this call, because the posted work uses it after the caller may
      // have released its own reference. The work gives this one back after Invoke.
      handler->AddRef();
      later([handler] {
        handler->Invoke(S_OK, L"null");
        handler->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record("reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    record("posted-json " + narrow(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    record("posted " + narrow(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    messages.add(h, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    new_windows.add(h, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, void*) override {
    record("host-object " + narrow(name));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override {
    record("dev-tools");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) override {
    resources.add(h, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    // The context is logged as its numeric value, after the address pattern.
    record("filter " + narrow(uri) + " " + std::to_string(context));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(
      ICoreWebView2ContextMenuRequestedEventHandler* h, EventRegistrationToken* token) override {
    menus.add(h, token);
    return S_OK;
  }

  // One list for each event the driver can raise. Navigations of the top frame and of nested
  // frames are kept apart, so a test can tell which handler answered.
  Registered<ICoreWebView2NavigationStartingEventHandler> navigation, frame_navigation;
  Registered<ICoreWebView2ProcessFailedEventHandler> failed;
  Registered<ICoreWebView2WebMessageReceivedEventHandler> messages;
  Registered<ICoreWebView2NewWindowRequestedEventHandler> new_windows;
  Registered<ICoreWebView2WebResourceRequestedEventHandler> resources;
  Registered<ICoreWebView2ContextMenuRequestedEventHandler> menus;
  // Every script in the order it was added; the driver's script command answers with the last.
  std::vector<std::string> scripts;

 protected:
  bool answers(REFIID iid) override {
    // The variable is read at each query. With it set to 1 the query ends in E_NOINTERFACE, which
    // is how the window meets a runtime without the menu event.
    return IsEqualGUID(iid, IID_ICoreWebView2_11) && !env_is("KEYVANE_STANDIN_NO_MENU", "1");
  }

 private:
  // Private, so that a view can end only through Release. The handler lists are members and give
  // back their handlers after this body has run.
  ~View() override { settings_->Release(); }
  Settings* settings_ = new Settings;
};

// Keeps the parent window and one view. Calls that would move, show or close something are logged
// and have no further effect, so the driver can still reach the view after Close.
class Controller final : public Com<ControllerDefaults, IID_ICoreWebView2Controller> {
 public:
  explicit Controller(HWND parent) : parent(parent) {}
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    record(std::string("visible ") + (visible ? "1" : "0"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record("bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
           std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override {
    *out = parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record("moved");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record("closed");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    view->AddRef();
    *out = view;
    return S_OK;
  }
  HWND parent;
  // Holds the view's first reference, given back in the destructor; get_CoreWebView2 adds one for
  // each caller.
  View* view = new View;

 private:
  ~Controller() override { view->Release(); }
};

// The newest controller: the one the driver acts on.
Controller* current = nullptr;

// Made once, by the first create_environment call. Windows delivers a window's posted messages on
// the thread that created it, so work passed to later() runs there, when that thread handles its
// messages.
HWND marshal_window = nullptr;
constexpr UINT kRun = WM_APP + 7;

// The function is moved to the heap and its ownership travels in the message's LPARAM until
// marshal_proc takes it. Posting returns at once, so the work cannot run inside the call that
// asked for it.
void later(std::function<void()> work) {
  ::PostMessageW(marshal_window, kRun, 0,
                 reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
}

LRESULT CALLBACK marshal_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRun) {
    // Takes ownership before running the work, so the function and all it captured are freed on
    // the way out.
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

class Environment final : public Com<EnvironmentDefaults, IID_ICoreWebView2Environment> {
 public:
  // The result comes through the handler, later, also when it is a failure; the call itself
  // answers S_OK in both cases. The handler is held from here until the posted work has invoked
  // it.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    record("controller");
    handler->AddRef();
    later([handler, parent] {
      if (env_is("KEYVANE_STANDIN_FAIL", "controller")) {
        handler->Invoke(E_FAIL, nullptr);
      } else {
        auto* controller = new Controller(parent);
        if (current) current->Release();
        // The first reference of the new controller belongs to current, and the previous
        // controller has just lost its own. current is set before the handler runs, so the
        // driver's commands already reach the new view by then.
        current = controller;
        // A second reference covers the Invoke: the count goes from 1 to 2 and back to 1, plus
        // whatever the handler adds. The controller thus stays valid here even if current were
        // replaced during the call.
        controller->AddRef();
        handler->Invoke(S_OK, controller);
        controller->Release();
      }
      handler->Release();
    });
    return S_OK;
  }
  // The new response's first reference passes to the caller. A null reason or null headers become
  // empty strings, since narrow() is given an empty text in their place.
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    *out = new Response(content, status, narrow(reason ? reason : L""),
                        narrow(headers ? headers : L""));
    return S_OK;
  }
};

// ---- the driver ---------------------------------------------------------------------------------

std::vector<std::string> fields(const std::string& line) {
  // The line is split at real tabs first and each piece is unescaped after that, so an escaped tab
  // stays inside its field. An empty line still gives one empty field, which lets callers read the
  // first field unchecked.
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // For the last field tab is npos, and the resulting huge length is cut by substr to what is
    // left of the line.
    out.push_back(unescaped(line.substr(start, tab - start)));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

std::string read_stream(IStream* stream) {
  std::string out;
  if (!stream) return out;
  LARGE_INTEGER zero{};
  // Reading starts from the beginning wherever the stream's position was left, for instance at the
  // end after it was filled.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buffer[65536];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) out.append(buffer, got);
  return out;
}

// On the window's thread.
std::string perform(const std::vector<std::string>& command) {
  // Handlers are raised directly from here, so they run on the thread on which the window expects
  // its events, and the answer is ready when this returns.
  const std::string& name = command[0];
  // A missing argument reads as an empty string, so a short command is carried out with blanks.
  const auto arg = [&](std::size_t i) { return i < command.size() ? command[i] : std::string(); };
  // Answered before the check for a controller, so a test can read the log even when creating the
  // environment or the controller failed.
  if (name == "events") {
    std::lock_guard lock(log_mutex);
    std::string out;
    for (const auto& event : log_entries) out += (out.empty() ? "" : "\t") + escaped(event);
    return out;
  }
  if (!current) return "no-view";
  View* view = current->view;
  if (name == "hwnd") {
    return std::to_string(reinterpret_cast<std::uintptr_t>(current->parent));
  }
  if (name == "icon") {
    // Asked from inside the program: a window's icon is not readable from another process
    // under Wine.
    auto icon = reinterpret_cast<HICON>(::GetClassLongPtrW(current->parent, GCLP_HICON));
    ICONINFO info{};
    // GetIconInfo hands out copies of the icon's bitmaps that the caller must delete. The size is
    // therefore read first and both are deleted before the answer is built, which looks like
    // "32x32 32".
    if (!icon || !::GetIconInfo(icon, &info)) return "none";
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    return std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight) + " " +
           std::to_string(bitmap.bmBitsPixel);
  }
  // The newest script, escaped so that its lines fit into one answer line.
  if (name == "script") return view->scripts.empty() ? "" : escaped(view->scripts.back());
  if (name == "message" || name == "message-json") {
    auto* args = new MessageArgs(arg(1), arg(2), name == "message");
    view->messages.raise(view, args);
    args->Release();
    return "ok";
  }
  if (name == "navigate" || name == "frame") {
    auto* args = new NavigationArgs(arg(1));
    (name == "navigate" ? view->navigation : view->frame_navigation).raise(view, args);
    // The verdict is copied out before Release, which may destroy the arguments. Without a handler
    // the field keeps its initial FALSE and the answer is "allowed".
    const std::string out = args->cancel ? "cancelled" : "allowed";
    args->Release();
    return out;
  }
  if (name == "new-window") {
    auto* args = new NewWindowArgs(arg(1));
    view->new_windows.raise(view, args);
    // Two fields, as in "handled", tab, "no-view" when the handler took the request over without
    // giving a view.
    const std::string out = std::string(args->handled ? "handled" : "unhandled") +
                            (args->new_window ? "\tnew-view" : "\tno-view");
    args->Release();
    return out;
  }
  if (name == "resource") {
    auto* args = new ResourceArgs(arg(1));
    view->resources.raise(view, args);
    std::string out = "no-response";
    // The cast relies on the response having been made by this runtime's
    // CreateWebResourceResponse, which returns a Response.
    if (auto* response = static_cast<Response*>(args->response)) {
      // Binary mode keeps the bytes as they are, with no newline translation. The temporary stream
      // is closed at the end of this statement, so the file is complete before the test reads the
      // answer.
      std::ofstream(arg(2), std::ios::binary) << read_stream(response->content);
      out = std::to_string(response->status) + "\t" + escaped(response->headers);
    }
    args->Release();
    return out;
  }
  if (name == "menu") {
    auto* args = new MenuArgs;
    for (std::size_t i = 1; i < command.size(); ++i) {
      // The item's first reference passes to the collection, which releases it on removal or at
      // its end.
      args->items->items.push_back(new MenuItem(command[i]));
    }
    view->menus.raise(view, args);
    std::string out = args->handled ? "handled" : "shown";
    // Lists what the handler left. With Copy, Paste and "-" given and index 1 removed, the fields
    // are "shown", "Copy" and "-".
    for (auto* item : args->items->items) out += "\t" + item->name;
    args->Release();
    return out;
  }
  if (name == "process-failed") {
    // A missing or non-numeric kind becomes 0 through atoi.
    auto* args = new FailedArgs(std::atoi(arg(1).c_str()));
    view->failed.raise(view, args);
    args->Release();
    return "ok";
  }
  return "unknown-command";
}

// One command on its way between the two threads: the driver's thread fills in the command, the
// window's thread the answer. answer and done are guarded by pending_mutex.
struct Pending {
  std::vector<std::string> command;
  std::string answer;
  bool done = false;
};
// Never destroyed, for the same reason as the log's mutex and condition variable: the driver's
// thread may be waiting on them when the program ends.
std::mutex& pending_mutex = *new std::mutex;
std::condition_variable& pending_done = *new std::condition_variable;

// Reads one byte at a time, so nothing after the newline is taken from the pipe. The newline is
// not part of the line. When the pipe ends or fails the result is false, and an unfinished line is
// not carried out.
bool read_line(HANDLE pipe, std::string& line) {
  line.clear();
  char c;
  DWORD got = 0;
  while (::ReadFile(pipe, &c, 1, &got, nullptr) && got == 1) {
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

// Runs on a thread of its own and handles one command at a time, each answered before the next is
// read. It ends when the test closes the pipe or an answer cannot be written.
void drive(HANDLE pipe) {
  std::string line;
  while (read_line(pipe, line)) {
    const auto command = fields(line);
    std::string answer;
    // Waiting is done on this thread, because the events come from the window's thread, which has
    // to stay free to produce them.
    if (command[0] == "wait") {
      std::unique_lock lock(log_mutex);
      // Called with log_mutex held. It searches from the oldest entry, so the answer is the first
      // match ever recorded, and a repeated wait for the same prefix returns the same event.
      // Without a prefix any entry matches.
      const auto found = [&] {
        for (const auto& event : log_entries) {
          if (event.starts_with(command.size() > 1 ? command[1] : "")) {
            answer = escaped(event);
            return true;
          }
        }
        return false;
      };
      if (!log_changed.wait_for(lock, std::chrono::seconds(20), found)) answer = "timeout";
    } else {
      // Shared between this thread and the posted work. If the wait below gives up, the work still
      // has a valid place for its late answer, which is then dropped.
      auto pending = std::make_shared<Pending>();
      pending->command = command;
      later([pending] {
        // Runs outside the lock, since the window's handlers are called in here and may take their
        // time.
        std::string out = perform(pending->command);
        {
          std::lock_guard lock(pending_mutex);
          pending->answer = std::move(out);
          pending->done = true;
        }
        pending_done.notify_all();
      });
      std::unique_lock lock(pending_mutex);
      // The predicate covers an answer that arrived before this wait began and wakeups without
      // one. A window thread that handles no messages for 20 seconds gives "timeout" instead of a
      // test that hangs.
      if (!pending_done.wait_for(lock, std::chrono::seconds(20), [&] { return pending->done; })) {
        answer = "timeout";
      } else {
        answer = pending->answer;
      }
    }
    answer += '\n';
    DWORD written = 0;
    if (!::WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr)) {
      break;
    }
  }
  ::CloseHandle(pipe);
}

// Shared by both exported ways of creating an environment; how records which one the window took.
// The outcome reaches the handler later, on the thread that owns marshal_window.
HRESULT create_environment(const char* how, LPCWSTR user_data,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  record(std::string("environment ") + how + " " + (user_data ? narrow(user_data) : "(none)"));
  // What the runtime would add to its browser process's command line: the process's own
  // environment block, which that process inherits.
  wchar_t arguments[1024];
  const DWORD length =
      ::GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", arguments, 1024);
  // The call returns 0 for an unset or empty variable, and the size needed, terminator included,
  // when the buffer is too small. Lengths from 1 to 1023 therefore mean that the text is really
  // there; other results are logged as "(none)".
  record("browser-arguments " +
         (length > 0 && length < 1024 ? narrow(std::wstring(arguments, length)) : "(none)"));
  // Done for the first environment only, so the process has one marshal window and at most one
  // driver thread. The window has to exist before the thread starts, as commands are posted to it.
  if (!marshal_window) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = marshal_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"keyvane-standin-runtime";
    ::RegisterClassW(&window_class);
    // A message-only window: it is not shown and serves just to receive posted work.
    marshal_window = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                       HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
    if (const char* name = std::getenv("KEYVANE_STANDIN_PIPE")) {
      HANDLE pipe = ::CreateFileW(widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      // Detached, as nobody joins it: it runs until the pipe ends or the process does. If the pipe
      // cannot be opened, the runtime works on without a driver.
      if (pipe != INVALID_HANDLE_VALUE) std::thread(drive, pipe).detach();
    }
  }
  // Keeps the handler alive until the posted work has run, as in CreateCoreWebView2Controller.
  handler->AddRef();
  later([handler] {
    if (env_is("KEYVANE_STANDIN_FAIL", "environment")) {
      handler->Invoke(E_FAIL, nullptr);
    } else {
      auto* environment = new Environment;
      handler->Invoke(S_OK, environment);
      // Gives back the first reference; the environment lives on only if the handler took one of
      // its own.
      environment->Release();
    }
    handler->Release();
  });
  return S_OK;
}

}  // namespace

}  // namespace keyvane::standin

using namespace keyvane::standin;

extern "C" {

// The entry point of the loader. The unnamed arguments are ignored, and C linkage keeps the
// exported name free of C++ mangling.
__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR, LPCWSTR user_data, IUnknown*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return create_environment("loader", user_data, handler);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(LPCWSTR, LPWSTR* version) {
  // The output is cleared before the check for a missing runtime, so the caller finds null there
  // on failure. On success the caller owns the string.
  if (!version) return E_POINTER;
  *version = nullptr;
  if (env_is("KEYVANE_STANDIN_NO_RUNTIME", "1")) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *version = co_string("120.0.0.0");
  return S_OK;
}

// The entry point used when the window loads the runtime's own library without the loader. The
// runtime type shows in the log: 0 as "installed", any other value as "other".
__declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, INT32 runtime_type, LPCWSTR user_data, IUnknown*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return create_environment(runtime_type == 0 ? "installed" : "other", user_data, handler);
}

}  // extern "C"
