// keyvane.exe as a whole, under Wine (or on Windows) with the stand-in runtime of
// tests/win32/standin/: a copy of the program with the stand-in as its WebView2Loader.dll
// (KEYVANE_STANDIN_APP), driven through a named pipe, and the program alone, with no runtime at
// all (KEYVANE_PROGRAM).
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../fakes/fake_settings.hpp"
#include "platform/wide_win32.hpp"
#include "win32_test_support.hpp"

namespace keyvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path test_folder() {
  wchar_t path[MAX_PATH];
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(path).parent_path();
}

// The program's window, seen from outside it: the system tells this thread of every window
// made anywhere, and the program's own window class names it.
class ShownWindows {
 public:
  ShownWindows() {
    instance_ = this;
    hook_ = ::SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_SHOW, nullptr, on_event, 0, 0,
                              WINEVENT_OUTOFCONTEXT);
  }
  ~ShownWindows() {
    if (hook_) ::UnhookWinEvent(hook_);
    instance_ = nullptr;
  }
  // Handles what arrived; the events come as messages to this thread.
  void pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  }
  bool any_from(DWORD pid) {
    pump();
    return shown_.contains(pid);
  }

 private:
  static void CALLBACK on_event(HWINEVENTHOOK, DWORD, HWND hwnd, LONG object, LONG, DWORD, DWORD) {
    if (!instance_ || object != OBJID_WINDOW || !hwnd) return;
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    if (std::wstring(name) != L"com.brontel.keyvane.window") return;
    DWORD pid = 0;
    ::GetWindowThreadProcessId(hwnd, &pid);
    instance_->shown_.insert(pid);
  }
  static inline ShownWindows* instance_ = nullptr;
  HWINEVENTHOOK hook_ = nullptr;
  std::set<DWORD> shown_;
};

struct Ended {
  DWORD status = 0;
  std::string error_output;
  bool window_shown = false;
};

// One run of the program, its standard error read into a file, the stand-in (if any) driven
// through a pipe of this test's own.
class Program {
 public:
  Program(const fs::path& exe, const std::vector<std::pair<std::string, std::string>>& env,
          bool driven) {
    static int serial = 0;
    pipe_name_ = L"\\\\.\\pipe\\keyvane-standin-" + std::to_wstring(::GetCurrentProcessId()) +
                 L"-" + std::to_wstring(++serial);
    if (driven) {
      pipe_ = ::CreateNamedPipeW(pipe_name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 20, 1 << 20, 0, nullptr);
    }
    for (const auto& [name, value] : env) env_.set(name, value);
    env_.set("KEYVANE_STANDIN_PIPE", driven ? narrow(pipe_name_) : "");
    if (!driven) env_.unset("KEYVANE_STANDIN_PIPE");

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    errors_path_ = temp_.path() / "stderr.txt";
    errors_ = ::CreateFileW(errors_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                            CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = errors_;
    startup.hStdError = errors_;
    std::wstring command = L"\"" + exe.native() + L"\"";
    PROCESS_INFORMATION info{};
    started_ = ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                exe.parent_path().c_str(), &startup, &info);
    if (!started_) return;
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    ::CloseHandle(info.hThread);
    if (driven) connect();
  }
  ~Program() {
    if (process_) {
      if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) ::TerminateProcess(process_, 1);
      ::WaitForSingleObject(process_, 10000);
      ::CloseHandle(process_);
    }
    if (pipe_ != INVALID_HANDLE_VALUE) ::CloseHandle(pipe_);
    if (errors_ != INVALID_HANDLE_VALUE) ::CloseHandle(errors_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return started_; }
  // As the system ends a program whose session has ended.
  void end_now() {
    ::TerminateProcess(process_, 1);
    ::WaitForSingleObject(process_, 10000);
  }
  bool connected() const { return connected_; }
  DWORD pid() const { return pid_; }

  // One command to the stand-in and its answer; fields split by tabs.
  std::string ask(const std::string& line) {
    if (!connected_) return "not-connected";
    std::string out = line + "\n";
    if (!io(true, out.data(), out.size())) return "broken";
    std::string answer;
    char c = 0;
    while (io(false, &c, 1)) {
      if (c == '\n') return answer;
      answer += c;
    }
    return "broken";
  }

  // Waits for the process to end (20 s at most) and tells how it ended.
  std::optional<Ended> wait(ShownWindows* windows = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    Ended ended;
    while (::WaitForSingleObject(process_, 50) == WAIT_TIMEOUT) {
      if (windows) windows->pump();
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    }
    ::GetExitCodeProcess(process_, &ended.status);
    if (windows) ended.window_shown = windows->any_from(pid_);
    ::CloseHandle(errors_);
    errors_ = INVALID_HANDLE_VALUE;
    ended.error_output = testing::read_file(errors_path_);
    return ended;
  }

 private:
  void connect() {
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (::ConnectNamedPipe(pipe_, &overlapped) || ::GetLastError() == ERROR_PIPE_CONNECTED) {
      connected_ = true;
    } else if (::GetLastError() == ERROR_IO_PENDING) {
      // The program may end before it ever connects; then there is nothing to drive.
      HANDLE waits[] = {overlapped.hEvent, process_};
      connected_ = ::WaitForMultipleObjects(2, waits, FALSE, 30000) == WAIT_OBJECT_0;
      if (!connected_) ::CancelIo(pipe_);
    }
    ::CloseHandle(overlapped.hEvent);
  }
  bool io(bool write, char* data, std::size_t size) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD done = 0;
    const BOOL now = write ? ::WriteFile(pipe_, data, static_cast<DWORD>(size), &done, &overlapped)
                           : ::ReadFile(pipe_, data, static_cast<DWORD>(size), &done, &overlapped);
    bool ok = now;
    if (!now && ::GetLastError() == ERROR_IO_PENDING) {
      // The stand-in answers within its own 20 s; a dead program breaks the pipe sooner.
      ok = ::WaitForSingleObject(overlapped.hEvent, 30000) == WAIT_OBJECT_0 &&
           ::GetOverlappedResult(pipe_, &overlapped, &done, FALSE);
      if (!ok) ::CancelIo(pipe_);
    }
    ::CloseHandle(overlapped.hEvent);
    return ok && done == size;
  }

  testing::TempDir temp_;
  testing::ScopedEnv env_;
  std::wstring pipe_name_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE errors_ = INVALID_HANDLE_VALUE;
  fs::path errors_path_;
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  bool started_ = false;
  bool connected_ = false;
};

