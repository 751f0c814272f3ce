#pragma once
// The little COM the WebView2 window needs: an owning interface pointer, and handler objects
// (the *CompletedHandler and *EventHandler interfaces) that call a std::function.
#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace keyvane::shell {

// Owns one reference.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() {
    if (p_) p_->Release();
  }
  // Takes a pointer that already carries a reference (an [out] parameter, a new object).
  static ComPtr adopt(T* p) {
    ComPtr owned;
    owned.p_ = p;
    return owned;
  }
  // Adds a reference of its own to a pointer lent to it (an [in] parameter).
  static ComPtr share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    *this = ComPtr();
    return &p_;
  }
  // The interface `Other` of the same object, or nothing when it has none.
  template <typename Other>
  ComPtr<Other> query(const GUID& iid) const {
    ComPtr<Other> other;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  T* p_ = nullptr;
};

// A COM object of one interface whose Invoke(A, B) calls `call`. Made with one reference,
// which the maker hands on (ComPtr::adopt).
template <typename Interface, const GUID& Iid, typename A, typename B>
class Handler final : public Interface {
 public:
  using Call = std::function<HRESULT(A, B)>;
  static Interface* make(Call call) { return new Handler(std::move(call)); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualGUID(iid, Iid) || IsEqualGUID(iid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(A a, B b) override { return call_(a, b); }

 private:
  explicit Handler(Call call) : call_(std::move(call)) {}
  std::atomic<ULONG> refs_{1};
  Call call_;
};

}  // namespace keyvane::shell
