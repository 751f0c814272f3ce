// A stand-in for the WebView2 runtime, built as WebView2Loader.dll (and, for the Evergreen
// search, as EmbeddedBrowserWebView.dll) from the window's own declarations. It records what
// the window does and lets a test drive it through a named pipe.
//
// Environment:
//   KEYVANE_STANDIN_PIPE        the test's pipe (\\.\pipe\...); without it nothing is driven
//   KEYVANE_STANDIN_NO_RUNTIME  =1: the loader answers that no runtime is installed
//   KEYVANE_STANDIN_NO_MENU     =1: the runtime predates ICoreWebView2_11 (no menu event)
//   KEYVANE_STANDIN_OLD_RUNTIME =1: nor Settings2, Settings3, Settings4 (the first release)
//   KEYVANE_STANDIN_FAIL        =environment or =controller: that creation fails; or the name
//                               of a method of the view, its settings or its controller
//                               (add_WebMessageReceived, put_IsZoomControlEnabled, ...), which
//                               then answers E_FAIL
//
// As the runtime does (WebView2 reference, ICoreWebView2 and ICoreWebView2Controller):
// Navigate raises NavigationStarting later, through the message loop, and then, unless it was
// cancelled, makes the document and asks WebResourceRequested for it and for each file it
// names; a script added with AddScriptToExecuteOnDocumentCreated has its completion run later
// too, and reaches only documents made after that; a posted web message is dropped while a
// navigation is under way (or before any document) and otherwise reaches the current one;
// Close releases every handler and makes each later call fail; the view is a real child
// window that takes the keyboard focus on MoveFocus.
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
//   focus                       "view" when the view's window has the keyboard focus, else
//                               "elsewhere"
//   tab-out REASON              the page asks to give the focus away (MoveFocusRequested of
//                               that COREWEBVIEW2_MOVE_FOCUS_REASON): "handled" or "unhandled"
//   icon                        that window's icon: "WxH BITS", or "none"
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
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
  // The fold over Iids compares against the interfaces fixed for the class; answers() is asked
  // last and decides those that depend on the test's environment. One Base pointer is handed out
  // whichever interface was asked for, so an id may be listed only if Base really carries that
  // interface. On success the caller owns the added reference; on a miss out is set to null.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || (IsEqualGUID(iid, Iids) || ...) || answers(iid)) {
      *out = static_cast<Base*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The new count goes into a local because refs_ is gone once the object has deleted itself.
  // Objects must therefore come from new, never from the stack.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // Release deletes through Com, so the destructor has to be virtual for the derived classes to
  // give back the references they hold.
  virtual ~Com() = default;

 protected:
  // A class overrides this for interfaces that come and go with the environment variables. It must
  // agree only to interfaces that Base has, since QueryInterface hands out the same pointer for
  // them.
  virtual bool answers(REFIID) { return false; }

 private:
  // Starts at one: whoever calls new owns that first reference and has to Release it, which is why
  // the event code below ends with args->Release().
  std::atomic<ULONG> refs_{1};
};

// The text is copied into COM task memory because the receiver of such a string frees it with
// CoTaskMemFree. The extra element holds the terminator: "GET" takes 4 wide characters, 8 bytes on
// Windows. Returns null when the allocation fails.
LPWSTR co_string(const std::string& text) {
  const std::wstring wide = widen(text);
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  if (out) std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, out);
  return out;
}

// An unset variable matches nothing. The variable is read again at each call, so the answer is
// that of the moment and not of the start of the program.
bool env_is(const char* name, const char* value) {
  const char* set = std::getenv(name);
  return set && std::string(set) == value;
}

bool old_runtime() { return env_is("KEYVANE_STANDIN_OLD_RUNTIME", "1"); }

// A method the test made fail.
bool refused(const char* method) { return env_is("KEYVANE_STANDIN_FAIL", method); }

// ---- what the window did ------------------------------------------------------------------------

// What the driver's thread waits on is never destroyed. The program's way out ends that thread
// wherever it is, also just woken by the window's thread and not yet through its wait; a
// condition variable of winpthreads destroyed after that waits for ever for the waiter to
// finish, and the program never ends.
std::mutex& log_mutex = *new std::mutex;
std::condition_variable& log_changed = *new std::condition_variable;
// Guarded by log_mutex. Entries are appended and never removed, so a wait also finds an event that
// was recorded before the wait began.
std::vector<std::string> log_entries;

// The lock is dropped before the notification, so that a driver thread woken by it can take
// log_mutex at once instead of blocking on it again.
void record(std::string event) {
  {
    std::lock_guard lock(log_mutex);
    log_entries.push_back(std::move(event));
  }
  log_changed.notify_all();
}