fs::path standin_program() { return test_folder() / KEYVANE_STANDIN_APP; }

std::string get_local_app_data() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path))) {
    out = narrow(path);
  }
  ::CoTaskMemFree(path);
  return out;
}
fs::path bare_program() { return test_folder() / KEYVANE_PROGRAM; }

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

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

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text)
    out += c == '\t' ? std::string("\\t") : c == '\\' ? "\\\\" : std::string(1, c);
  return out;
}

bool has_event(Program& app, const std::string& event) {
  for (const auto& seen : split(app.ask("events"))) {
    if (unescaped(seen) == event) return true;
  }
  return false;
}

// The processes running now: their ids, parents and program names.
struct ProcessEntry {
  DWORD pid, parent;
  std::wstring name;
};
std::vector<ProcessEntry> processes() {
  std::vector<ProcessEntry> out;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    out.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
  }
  ::CloseHandle(snapshot);
  return out;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(25ms);
  }
  return true;
}

// A program started with the stand-in, its page loaded and its launch secret read from the
// script it gave the view.
using Env = std::vector<std::pair<std::string, std::string>>;

struct Driven {
  explicit Driven(const Env& env = {}) : app(standin_program(), env, true) {
    if (!app.connected()) return;
    if (app.ask("wait\tnavigate ").starts_with("timeout")) return;
    script = unescaped(app.ask("script"));
    std::smatch found;
    if (std::regex_search(script, found, std::regex("const secret = \"([0-9a-f]{64})\";"))) {
      secret = found[1];
    }
  }
  // Sends one message and returns the reply posted for call `id`, or "none" once a later call
  // of the same program has been answered without it.
  std::string call(const std::string& source, const std::string& text, const std::string& id,
                   bool as_string = true) {
    app.ask(std::string(as_string ? "message" : "message-json") + "\t" + source + "\t" +
            escaped(text));
    // A call that is surely answered, after the one under test: replies are posted in order
    // for calls the window answers at once.
    static int sentinel = 1000;
    const std::string marker = std::to_string(++sentinel);
    app.ask("message\t" + std::string(kOrigin) + "\t" +
            escaped(R"({"secret":")" + secret + R"(","id":")" + marker +
                    R"(","name":"no_such_command","args":{}})"));
    app.ask("wait\tposted {\"id\":\"" + marker + "\"");
    for (const auto& seen : split(app.ask("events"))) {
      const std::string event = unescaped(seen);
      const std::string head = "posted {\"id\":\"" + id + "\",\"reply\":";
      if (!id.empty() && event.starts_with(head)) {
        return event.substr(head.size(), event.size() - head.size() - 1);
      }
    }
    return "none";
  }
  static constexpr const char* kOrigin = "https://keyvane.localhost/";
  Program app;
  std::string script;
  std::string secret;
};

// ---- no runtime ---------------------------------------------------------------------------------

