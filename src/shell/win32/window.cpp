// The Win32 window around the web view: its class, size and icon, the messages its thread
// receives, and the way out (a close, a log-off) that waits for the page's last saves.
#include "shell/win32/window.hpp"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/wide_win32.hpp"
#include "shell/rules/bridge_protocol.hpp"

namespace keyvane::shell {

namespace {

using namespace webview2;

constexpr const wchar_t* kWindowClass = L"com.brontel.keyvane.window";
constexpr UINT_PTR kFlushTimer = 1;

constexpr const wchar_t* kGaveUp =
    L"The page stopped working several times in a row, so it is not shown again. Close Keyvane "
    L"and start it again; the catalogue is saved.";

Window* the_window = nullptr;  // read on the window's thread only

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
    case kDeliverMessage:
      deliver_posted(win, lparam);
      return 0;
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

}  // namespace

std::string hresult_text(HRESULT hr) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

std::string take_string(LPWSTR text) {
  std::string out = text ? narrow(text) : std::string();
  ::CoTaskMemFree(text);
  return out;
}

std::expected<void, std::string> make_window(Window& win) {
  const WindowSpec& spec = win.context->window;
  the_window = &win;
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

}  // namespace keyvane::shell