// Keeps a value within one field of one line: a real tab becomes backslash and t. The backslash
// itself is doubled, otherwise a text that already held backslash and t would come back from
// unescaped as a tab.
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

std::string unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to combine with and is kept as it is. Before a
    // character other than n, t or r the backslash is dropped and the character kept, which is
    // also how a doubled backslash becomes a single one.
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

class Settings final : public Com<Settings4Defaults, IID_ICoreWebView2Settings> {
 public:
  // All setters end here. The name without "put_" goes into the event, as in "setting
  // IsStatusBarEnabled 0", and with "put_" it is what KEYVANE_STANDIN_FAIL is compared with. A
  // refused setter records nothing, so the log shows just the settings that took effect.
  static HRESULT set(const char* name, BOOL value) {
    if (refused((std::string("put_") + name).c_str())) return E_FAIL;
    record(std::string("setting ") + name + " " + (value ? "1" : "0"));
    return S_OK;
  }

 protected:
  // For the old runtime just the first settings interface is left, which the class lists as its
  // fixed id. The window then gets E_NOINTERFACE for the newer ones, although the object has their
  // methods.
  bool answers(REFIID iid) override {
    return !old_runtime() && (IsEqualGUID(iid, IID_ICoreWebView2Settings2) ||
                              IsEqualGUID(iid, IID_ICoreWebView2Settings3) ||
                              IsEqualGUID(iid, IID_ICoreWebView2Settings4));
  }

 public:
  // The string in each of these setters must be the method's name without "put_". Tests match it
  // in the log and use it to make the setter fail, so a misspelt one would break both without a
  // compile error.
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
  // The result is set to null before the type is checked, so a caller that frees it without
  // looking at the error frees a null pointer, which CoTaskMemFree accepts.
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
  // Just stores the wish. Whoever raised the event reads cancel after all handlers have returned,
  // so with several handlers the last write counts.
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
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
    // The given view is neither kept nor referenced; all that matters to the test is whether the
    // last call passed one. A later call with null sets this back to false.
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
  // The number comes straight from the test's command and is cast without a range check, so a test
  // can also send a kind that the enumeration does not name.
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

class Response final
    : public Com<WebResourceResponseDefaults, IID_ICoreWebView2WebResourceResponse> {
 public:
  Response(IStream* content, int status, std::string reason, std::string headers)
      : content(content), status(status), reason(std::move(reason)), headers(std::move(headers)) {
    // The response holds its own reference to the body, since the body is read after the handler
    // that made the response has returned. A null stream is allowed and reads as an empty body.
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
  // The request is made with its one reference owned here, and it lives as long as these arguments
  // or longer if a handler kept it through get_Request.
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
    // The new response is referenced before the old one is released. In the other order, setting
    // the same response twice could destroy it between the two steps. Null takes a response away
    // again.
    if (value) value->AddRef();
    if (response) response->Release();
    response = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) override {
    *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
    return S_OK;
  }
  // Stays null when no handler answers. The arguments own a reference to it, so it must be read
  // before they are released.
  ICoreWebView2WebResourceResponse* response = nullptr;

 private:
  Request* request_;
};

class MenuItem final : public Com<ContextMenuItemDefaults, IID_ICoreWebView2ContextMenuItem> {
 public:
  explicit MenuItem(std::string name) : name(std::move(name)) {}
  // The test writes a separator as "-". The window sees it with the name "separator" and the
  // separator kind, while the name field keeps "-" for the answer of the menu command.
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
    if (index >= items.size()) return E_INVALIDARG;
    items[index]->AddRef();
    *out = items[index];
    return S_OK;
  }
  // The collection's reference is released before the pointer is erased. Later items move down by
  // one: after removing index 1 of three, the former index 2 is found at 1. A caller that walks
  // upwards must not advance after a removal.
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items.size()) return E_INVALIDARG;
    items[index]->Release();
    items.erase(items.begin() + index);
    return S_OK;
  }
  // Holds one reference for each item. The menu command fills it directly and, once the handlers
  // are done, reads from it what they left.
  std::vector<MenuItem*> items;
};