TEST(WindowStart, WithoutARuntimeTheProgramEndsWith101AndOneLineBeforeAnyWindow) {
  struct Case {
    const char* label;
    fs::path program;
    std::vector<std::pair<std::string, std::string>> env;
  };
  const std::vector<Case> cases{
      {"no loader beside it and no Evergreen runtime", bare_program(), {}},
      {"a loader that finds no runtime", standin_program(), {{"KEYVANE_STANDIN_NO_RUNTIME", "1"}}},
      {"a runtime that cannot start", standin_program(), {{"KEYVANE_STANDIN_FAIL", "environment"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ShownWindows windows;
    Program app(c.program, c.env, false);
    ASSERT_TRUE(app.started());
    auto ended = app.wait(&windows);
    ASSERT_TRUE(ended) << "still running";
    EXPECT_EQ(ended->status, 101u);
    EXPECT_FALSE(ended->window_shown);
    const std::string& text = ended->error_output;
    EXPECT_TRUE(text.starts_with("keyvane: ")) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_TRUE(text.ends_with("\n") || text.ends_with("\r\n")) << text;
  }
  // The same watch sees the window of a program that has a runtime, so it can tell.
  ShownWindows windows;
  Driven driven;
  ASSERT_TRUE(driven.app.connected());
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!windows.any_from(driven.app.pid()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(windows.any_from(driven.app.pid()));
}

// ---- the bridge ---------------------------------------------------------------------------------

TEST(WindowBridge, OnlyCallsOfTheOwnPageWithTheLaunchSecretReachTheCommands) {
  Driven page;
  ASSERT_TRUE(page.app.connected());
  ASSERT_EQ(page.secret.size(), 64u) << page.script;
  EXPECT_NE(page.script.find("window !== window.top"), std::string::npos)
      << "the script must keep out of nested frames";
  const std::string secret = page.secret;
  const auto call = [&](const std::string& secret_member, const std::string& id,
                        const std::string& name) {
    return "{" + secret_member + R"("id":")" + id + R"(","name":")" + name + R"(","args":{}})";
  };
  const std::string own = Driven::kOrigin;
  const std::string refused =
      R"({"ok":false,"error":"call refused: it does not come from the program's own page"})";
  struct Case {
    const char* label;
    std::string source, text, id;
    bool as_string;
    std::string reply;  // how the reply begins; "none": no reply at all
  };
  const std::vector<Case> cases{
      {"the page's own call", own, call(R"("secret":")" + secret + R"(",)", "1", "load_store"), "1",
       true, R"({"ok":true,"value":{"groups":)"},
      {"a wrong secret", own,
       call(R"("secret":")" + std::string(64, 'b') + R"(",)", "2", "load_store"), "2", true,
       refused},
      {"no secret", own, call("", "3", "load_store"), "3", true, refused},
      {"another origin with the right secret", "https://example.com/",
       call(R"("secret":")" + secret + R"(",)", "4", "load_store"), "4", true, "none"},
      {"the origin on another port", "https://keyvane.localhost:8443/",
       call(R"("secret":")" + secret + R"(",)", "5", "load_store"), "5", true, "none"},
      {"malformed text", own, R"({"secret":")" + secret + R"(","id":"6","name":)", "6", true,
       refused},
      {"not a string", own, call(R"("secret":")" + secret + R"(",)", "7", "load_store"), "7", false,
       "none"},
      {"an unknown command", own, call(R"("secret":")" + secret + R"(",)", "8", "frobnicate"), "8",
       true, R"({"ok":false,"error":"Command frobnicate not found"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string reply = page.call(c.source, c.text, c.id, c.as_string);
    EXPECT_TRUE(reply.starts_with(c.reply)) << reply;
    if (c.reply == "none") {
      EXPECT_EQ(reply, "none");
    }
  }
}

// The clipboard as another program of the session sees it.
void set_clipboard_text(const std::wstring& text) {
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  ASSERT_NE(memory, nullptr);
  std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(::GlobalLock(memory)));
  ::GlobalUnlock(memory);
  ASSERT_NE(::SetClipboardData(CF_UNICODETEXT, memory), nullptr);
  ::CloseClipboard();
}

std::wstring clipboard_text() {
  if (!::OpenClipboard(nullptr)) return L"(could not open the clipboard)";
  std::wstring text;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* held = static_cast<const wchar_t*>(::GlobalLock(data))) text = held;
    ::GlobalUnlock(data);
  }
  ::CloseClipboard();
  return text;
}

TEST(WindowBridge, ACopiedKeyIsClearedFromTheClipboardOnlyWhileItStillHoldsIt) {
  Driven page;
  ASSERT_TRUE(page.app.connected());
  const std::string key = "hskey-auth-Xb3kQ9aLm2Rt-secret";
  struct Case {
    const char* label;
    std::wstring held;
    std::wstring after;
  };
  const std::vector<Case> cases{
      {"the key itself", widen(key), L""},
      {"something copied since", L"a note", L"a note"},
      {"the key with more after it", widen(key) + L" and more", widen(key) + L" and more"},
  };
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    set_clipboard_text(c.held);
    const std::string n = std::to_string(++id);
    EXPECT_EQ(
        page.call(Driven::kOrigin,
                  R"({"secret":")" + page.secret + R"(","id":")" + n +
                      R"(","name":"clear_clipboard_if_holds","args":{"text":")" + key + R"("}})",
                  n),
        R"({"ok":true,"value":true})");
    EXPECT_EQ(clipboard_text(), c.after);
  }
}

TEST(WindowBridge, AReplyFinishedAfterTheWindowClosedIsDroppedAndTheProgramEndsNormally) {
  // The stand-in tool beside the program never ends, so the status call is still running when
  // the window closes; the program's way out stops it, and its reply finds no window.
  Driven page(Env{{keyvane::fake::kHang, "1"}});
  ASSERT_TRUE(page.app.connected());
  page.app.ask("message\t" + std::string(Driven::kOrigin) + "\t" +
               escaped(R"({"secret":")" + page.secret +
                       R"(","id":"1","name":"tailscale_status","args":{}})"));
  const HWND hwnd = reinterpret_cast<HWND>(std::stoull(page.app.ask("hwnd")));
  ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
  auto ended = page.app.wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 0u) << ended->error_output;
}

// ---- navigation and new windows ----------------------------------------------------------------

TEST(WindowNavigation, OnlyTheOwnOriginLoadsInAnyFrameAndNoNewWindowEverOpens) {
  Driven page;
  ASSERT_TRUE(page.app.connected());
  struct Case {
    const char* command;
    std::string uri;
    std::string answer;
  };
  const std::vector<Case> cases{
      {"navigate", "https://keyvane.localhost/index.html", "allowed"},
      {"navigate", "https://KEYVANE.localhost/index.html#reloaded", "allowed"},
      {"navigate", "https://example.com/", "cancelled"},
      {"navigate", "http://keyvane.localhost/", "cancelled"},
      {"navigate", "https://keyvane.localhost:444/", "cancelled"},
      {"navigate", "https://user@keyvane.localhost/", "cancelled"},
      {"navigate", "about:blank", "cancelled"},
      {"navigate", "file:///C:/windows/win.ini", "cancelled"},
      {"navigate", "javascript:alert(1)", "cancelled"},
      {"frame", "https://keyvane.localhost/index.html", "allowed"},
      {"frame", "https://example.com/", "cancelled"},
      {"frame", "data:text/html,<p>hi</p>", "cancelled"},
      // Handled every time with no view of its own: the page never gets a second window.
      {"new-window", "https://keyvane.localhost/index.html", "handled\tno-view"},
      {"new-window", "javascript:alert(1)", "handled\tno-view"},
      {"new-window", "file:///C:/windows/win.ini", "handled\tno-view"},
      {"new-window", "ftp://example.com/", "handled\tno-view"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.uri);
    EXPECT_EQ(page.app.ask(std::string(c.command) + "\t" + c.uri), c.answer);
  }
}

// The system's opener for some URL schemes and one file type, as an installed program
// registers itself (HKEY_CLASSES_ROOT\SCHEME\shell\open\command), pointed at url-recorder.exe
// for the test's life; what was there before is put back.
class RecordingOpener {
 public:
  RecordingOpener(const fs::path& folder, const std::vector<std::wstring>& classes) {
    const std::wstring command = L"\"" + (test_folder() / "url-recorder.exe").native() + L"\" \"" +
                                 folder.native() + L"\" \"%1\"";
    for (const auto& name : classes) {
      Saved saved{name, false, std::nullopt};
      HKEY existing = nullptr;
      if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_READ, &existing) ==
          ERROR_SUCCESS) {
        saved.existed = true;
        ::RegCloseKey(existing);
        saved.command = read_default(name + L"\\shell\\open\\command");
      }
      saved_.push_back(saved);
      const bool url = !name.starts_with(L".");
      // A file type names its class, and the class holds the command.
      const std::wstring holder = url ? name : L"keyvane-test" + name;
      if (!url) {
        saved_.push_back({holder, false, std::nullopt});
        ok_ = ok_ && set(name, L"", holder);
      }
      ok_ = ok_ && set(holder + L"\\shell\\open\\command", L"", command);
      if (url) ok_ = ok_ && set(holder, L"URL Protocol", L"");
    }
  }
  ~RecordingOpener() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (!it->existed) {
        ::RegDeleteTreeW(HKEY_CLASSES_ROOT, it->name.c_str());
      } else if (it->command) {
        set(it->name + L"\\shell\\open\\command", L"", *it->command);
      }
    }
  }
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;
  bool ok() const { return ok_; }

 private:
  struct Saved {
    std::wstring name;
    bool existed;
    std::optional<std::wstring> command;
  };
  static std::optional<std::wstring> read_default(const std::wstring& key) {
    wchar_t value[2048];
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value,
                       &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::wstring(value);
  }
  static bool set(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    return ::RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name.empty() ? nullptr : name.c_str(),
                             REG_SZ, value.c_str(),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
  }
  std::vector<Saved> saved_;
  bool ok_ = true;
};

std::multiset<std::string> recorded_urls(const fs::path& folder) {
  std::multiset<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() == ".url") out.insert(testing::read_file(entry.path()));
  }
  return out;
}

TEST(WindowLinks, LinksOfTheFourSchemesReachTheSystemsOpenerAndNothingElseDoes) {
  testing::TempDir opened, documents;
  // Every scheme here has an opener, so only the window's rule keeps a link from it.
  const RecordingOpener opener(opened.path(), {L"http", L"https", L"mailto", L"tel", L"ftp",
                                               L"javascript", L"keyvane-test", L".kvtest"});
  ASSERT_TRUE(opener.ok()) << "the opener could not be registered";
  const fs::path document = documents.path() / "notes.kvtest";
  std::ofstream(document) << "opened by its file type";
  const std::string file_uri = "file:///" + narrow(document.generic_wstring());

  Driven page;
  ASSERT_TRUE(page.app.connected());
  struct Case {
    std::string uri;
    bool opened;
  };
  const std::vector<Case> cases{
      {file_uri, false},
      {"javascript:alert(1)", false},
      {"keyvane-test:open", false},
      {"ftp://example.com/file.txt", false},
      {"https://keyvane.localhost/index.html", false},
      {"https://example.com/docs?q=a%20b#part", true},
      {"http://example.com/", true},
      {"mailto:someone@example.com?subject=Keyvane", true},
      {"tel:+15551234567", true},
  };
  std::multiset<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // Handled every time, with no view of its own.
    EXPECT_EQ(page.app.ask("new-window\t" + c.uri), "handled\tno-view");
    if (c.opened) expected.insert(c.uri);
  }
  // A top-frame navigation away is cancelled and opens nothing either.
  EXPECT_EQ(page.app.ask("navigate\thttps://example.com/away"), "cancelled");
  // The system starts each opener before it returns to the window, and the window has returned
  // from every case: once every link expected is in and no recorder is still running, a link
  // that was handed on would be among them.
  EXPECT_TRUE(eventually([&] {
    const auto all = processes();
    return recorded_urls(opened.path()).size() >= expected.size() &&
           std::none_of(all.begin(), all.end(), [](const ProcessEntry& p) {
             return _wcsicmp(p.name.c_str(), L"url-recorder.exe") == 0;
           });
  })) << "the expected links never all arrived";
  EXPECT_EQ(recorded_urls(opened.path()), expected);
}

// ---- the page's files ---------------------------------------------------------------------------

std::string content_type_of(const fs::path& file) {
  const std::string extension = file.extension().string();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".svg") return "image/svg+xml; charset=utf-8";
  return "";
}