class MenuArgs final : public Com<ContextMenuRequestedEventArgsDefaults,
                                  IID_ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  MenuArgs() : items(new MenuItems) {}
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
  // The handler must not be null. The token is the handler's position counted from 1, so the first
  // registration gets 1 and the second 2; a caller that does not want it passes null.
  void add(Handler* handler, EventRegistrationToken* token) {
    handler->AddRef();
    handlers.push_back(handler);
    if (token) token->value = static_cast<__int64>(handlers.size());
  }
  // The handlers of the moment: one may close the view, which releases them all, meanwhile.
  template <typename Sender, typename Args>
  void raise(Sender* sender, Args* args) {
    const std::vector<Handler*> now = handlers;
    // The copy needs references of its own, because clear() drops those of the list. With handlers
    // A and B, if A closes the view, B is still alive and is still called, as it was registered
    // when the event began.
    for (auto* handler : now) handler->AddRef();
    for (auto* handler : now) handler->Invoke(sender, args);
    for (auto* handler : now) handler->Release();
  }
  // Emptying the list after the releases lets this run twice: once from Close and again from the
  // destructor, which then finds nothing to release.
  void clear() {
    for (auto* handler : handlers) handler->Release();
    handlers.clear();
  }
  ~Registered() { clear(); }
};

class MoveFocusArgs final : public Com<MoveFocusRequestedEventArgsDefaults,
                                       IID_ICoreWebView2MoveFocusRequestedEventArgs> {
 public:
  explicit MoveFocusArgs(int reason) : reason_(reason) {}
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* out) override {
    *out = static_cast<COREWEBVIEW2_MOVE_FOCUS_REASON>(reason_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    *out = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  BOOL handled = FALSE;

 private:
  int reason_;
};

std::string read_stream(IStream* stream);

// What a call after Close answers, as the runtime does.
const HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// The files a document names: the values of its src and href attributes on the own origin.
std::vector<std::string> named_files(const std::string& base, const std::string& html) {
  std::vector<std::string> out;
  // Takes double-quoted values alone. The closing quote must follow directly on characters other
  // than "#" and "?", so a value with a fragment or a query does not match at all, rather than
  // being cut short. Static, so that the pattern is compiled once.
  static const std::regex attribute(R"re((?:src|href)="([^"#?]+)")re");
  const std::string origin = base.substr(0, base.find('/', base.find("//") + 2));
  for (std::sregex_iterator it(html.begin(), html.end(), attribute), end; it != end; ++it) {
    std::string name = (*it)[1];
    // A value with its own scheme is left out. The others are brought to one form that starts at
    // the root of the origin: "./app.js" loses its dot and becomes "/app.js", "app.js" gets a
    // slash in front, and "/app.js" stays.
    if (name.find("://") != std::string::npos) continue;
    if (name.starts_with("./")) name = name.substr(1);
    if (!name.starts_with("/")) name = "/" + name;
    out.push_back(origin + name);
  }
  return out;
}

// The state in here has no lock. It belongs to the window's thread: the window calls the methods
// there, and the driver's commands and the completions are brought there by later(). Code that
// runs on the driver's thread must not touch it.
class View final
    : public Com<ViewDefaults, IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3,
                 IID_ICoreWebView2_4, IID_ICoreWebView2_5, IID_ICoreWebView2_6, IID_ICoreWebView2_7,
                 IID_ICoreWebView2_8, IID_ICoreWebView2_9, IID_ICoreWebView2_10> {
 public:
  // Whether a call may go on: after Close none may, and one the test made fail does not.
  HRESULT allowed(const char* method) {
    // Tested before the refusal, so a closed view answers kClosed even for a method the test made
    // fail. The event lets a test find calls that the window should have stopped making.
    if (closed) {
      record(std::string("call-after-close ") + method);
      return kClosed;
    }
    return refused(method) ? E_FAIL : S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (HRESULT hr = allowed("get_Settings"); FAILED(hr)) return hr;
    settings_->AddRef();
    *out = settings_;
    return S_OK;
  }
  // Example of the order: the window adds a script and navigates at once. The script's completion
  // is posted first and so runs before the document is made, yet the document is recorded with
  // "scripts 0", because the number was taken in this call. Waiting for the completion before
  // navigating gives "scripts 1".
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR wide_uri) override {
    if (HRESULT hr = allowed("Navigate"); FAILED(hr)) return hr;
    const std::string uri = narrow(wide_uri);
    record("navigate " + uri);
    // The document is made from what is ready now: a script whose completion has not run yet
    // is not in it.
    const std::size_t with = ready_scripts;
    // Set in the call itself and not in the posted work, so that messages the window posts right
    // after Navigate count as dropped.
    navigating = true;
    // The posted work uses this object, and the window may let go of the view before the work
    // runs. The matching Release has to be the last thing the work does, as it can delete the
    // view.
    AddRef();
    later([this, uri, with] {
      // The window may have closed the view between the call and this work; then no event is
      // raised and no document made.
      if (!closed) start_document(uri, with);
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return add(navigation, "add_NavigationStarting", h, token);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* token) override {
    return add(frame_navigation, "add_FrameNavigationStarting", h, token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override {
    return add(failed, "add_ProcessFailed", h, token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (HRESULT hr = allowed("AddScriptToExecuteOnDocumentCreated"); FAILED(hr)) return hr;
    scripts.push_back(narrow(script));
    record("script");
    // The number of scripts up to and including this one. When its completion runs, that many
    // scripts from the front of the list are ready.
    const std::size_t count = scripts.size();
    if (handler) handler->AddRef();
    AddRef();
    // Runs even if the view was closed meanwhile: the handler was referenced on its own and not
    // through the lists that Close empties, and the reference to the view keeps ready_scripts
    // valid.
    later([this, handler, count] {
      // The maximum makes sure that the number of ready scripts can never go down, whatever order
      // the completions run in.
      ready_scripts = std::max(ready_scripts, count);
      record("script-ready");
      if (handler) {
        handler->Invoke(S_OK, L"1");
        handler->Release();
      }
      Release();
    });
    return S_OK;
  }
  // The script is recorded but not run, so the completion gets "null" whatever the script was. The
  // posted work uses just the handler, hence no reference to the view is taken here.
  HRESULT STDMETHODCALLTYPE
  ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override {
    if (HRESULT hr = allowed("ExecuteScript"); FAILED(hr)) return hr;
    record("execute " + narrow(script));
    if (handler) {
      handler->AddRef();
      later([handler] {
        handler->Invoke(S_OK, L"null");
        handler->Release();
      });
    }
    return S_OK;
  }
  // Recorded and nothing more: no navigation event follows, no document is made, and messages
  // posted afterwards are treated as before.
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (HRESULT hr = allowed("Reload"); FAILED(hr)) return hr;
    record("reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (HRESULT hr = allowed("PostWebMessageAsJson"); FAILED(hr)) return hr;
    record((has_document() ? "posted-json " : "dropped-json ") + narrow(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (HRESULT hr = allowed("PostWebMessageAsString"); FAILED(hr)) return hr;
    // The window gets S_OK in both cases, as it would not learn of the loss from the runtime
    // either. The first word of the event, "posted" or "dropped", is the one place where a test
    // sees the difference.
    record((has_document() ? "posted " : "dropped ") + narrow(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return add(messages, "add_WebMessageReceived", h, token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return add(new_windows, "add_NewWindowRequested", h, token);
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
    return add(resources, "add_WebResourceRequested", h, token);
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (HRESULT hr = allowed("AddWebResourceRequestedFilter"); FAILED(hr)) return hr;
    record("filter " + narrow(uri) + " " + std::to_string(context));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContextMenuRequested(
      ICoreWebView2ContextMenuRequestedEventHandler* h, EventRegistrationToken* token) override {
    return add(menus, "add_ContextMenuRequested", h, token);
  }

  // What Close does to the view: every handler released, every later call refused.
  void close() {
    // Set before the handlers are released. Releasing one can run the window's code, and a call
    // from there already gets kClosed, so it cannot register anything in a list that is being
    // emptied.
    closed = true;
    navigation.clear();
    frame_navigation.clear();
    failed.clear();
    messages.clear();
    new_windows.clear();
    resources.clear();
    menus.clear();
  }

  // Raises one of the view's events, counting how deep inside its handlers the window is.
  template <typename Handlers, typename Args>
  void raise(Handlers& handlers, Args* args) {
    // A counter and not a flag, because events nest: a handler that sets off a second event brings
    // it to 2, and when the inner one ends it must still say that the outer one is running.
    // Controller::Close reads it.
    ++raising;
    handlers.raise(static_cast<ICoreWebView2*>(this), args);
    --raising;
  }

  Registered<ICoreWebView2NavigationStartingEventHandler> navigation, frame_navigation;
  Registered<ICoreWebView2ProcessFailedEventHandler> failed;
  Registered<ICoreWebView2WebMessageReceivedEventHandler> messages;
  Registered<ICoreWebView2NewWindowRequestedEventHandler> new_windows;
  Registered<ICoreWebView2WebResourceRequestedEventHandler> resources;
  Registered<ICoreWebView2ContextMenuRequestedEventHandler> menus;
  // The texts in the order they were added, whether ready or not. The script command answers with
  // the last one.
  std::vector<std::string> scripts;
  // How many of the scripts, counted from the front, have had their completion run. Navigate
  // copies it for the document it is about to make.
  std::size_t ready_scripts = 0;
  int documents = 0;
  // True from the call of Navigate until the NavigationStarting handlers have returned, whether
  // they cancelled or not. It stays true if the view is closed before the posted work runs.
  bool navigating = false;
  bool closed = false;
  int raising = 0;

 protected:
  // Leaving out this one interface is how a runtime without the context menu event is played: the
  // window's query fails and it never gets to add_ContextMenuRequested.
  bool answers(REFIID iid) override {
    return IsEqualGUID(iid, IID_ICoreWebView2_11) && !env_is("KEYVANE_STANDIN_NO_MENU", "1") &&
           !old_runtime();
  }

 private:
  // Private, so that code outside cannot delete a view and has to go through Release.
  ~View() override { settings_->Release(); }

  // The common path of the view's add_ methods. The name passed must be the method's own, since it
  // is what the test names to make it fail. On failure neither the list nor the token is touched.
  template <typename Handler>
  HRESULT add(Registered<Handler>& handlers, const char* method, Handler* handler,
              EventRegistrationToken* token) {
    if (HRESULT hr = allowed(method); FAILED(hr)) return hr;
    handlers.add(handler, token);
    return S_OK;
  }

  bool has_document() const { return documents > 0 && !navigating; }

  // Asks the window for one file of the document; its status, or 0 when nothing answered.
  int load(const std::string& uri, std::string* body) {
    auto* args = new ResourceArgs(uri);
    raise(resources, args);
    int status = 0;
    // The cast relies on the response being one that Environment::CreateWebResourceResponse made.
    // A window that passed its own implementation of the interface would break it.
    if (auto* response = static_cast<Response*>(args->response)) {
      status = response->status;
      // Done before the arguments are released, since they may hold the last reference to the
      // response. Files other than the document are loaded with a null body, as just their status
      // is wanted.
      if (body) *body = read_stream(response->content);
    }
    args->Release();
    record("loaded " + uri + " " + std::to_string(status));
    return status;
  }

  void start_document(const std::string& uri, std::size_t with) {
    auto* args = new NavigationArgs(uri);
    raise(navigation, args);
    // Copied out because the Release in the next line normally deletes the arguments.
    const bool cancelled = args->cancel;
    args->Release();
    // Cleared after the handlers have run, so a message posted from inside a NavigationStarting
    // handler is dropped. It is cleared for a cancelled navigation too: the document that was
    // there before stays current and gets messages again.
    navigating = false;
    // A handler may have closed the view during the event, so closed is tested again here even
    // though the posted work tested it before.
    if (cancelled || closed) return;
    ++documents;
    record("document " + uri + " scripts " + std::to_string(with));
    std::string body;
    // A page that was not answered with 200 names no files. The files it does name are loaded one
    // level deep; what they contain is not searched further. The log thus has "document" first,
    // then "loaded" for the page, then one "loaded" for each file in the order of the page.
    if (load(uri, &body) == 200) {
      for (const auto& file : named_files(uri, body)) load(file, nullptr);
    }
  }

  Settings* settings_ = new Settings;
};

constexpr const wchar_t* kViewClass = L"keyvane-standin-view";

// Turns real keyboard input and focus changes into events. WM_CHAR arrives only if the program's
// message loop translates key messages, so a "typed" event also shows that the loop does this for
// the child window.
LRESULT CALLBACK view_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CHAR:
      record("typed " + narrow(std::wstring(1, static_cast<wchar_t>(wparam))));
      return 0;
    case WM_SETFOCUS:
      record("view-focused");
      return 0;
    case WM_KILLFOCUS:
      record("view-unfocused");
      return 0;
    default:
      return ::DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// The view's own window, a child of the program's, as the runtime's is.
HWND make_view_window(HWND parent) {
  // A static local, so the class is registered with the first view and the result is kept.
  // Registering the same name again would fail and make a second view look as if it had no window.
  static const bool registered = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = view_window_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kViewClass;
    return ::RegisterClassW(&window_class) != 0;
  }();
  // Null is a permitted result: the controller then works without a child, records its events all
  // the same and skips the window calls.
  if (!registered || !parent) return nullptr;
  // Created with no size, so nothing is to be seen of it until put_Bounds gives it a rectangle.
  return ::CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
}

class Controller final : public Com<ControllerDefaults, IID_ICoreWebView2Controller> {
 public:
  explicit Controller(HWND parent) : parent(parent), child(make_view_window(parent)) {}
  // Whether the controller is closed is kept in the view alone, so both refuse calls from the same
  // moment on.
  HRESULT allowed(const char* method) { return view->allowed(method); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    if (HRESULT hr = allowed("put_IsVisible"); FAILED(hr)) return hr;
    record(std::string("visible ") + (visible ? "1" : "0"));
    // SW_SHOWNA shows the child without activating it, so making the view visible does not move
    // the focus; that is left to MoveFocus.
    if (child) ::ShowWindow(child, visible ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (HRESULT hr = allowed("put_Bounds"); FAILED(hr)) return hr;
    // The event carries the four edges as given, while MoveWindow wants a width and a height: left
    // 10 and right 110 is recorded as such and gives a child 100 wide.
    record("bounds " + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " " +
           std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
    if (child) {
      ::MoveWindow(child, bounds.left, bounds.top, bounds.right - bounds.left,
                   bounds.bottom - bounds.top, TRUE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    if (HRESULT hr = allowed("MoveFocus"); FAILED(hr)) return hr;
    record("move-focus " + std::to_string(reason));
    // SetFocus sends WM_SETFOCUS before it returns, so "view-focused" follows "move-focus" in the
    // log within this call, unless the child had the focus already.
    if (child) ::SetFocus(child);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    if (HRESULT hr = allowed("add_MoveFocusRequested"); FAILED(hr)) return hr;
    move_focus.add(h, token);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override {
    *out = parent;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    if (HRESULT hr = allowed("NotifyParentWindowPositionChanged"); FAILED(hr)) return hr;
    record("moved");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    // A second Close succeeds and records nothing, so the log has at most one "closed" for a
    // controller.
    if (view->closed) return S_OK;
    record("closed");
    // The runtime pumps messages in Close; from inside one of the view's own events that runs
    // the window's code again before its handler has returned.
    if (view->raising > 0) record("closed-inside-event");
    // The view is closed before its window is destroyed. If the child has the focus, its
    // destruction still records "view-unfocused", and that event then comes after "closed".
    view->close();
    move_focus.clear();
    if (child) ::DestroyWindow(child);
    // Cleared so that the focus command, which can still come after Close, does not compare with a
    // handle that is no longer valid.
    child = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (HRESULT hr = allowed("get_CoreWebView2"); FAILED(hr)) return hr;
    view->AddRef();
    *out = view;
    return S_OK;
  }
  HWND parent;
  HWND child;
  // The controller owns the view's first reference and gives it back in its destructor. A window
  // that still holds the view from get_CoreWebView2 keeps it alive beyond the controller.
  View* view = new View;
  Registered<ICoreWebView2MoveFocusRequestedEventHandler> move_focus;

 private:
  ~Controller() override { view->Release(); }
};

// The newest controller: the one the driver acts on.
Controller* current = nullptr;

// The window through which later() reaches the program's thread. create_environment makes it
// before anything is posted, and it is kept for the rest of the process.
HWND marshal_window = nullptr;
constexpr UINT kRun = WM_APP + 7;

// The work moves to the heap, and the message carries its address; marshal_proc takes ownership
// and frees it. PostMessage may be called from any thread, which is what lets the driver use this,
// and posted work runs in the order it was posted.
void later(std::function<void()> work) {
  ::PostMessageW(marshal_window, kRun, 0,
                 reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
}

LRESULT CALLBACK marshal_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRun) {
    // Ownership is taken before the work runs, so it is freed however the work ends. Work that
    // calls later() again just posts another message, which runs after this one and not inside it.
    std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lparam));
    (*work)();
    return 0;
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

class Environment final : public Com<EnvironmentDefaults, IID_ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    record("controller");
    // The completion runs after this call has returned, when the caller may have released its
    // handler, so the handler is held until it has been invoked.
    handler->AddRef();
    later([handler, parent] {
      if (env_is("KEYVANE_STANDIN_FAIL", "controller")) {
        handler->Invoke(E_FAIL, nullptr);
      } else {
        auto* controller = new Controller(parent);
        // The driver's hold on the previous controller ends here. It is not closed by this; if the
        // window still has a reference, it lives on but is no longer reached by commands.
        if (current) current->Release();
        current = controller;
        // The reference from new now belongs to current, and this second one covers the call of
        // the handler. Setting current first means that commands find the controller as soon as
        // the window knows of it. The window must add its own reference if it wants to keep it.
        controller->AddRef();
        handler->Invoke(S_OK, controller);
        controller->Release();
      }
      handler->Release();
    });
    return S_OK;
  }
  // A null reason or header block becomes an empty text. The new response is handed over with its
  // first reference, which the caller has to release after put_Response has taken its own.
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
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    // The line is split at real tabs first and each field unescaped afterwards, so an escaped tab
    // inside a text does not split it. For the last field tab is npos, and substr cuts the huge
    // length down to the rest of the line. An empty line gives one empty field, so command[0]
    // exists for every command.
    out.push_back(unescaped(line.substr(start, tab - start)));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

std::string read_stream(IStream* stream) {
  std::string out;
  if (!stream) return out;
  LARGE_INTEGER zero{};
  // The window may have left the stream at its end after writing to it, and an earlier read leaves
  // it there too; without going back to the start the body would come out empty.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buffer[65536];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) out.append(buffer, got);
  return out;
}

// On the window's thread.
std::string perform(const std::vector<std::string>& command) {
  const std::string& name = command[0];
  // A field the test left out reads as empty text instead of going beyond the end of the command.
  const auto arg = [&](std::size_t i) { return i < command.size() ? command[i] : std::string(); };
  // Answered before the check for a controller, so a test can read the log even when no view was
  // ever made, for example after a failed creation.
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
    // GetIconInfo makes copies of the icon's bitmaps which the caller has to delete, hence the two
    // DeleteObject calls. The icon is the one of the window's class. One without a colour bitmap
    // leaves the zeroed BITMAP as it is and is reported as "0x0 0".
    ICONINFO info{};
    if (!icon || !::GetIconInfo(icon, &info)) return "none";
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    return std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight) + " " +
           std::to_string(bitmap.bmBitsPixel);
  }
  if (name == "focus") {
    // GetFocus tells about the calling thread's own windows, so this gives the right answer only
    // because commands run on the window's thread.
    return current->child && ::GetFocus() == current->child ? "view" : "elsewhere";
  }
  if (name == "tab-out") {
    auto* args = new MoveFocusArgs(std::atoi(arg(1).c_str()));
    // This event belongs to the controller and does not go through View::raise, so the count is
    // kept by hand. Without it, a Close from inside this handler would not be recorded as one
    // inside an event.
    ++view->raising;
    current->move_focus.raise(static_cast<ICoreWebView2Controller*>(current), args);
    --view->raising;
    const std::string out = args->handled ? "handled" : "unhandled";
    args->Release();
    return out;
  }
  if (name == "script") return view->scripts.empty() ? "" : escaped(view->scripts.back());
  if (name == "message" || name == "message-json") {
    auto* args = new MessageArgs(arg(1), arg(2), name == "message");
    view->raise(view->messages, args);
    args->Release();
    return "ok";
  }
  if (name == "navigate" || name == "frame") {
    auto* args = new NavigationArgs(arg(1));
    // Raises the event and reports the decision, nothing else: no document is made and no file
    // requested, and the state that decides whether posted messages are dropped stays as it is.
    view->raise(name == "navigate" ? view->navigation : view->frame_navigation, args);
    const std::string out = args->cancel ? "cancelled" : "allowed";
    args->Release();
    return out;
  }
  if (name == "new-window") {
    auto* args = new NewWindowArgs(arg(1));
    view->raise(view->new_windows, args);
    const std::string out = std::string(args->handled ? "handled" : "unhandled") +
                            (args->new_window ? "\tnew-view" : "\tno-view");
    args->Release();
    return out;
  }
  if (name == "resource") {
    auto* args = new ResourceArgs(arg(1));
    view->raise(view->resources, args);
    std::string out = "no-response";
    if (auto* response = static_cast<Response*>(args->response)) {
      // The body goes to a file because it can hold any bytes, which a line of text could not
      // carry unchanged; binary mode keeps its line ends. Without a response no file is written
      // and the answer is "no-response".
      std::ofstream(arg(2), std::ios::binary) << read_stream(response->content);
      out = std::to_string(response->status) + "\t" + escaped(response->headers);
    }
    args->Release();
    return out;
  }
  if (name == "menu") {
    auto* args = new MenuArgs;
    // Starts at 1 to skip the command's own name. The collection takes over the first reference of
    // each new item.
    for (std::size_t i = 1; i < command.size(); ++i) {
      args->items->items.push_back(new MenuItem(command[i]));
    }
    view->raise(view->menus, args);
    std::string out = args->handled ? "handled" : "shown";
    // Lists what the handlers left, in order. For the items copy, "-" and paste, a window that
    // removes index 0 gives "shown", "-" and "paste", or "handled" in the first field if it set
    // that.
    for (auto* item : args->items->items) out += "\t" + item->name;
    args->Release();
    return out;
  }
  if (name == "process-failed") {
    auto* args = new FailedArgs(std::atoi(arg(1).c_str()));
    view->raise(view->failed, args);
    args->Release();
    return "ok";
  }
  return "unknown-command";
}

// One command on its way from the driver's thread to the window's and back. The command is filled
// in before it is posted and not changed after; answer and done are guarded by pending_mutex.
struct Pending {
  std::vector<std::string> command;
  std::string answer;
  bool done = false;
};
std::mutex& pending_mutex = *new std::mutex;
std::condition_variable& pending_done = *new std::condition_variable;

// Reads byte by byte so that nothing beyond the line end is taken from the pipe and lost. Returns
// false when the pipe ends or fails; a last line without its newline is then not carried out.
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

void drive(HANDLE pipe) {
  std::string line;
  while (read_line(pipe, line)) {
    const auto command = fields(line);
    std::string answer;
    // Handled on the driver's own thread. If it were posted like the others, the window's thread
    // would sit in the wait and could not record the event that is waited for.
    if (command[0] == "wait") {
      std::unique_lock lock(log_mutex);
      const auto found = [&] {
        // Searches from the oldest entry, so the answer is the first match ever recorded, also
        // when the same event has happened again since. Without a prefix any event matches.
        for (const auto& event : log_entries) {
          if (event.starts_with(command.size() > 1 ? command[1] : "")) {
            answer = escaped(event);
            return true;
          }
        }
        return false;
      };
      // The condition is tested before the first wait and again after each notification, always
      // with log_mutex held. It also fills in the answer, so there is nothing to look up
      // afterwards.
      if (!log_changed.wait_for(lock, std::chrono::seconds(20), found)) answer = "timeout";
    } else {
      // Shared with the posted work because the driver may give up after 20 seconds while the work
      // is still queued; the work then writes its answer into an object that still exists.
      auto pending = std::make_shared<Pending>();
      pending->command = command;
      later([pending] {
        // Run without holding pending_mutex, since it can call the window's handlers and take as
        // long as they do. The lock covers just the handing over of the result.
        std::string out = perform(pending->command);
        {
          std::lock_guard lock(pending_mutex);
          pending->answer = std::move(out);
          pending->done = true;
        }
        pending_done.notify_all();
      });
      std::unique_lock lock(pending_mutex);
      // Each command has its own done. When one that timed out finishes late, its notification may
      // wake the wait for the next command, which sees its own done still false and goes on
      // waiting.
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

HRESULT create_environment(const char* how, LPCWSTR user_data,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  record(std::string("environment ") + how + " " + (user_data ? narrow(user_data) : "(none)"));
  // What the runtime would add to its browser process's command line: the process's own
  // environment block, which that process inherits.
  wchar_t arguments[1024];
  const DWORD length =
      ::GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", arguments, 1024);
  // On success the length does not count the terminator. Zero means unset or empty, and 1024 or
  // more means the text did not fit the buffer; these cases are recorded as "(none)".
  record("browser-arguments " +
         (length > 0 && length < 1024 ? narrow(std::wstring(arguments, length)) : "(none)"));
  // Done once, by the first call. The window belongs to the thread that makes this call, so all
  // completions and commands run there, and only while that thread dispatches messages.
  if (!marshal_window) {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = marshal_proc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"keyvane-standin-runtime";
    ::RegisterClassW(&window_class);
    marshal_window = ::CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0,
                                       HWND_MESSAGE, nullptr, window_class.hInstance, nullptr);
    // The driver is started after the window exists, since its first command may be posted at
    // once. If the pipe cannot be opened, the program runs on without a driver.
    if (const char* name = std::getenv("KEYVANE_STANDIN_PIPE")) {
      HANDLE pipe = ::CreateFileW(widen(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      // The thread takes over the pipe's handle and closes it when the test goes away. Nothing
      // joins it, so it is detached.
      if (pipe != INVALID_HANDLE_VALUE) std::thread(drive, pipe).detach();
    }
  }
  handler->AddRef();
  later([handler] {
    // A failure asked for by the test is reported through the completion, while the call itself
    // still answers S_OK. The window therefore has to deal with it in its handler.
    if (env_is("KEYVANE_STANDIN_FAIL", "environment")) {
      handler->Invoke(E_FAIL, nullptr);
    } else {
      auto* environment = new Environment;
      handler->Invoke(S_OK, environment);
      // Gives back the reference from new; the environment lives on only if the handler added one
      // of its own.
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

// The browser folder and the options are accepted and ignored. "loader" in the event tells a test
// that the window came in through the loader's entry point.
__declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    LPCWSTR, LPCWSTR user_data, IUnknown*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return create_environment("loader", user_data, handler);
}

// The version is a fixed text that the caller has to free. Without a runtime the result is null
// and the error is the one for a file not found.
__declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(LPCWSTR, LPWSTR* version) {
  if (!version) return E_POINTER;
  *version = nullptr;
  if (env_is("KEYVANE_STANDIN_NO_RUNTIME", "1")) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *version = co_string("120.0.0.0");
  return S_OK;
}

// The second way in, told apart in the log by its first word: runtime type 0 is recorded as
// "installed", any other as "other". From there on it is the same as the loader's.
__declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool, INT32 runtime_type, LPCWSTR user_data, IUnknown*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return create_environment(runtime_type == 0 ? "installed" : "other", user_data, handler);
}

}  // extern "C"