TEST(WindowAssets, EveryFileOfThePageBuildIsServedByteForByteFromTheOwnOrigin) {
  const fs::path dist = KEYVANE_PAGE_DIST;
  ASSERT_TRUE(fs::is_directory(dist)) << dist;
  Driven page;
  ASSERT_TRUE(page.app.connected());
  testing::TempDir out;
  const fs::path body = out.path() / "body";
  const auto fetch = [&](const std::string& uri) {
    std::error_code ignored;
    fs::remove(body, ignored);
    return split(page.app.ask("resource\t" + uri + "\t" + escaped(narrow(body.native()))));
  };
  const std::string index = testing::read_file(dist / "index.html");
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string path = fs::relative(entry.path(), dist).generic_string();
    SCOPED_TRACE(path);
    const auto answer = fetch(std::string(Driven::kOrigin) + path);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0], "200");
    const std::string type = content_type_of(entry.path());
    if (!type.empty()) {
      EXPECT_NE(unescaped(answer[1]).find("Content-Type: " + type), std::string::npos) << answer[1];
    }
    const std::string served = testing::read_file(body), built = testing::read_file(entry.path());
    EXPECT_TRUE(served == built) << served.size() << " bytes served, " << built.size() << " built";
  }
  EXPECT_GE(files, 3u) << "the page build holds the document, its script and its style sheet";
  // The start document stands in for the root, for paths the build lacks and behind a query.
  for (const std::string path : {"", "no/such/file.js", "index.html?x=1#top"}) {
    SCOPED_TRACE("/" + path);
    const auto answer = fetch(std::string(Driven::kOrigin) + path);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0], "200");
    const std::string served = testing::read_file(body);
    EXPECT_TRUE(served == index) << served.size() << " bytes served, " << index.size() << " built";
  }
  // Another origin gets nothing from the table.
  EXPECT_EQ(fetch("https://example.com/index.html")[0], "no-response");
}

// ---- settings -----------------------------------------------------------------------------------

TEST(WindowSettings, TheViewIsSetUpAsAPageOfTheProgramNotABrowser) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> env;
    const char* menus;    // what the engine's own context menu is set to
    bool newer_settings;  // whether the runtime has Settings3 and Settings4
  };
  const std::vector<Case> cases{
      {"a runtime with the menu event", {}, "1", true},
      {"a runtime without it", {{"KEYVANE_STANDIN_NO_MENU", "1"}}, "0", true},
      {"the first release, with none of the later settings",
       {{"KEYVANE_STANDIN_OLD_RUNTIME", "1"}},
       "0",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Driven page(c.env);
    ASSERT_TRUE(page.app.connected());
    for (const std::string setting :
         {"AreDevToolsEnabled 0", "IsStatusBarEnabled 0", "IsZoomControlEnabled 0",
          "AreHostObjectsAllowed 0", "IsWebMessageEnabled 1"}) {
      EXPECT_TRUE(has_event(page.app, "setting " + setting)) << setting;
    }
    for (const std::string setting :
         {"AreBrowserAcceleratorKeysEnabled 0", "IsPasswordAutosaveEnabled 0",
          "IsGeneralAutofillEnabled 0"}) {
      EXPECT_EQ(has_event(page.app, "setting " + setting), c.newer_settings) << setting;
    }
    EXPECT_TRUE(
        has_event(page.app, std::string("setting AreDefaultContextMenusEnabled ") + c.menus));
    EXPECT_TRUE(has_event(page.app, "filter https://keyvane.localhost/* 0"));
    EXPECT_TRUE(has_event(page.app, "navigate https://keyvane.localhost/index.html"));
    EXPECT_FALSE(has_event(page.app, "dev-tools"));
  }
  // The view's own data lives in the user's local application-data folder, never beside the
  // program.
  Driven page;
  ASSERT_TRUE(page.app.connected());
  const auto local = get_local_app_data();
  ASSERT_FALSE(local.empty());
  EXPECT_TRUE(
      has_event(page.app, "environment loader " + local + "\\com.brontel.keyvane\\WebView2"))
      << page.app.ask("events");
}

// With remote debugging asked for in the environment every local program could attach to the
// page and read the catalogue; the runtime never hears of it. Other switches still reach it.
TEST(WindowSettings, TheRuntimeIsNeverAskedForRemoteDebugging) {
  const struct {
    const char* arguments;
    const char* reaching;
  } cases[] = {
      {"--remote-debugging-port=9222", "(none)"},
      {"--disable-gpu", "--disable-gpu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    Driven page(Env{{"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", c.arguments}});
    ASSERT_TRUE(page.app.connected());
    EXPECT_TRUE(has_event(page.app, std::string("browser-arguments ") + c.reaching))
        << page.app.ask("events");
  }
}

TEST(WindowContextMenu, OnlyTheEditingEntriesStayAndAMenuWithNoneIsNotShown) {
  Driven page;
  ASSERT_TRUE(page.app.connected());
  struct Case {
    std::vector<std::string> items;
    std::string answer;
  };
  const std::vector<Case> cases{
      {{"back", "forward", "reload", "-", "saveAs", "print", "-", "inspect"}, "handled"},
      {{"cut", "copy", "paste", "-", "selectAll", "-", "inspect"},
       "shown\tcut\tcopy\tpaste\t-\tselectAll"},
      {{"-", "copy", "-", "-", "inspect", "-"}, "shown\tcopy"},
      {{"spellCheck", "-", "emoji", "-", "cut"}, "shown\temoji\t-\tcut"},
      {{}, "handled"},
  };
  for (const auto& c : cases) {
    std::string command = "menu";
    for (const auto& item : c.items) command += "\t" + item;
    SCOPED_TRACE(command);
    EXPECT_EQ(page.app.ask(command), c.answer);
  }
}

// ---- process failures ---------------------------------------------------------------------------

TEST(WindowProcessFailure, TheRenderProcessIsReloadedThreeTimesAMinuteThenAPlainMessageShows) {
  Driven page;
  ASSERT_TRUE(page.app.connected());
  const std::string reloaded = "navigate https://keyvane.localhost/index.html#reloaded";
  const auto reloads = [&] {
    int count = 0;
    for (const auto& event : split(page.app.ask("events"))) count += unescaped(event) == reloaded;
    return count;
  };
  // An unresponsive page may still come back: nothing is done about it.
  page.app.ask("process-failed\t2");
  EXPECT_EQ(reloads(), 0);
  for (int end = 1; end <= 3; ++end) {
    page.app.ask("process-failed\t1");
    EXPECT_EQ(reloads(), end);
  }
  page.app.ask("process-failed\t1");
  EXPECT_EQ(reloads(), 3);
  EXPECT_TRUE(has_event(page.app, "visible 0")) << "the fourth end hides the view";
}

TEST(WindowProcessFailure, AnEndedBrowserProcessGetsANewEnvironmentAndView) {
  Driven page;
  ASSERT_TRUE(page.app.connected());
  page.app.ask("process-failed\t0");
  EXPECT_EQ(page.app.ask("wait\tnavigate https://keyvane.localhost/index.html#reloaded"),
            "navigate https://keyvane.localhost/index.html#reloaded");
  const auto events = split(page.app.ask("events"));
  EXPECT_EQ(std::count(events.begin(), events.end(), "closed"), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), "closed-inside-event"), 0)
      << "the controller was closed from inside its own event";
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const std::string& e) { return e.starts_with("call-after-close"); }),
            0);
  EXPECT_EQ(std::count(events.begin(), events.end(), "controller"), 2);
  // The new view is set up as the first was, bridge and all.
  EXPECT_EQ(std::count(events.begin(), events.end(), "script"), 2);
}

// ---- the window ---------------------------------------------------------------------------------

TEST(Window, TheViewFollowsTheWindowAndClosingItEndsTheProgramWithStatus0) {
  Driven page;
  ASSERT_TRUE(page.app.connected());
  const HWND hwnd = reinterpret_cast<HWND>(std::stoull(page.app.ask("hwnd")));
  ASSERT_TRUE(::IsWindow(hwnd));
  wchar_t title[64] = {};
  ::GetWindowTextW(hwnd, title, 64);
  EXPECT_EQ(narrow(title), "keyvane");
  EXPECT_TRUE(::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_THICKFRAME) << "resizable";
  EXPECT_EQ(page.app.ask("icon"), "32x32 32") << "the window icon, with its alpha";
  RECT client{};
  ::GetClientRect(hwnd, &client);
  const UINT dpi = ::GetDpiForWindow(hwnd);
  EXPECT_EQ(client.right, ::MulDiv(800, static_cast<int>(dpi), 96));
  EXPECT_EQ(client.bottom, ::MulDiv(600, static_cast<int>(dpi), 96));
  EXPECT_TRUE(has_event(page.app, "bounds 0 0 " + std::to_string(client.right) + " " +
                                      std::to_string(client.bottom)));

  struct Size {
    int width, height;
  };
  for (const Size size : {Size{640, 480}, Size{1024, 700}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ::SetWindowPos(hwnd, nullptr, 0, 0, size.width, size.height, SWP_NOMOVE | SWP_NOZORDER);
    ::GetClientRect(hwnd, &client);
    const std::string bounds =
        "bounds 0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom);
    EXPECT_EQ(unescaped(page.app.ask("wait\t" + bounds)), bounds);
  }
  ::SetWindowPos(hwnd, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(page.app.ask("wait\tmoved"), "moved");

  // Closing first asks the page for its unsent saves, and waits for the page's answer.
  ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
  const std::string asked = unescaped(page.app.ask("wait\texecute "));
  EXPECT_NE(asked.find("__keyvaneFlushSaves"), std::string::npos) << asked;
  EXPECT_TRUE(::IsWindow(hwnd)) << "the window waits for the page";
  page.app.ask("message\t" + std::string(Driven::kOrigin) + "\tkeyvane-saves-flushed");
  auto ended = page.app.wait();
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->status, 0u) << ended->error_output;
}

TEST(Window, APageThatNeverAnswersStillLetsTheWindowClose) {
  Driven page;
  ASSERT_TRUE(page.app.connected());
  const HWND hwnd = reinterpret_cast<HWND>(std::stoull(page.app.ask("hwnd")));
  ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
  auto ended = page.app.wait();
  ASSERT_TRUE(ended) << "the close waits two seconds at most";
  EXPECT_EQ(ended->status, 0u) << ended->error_output;
}

std::string roaming_app_data() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path))) {
    out = narrow(path);
  }
  ::CoTaskMemFree(path);
  return out;
}

// A file the test may change, put back as it was afterwards.
class KeptFile {
 public:
  explicit KeptFile(fs::path path) : path_(std::move(path)) {
    if (fs::exists(path_)) before_ = testing::read_file(path_);
  }
  ~KeptFile() {
    std::error_code ignored;
    if (before_) {
      std::ofstream(path_, std::ios::binary | std::ios::trunc) << *before_;
    } else {
      fs::remove(path_, ignored);
    }
  }
  KeptFile(const KeptFile&) = delete;
  KeptFile& operator=(const KeptFile&) = delete;

 private:
  fs::path path_;
  std::optional<std::string> before_;
};

TEST(Window, LoggingOffRunsTheWayOutBeforeTheSystemMayEndTheProgram) {
  const std::string roaming = roaming_app_data();
  ASSERT_FALSE(roaming.empty());
  const fs::path store = fs::path(widen(roaming)) / "com.brontel.keyvane" / "store.json";
  const KeptFile kept(store);
  // The tool beside the program never ends, so a status run is still going at the end.
  Driven page(Env{{"KEYVANE_FAKE_HANG", "1"}});
  ASSERT_TRUE(page.app.connected());
  const HWND hwnd = reinterpret_cast<HWND>(std::stoull(page.app.ask("hwnd")));
  const std::string own = Driven::kOrigin;
  const auto call = [&](const std::string& id, const std::string& name, const std::string& args) {
    return R"({"secret":")" + page.secret + R"(","id":")" + id + R"(","name":")" + name +
           R"(","args":)" + args + "}";
  };
  ASSERT_TRUE(page.call(own, call("1", "load_store", "{}"), "1").starts_with(R"({"ok":true)"));
  page.app.ask("message\t" + own + "\t" + escaped(call("2", "tailscale_status", "{}")));
  const auto tool_runs = [&] {
    const auto all = processes();
    return std::count_if(all.begin(), all.end(), [&](const ProcessEntry& p) {
      return p.parent == page.app.pid() && _wcsicmp(p.name.c_str(), L"tailscale.exe") == 0;
    });
  };
  ASSERT_TRUE(eventually([&] { return tool_runs() == 1; })) << "the status run never started";

  // Asked whether the session may end, the program agrees at once; a log-off that something
  // else then calls off leaves it as it was.
  DWORD_PTR answer = 0;
  ASSERT_TRUE(::SendMessageTimeoutW(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                    5000, &answer));
  EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
  ASSERT_TRUE(::SendMessageTimeoutW(hwnd, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                    5000, &answer));
  EXPECT_FALSE(has_event(page.app, "execute ")) << "the page was asked to close";
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_EQ(tool_runs(), 1);

  // The session ends. The system waits for WM_ENDSESSION to return, within its own limit, and
  // may end the program at any moment after.
  bool answered = false;
  std::thread system([&] {
    answered = ::SendMessageTimeoutW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                                     5000, &answer) != 0;
  });
  const std::string asked = unescaped(page.app.ask("wait\texecute "));
  EXPECT_NE(asked.find("__keyvaneFlushSaves"), std::string::npos) << asked;
  // The page's last save, and at once its word that nothing more is to come: the save is still
  // on its way to the disk.
  page.app.ask(
      "message\t" + own + "\t" +
      escaped(call("3", "save_store",
                   R"({"store":{"groups":[{"id":"g1","name":"Logged off","keys":[]}]}})")));
  page.app.ask("message\t" + own + "\tkeyvane-saves-flushed");
  system.join();
  ASSERT_TRUE(answered) << "WM_ENDSESSION did not return in time";
  EXPECT_EQ(tool_runs(), 0) << "the status run outlived the session";
  page.app.end_now();
  EXPECT_NE(testing::read_file(store).find(R"("name": "Logged off")"), std::string::npos)
      << "the last save was lost";
}

// ---- the bridge before the page ----------------------------------------------------------------

TEST(WindowBridge, ThePageIsAskedForOnlyOnceItsBridgeIsReadyAlsoAfterTheBrowserProcessEnds) {
  Driven page;
  ASSERT_TRUE(page.app.connected());
  const std::string own = "https://keyvane.localhost/index.html";
  EXPECT_EQ(unescaped(page.app.ask("wait\tdocument ")), "document " + own + " scripts 1")
      << "the document was made before its bridge was ready";
  // The document and the files it names come from the program.
  EXPECT_EQ(unescaped(page.app.ask("wait\tloaded " + own + " ")), "loaded " + own + " 200");
  EXPECT_EQ(unescaped(page.app.ask("wait\tloaded https://keyvane.localhost/assets/")).substr(0, 39),
            "loaded https://keyvane.localhost/assets")
      << page.app.ask("events");
  for (const auto& seen : split(page.app.ask("events"))) {
    const std::string event = unescaped(seen);
    if (event.starts_with("loaded ")) {
      EXPECT_TRUE(event.ends_with(" 200")) << event;
    }
  }

  page.app.ask("process-failed\t0");
  EXPECT_EQ(unescaped(page.app.ask("wait\tdocument " + own + "#reloaded")),
            "document " + own + "#reloaded scripts 1");
}

// A page's call ids start again at 1 in each document; a join may answer two minutes later.
TEST(WindowBridge, ALateReplyForADocumentThatIsGoneNeverAnswersTheNextOne) {
  Driven page(Env{{keyvane::fake::kHang, "1"}});
  ASSERT_TRUE(page.app.connected());
  const std::string own = Driven::kOrigin;
  const auto call = [&](const std::string& id, const std::string& name, const std::string& args) {
    page.app.ask("message\t" + own + "\t" +
                 escaped(R"({"secret":")" + page.secret + R"(","id":")" + id + R"(","name":")" +
                         name + R"(","args":)" + args + "}"));
  };
  const auto tool_runs = [&] {
    const auto all = processes();
    return std::count_if(all.begin(), all.end(), [&](const ProcessEntry& p) {
      return p.parent == page.app.pid() && _wcsicmp(p.name.c_str(), L"tailscale.exe") == 0;
    });
  };
  ASSERT_FALSE(page.app.ask("wait\tdocument ").starts_with("timeout"));
  call("1", "connect_key", R"({"authKey":"hskey-auth-first-document"})");
  ASSERT_TRUE(eventually([&] { return tool_runs() == 1; })) << "the join never started";

  page.app.ask("process-failed\t1");
  ASSERT_FALSE(page.app.ask("wait\tdocument https://keyvane.localhost/index.html#reloaded")
                   .starts_with("timeout"));
  // The new document's first call, and then a word that ends the old document's join at once.
  call("1", "tailscale_status", "{}");
  call("2", "cancel_join", "{}");
  EXPECT_TRUE(page.app.ask("wait\tposted {\"id\":\"2\"").starts_with("posted"));
  const std::string first = unescaped(page.app.ask("wait\tposted {\"id\":\"1\""));
  EXPECT_EQ(first.find("Join cancelled."), std::string::npos)
      << "the old document's join answered the new document's call: " << first;
  EXPECT_TRUE(first.starts_with(R"(posted {"id":"1","reply":{"ok":true)")) << first;
}

// ---- keyboard focus
// ------------------------------------------------------------------------------

// Keys as a user types them: to whichever window of the foreground program has the focus.
void type_text(const std::wstring& text) {
  std::vector<INPUT> inputs;
  for (wchar_t c : text) {
    for (DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wScan = c;
      input.ki.dwFlags = KEYEVENTF_UNICODE | up;
      inputs.push_back(input);
    }
  }
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A window of the test's own, to switch to and back as Alt+Tab would.
HWND other_window() {
  static const bool registered = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = ::DefWindowProcW;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"keyvane-test-other";
    return ::RegisterClassW(&window_class) != 0;
  }();
  if (!registered) return nullptr;
  return ::CreateWindowExW(0, L"keyvane-test-other", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                           0, 200, 100, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
}

int count_events(Program& app, const std::string& prefix) {
  int count = 0;
  for (const auto& seen : split(app.ask("events"))) count += unescaped(seen).starts_with(prefix);
  return count;
}

TEST(WindowFocus, ThePageHasTheKeyboardWithoutAClickAndGetsItBackWhenTheWindowDoes) {
  Driven page;
  ASSERT_TRUE(page.app.connected());
  const HWND hwnd = reinterpret_cast<HWND>(std::stoull(page.app.ask("hwnd")));
  EXPECT_EQ(page.app.ask("wait\tmove-focus "), "move-focus 0");
  EXPECT_EQ(page.app.ask("focus"), "view");

  // Typed with no click anywhere: the keys reach the page.
  ::SetForegroundWindow(hwnd);
  type_text(L"kv");
  EXPECT_EQ(page.app.ask("wait\ttyped k"), "typed k");
  EXPECT_EQ(page.app.ask("wait\ttyped v"), "typed v");

  // Away and back, as Alt+Tab does: the keyboard is the page's again.
  const HWND other = other_window();
  ASSERT_NE(other, nullptr);
  ::SetForegroundWindow(other);
  ASSERT_TRUE(eventually([&] { return page.app.ask("focus") == "elsewhere"; }));
  const int moves = count_events(page.app, "move-focus ");
  ::SetForegroundWindow(hwnd);
  EXPECT_TRUE(eventually([&] { return page.app.ask("focus") == "view"; }));
  EXPECT_GT(count_events(page.app, "move-focus "), moves);
  ::DestroyWindow(other);

  // Tab past the page's last control, or Shift+Tab before its first, stays in the page.
  for (const char* reason : {"1", "2"}) {
    SCOPED_TRACE(reason);
    const int before = count_events(page.app, std::string("move-focus ") + reason);
    EXPECT_EQ(page.app.ask(std::string("tab-out\t") + reason), "handled");
    EXPECT_EQ(count_events(page.app, std::string("move-focus ") + reason), before + 1);
  }

  // A minimised window's view is hidden, and shown again when the window comes back.
  ::ShowWindow(hwnd, SW_MINIMIZE);
  EXPECT_EQ(page.app.ask("wait\tvisible 0"), "visible 0");
  ::ShowWindow(hwnd, SW_RESTORE);
  EXPECT_TRUE(eventually([&] { return count_events(page.app, "visible 1") == 2; }))
      << page.app.ask("events");
}

// ---- start-up failures of the runtime
// ------------------------------------------------------------

TEST(WindowStart, AnEventOrSettingTheRuntimeRefusesEndsTheStartWithItsName) {
  for (const char* method :
       {"add_WebMessageReceived", "add_NavigationStarting", "add_FrameNavigationStarting",
        "add_NewWindowRequested", "add_ProcessFailed", "add_WebResourceRequested",
        "add_ContextMenuRequested", "add_MoveFocusRequested", "AddWebResourceRequestedFilter",
        "AddScriptToExecuteOnDocumentCreated", "put_IsWebMessageEnabled", "put_AreDevToolsEnabled",
        "put_AreBrowserAcceleratorKeysEnabled", "put_IsGeneralAutofillEnabled"}) {
    SCOPED_TRACE(method);
    Program app(standin_program(), {{"KEYVANE_STANDIN_FAIL", method}}, false);
    ASSERT_TRUE(app.started());
    auto ended = app.wait();
    ASSERT_TRUE(ended) << "still running";
    EXPECT_EQ(ended->status, 101u);
    EXPECT_NE(ended->error_output.find(method), std::string::npos) << ended->error_output;
    EXPECT_EQ(std::count(ended->error_output.begin(), ended->error_output.end(), '\n'), 1)
        << ended->error_output;
  }
}

// ---- the Evergreen runtime ----------------------------------------------------------------------

TEST(WindowStart, WithoutALoaderTheRegisteredEvergreenRuntimeIsUsed) {
  // As the runtime's installer registers it for one user, and as the public loaders read it:
  // the version folder under the stable channel's ClientState key, nothing under Clients.
  testing::TempDir runtime;
  const fs::path version = runtime.path() / "120.0.2210.91";
  fs::create_directories(version / "EBWebView" / "x64");
  fs::copy_file(standin_program().parent_path() / "WebView2Loader.dll",
                version / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");
  const wchar_t* key_path =
      L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring folder = version.native();
  ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  struct Removed {
    const wchar_t* path;
    ~Removed() { ::RegDeleteKeyExW(HKEY_CURRENT_USER, path, KEY_WOW64_32KEY, 0); }
  } removed{key_path};

  Program app(bare_program(), {}, true);
  ASSERT_TRUE(app.connected()) << "the runtime's DLL was not loaded";
  const std::string environment = unescaped(app.ask("wait\tenvironment "));
  EXPECT_TRUE(environment.starts_with("environment installed ")) << environment;
  EXPECT_EQ(app.ask("wait\tnavigate "), "navigate https://keyvane.localhost/index.html");
}

}  // namespace
}  // namespace keyvane
