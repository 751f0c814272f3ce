// The WebView2 declarations (src/shell/win32/webview2.hpp) against a second public source: the slot
// of every method the window calls, and the last slot of every interface, as WebView2.idl of SDK
// release 1.0.2903.40 orders them (the declarations were written from 1.0.3351.48), and every
// interface's IID from the same file. A slot kept out of the declarations moves every slot after
// it, and fails here instead of on a user's machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "shell/win32/webview2.hpp"

namespace keyvane::webview2 {
namespace {

// In the Itanium C++ ABI, which g++ follows on Windows too, a pointer to a virtual member
// function holds 1 + the byte offset of its entry in the vtable.
template <typename Member>
std::size_t slot_of(Member member) {
  // The copy below reads one pointer-sized word out of the member pointer, so the type must hold
  // at least that much. An Itanium member pointer is two words, the function part first and the
  // adjustment of this second; only the first is read here.
  static_assert(sizeof(Member) >= sizeof(std::uintptr_t));
  std::uintptr_t raw = 0;
  // The language has no cast from a member function pointer to an integer, so the bytes are copied
  // out instead.
  std::memcpy(&raw, &member, sizeof raw);
  // A plain function's address is even here, so a clear low bit means there is no vtable entry to
  // count. SIZE_MAX equals none of the expected numbers, so a method that lost its virtual fails
  // its row instead of passing by chance.
  if ((raw & 1) == 0) return SIZE_MAX;  // not virtual at all
  // Taking off the 1 leaves the byte offset, and dividing by the pointer size turns it into an
  // index from zero. With 8-byte pointers the fourth entry lies at offset 24 and is held as 25, so
  // (25 - 1) / 8 = 3; with 4-byte pointers it is 13, and (13 - 1) / 4 is again 3.
  return (raw - 1) / sizeof(void*);
}

// One row of the slot table. SLOT fills it by position, so the order of the fields must stay that
// of the macro's initializer.
struct Slot {
  const char* owner;
  const char* method;
  // Worked out by slot_of from the vtable the compiler lays out for the header, so it follows any
  // change in the order of the declarations.
  std::size_t declared;
  // Counted from zero over the whole vtable, inherited entries included. IUnknown's
  // QueryInterface, AddRef and Release take 0 to 2, which is why an interface's own first method,
  // such as a handler's Invoke, is 3.
  std::size_t expected;
};

// A macro because each name is needed twice, as text for the failure message and as the member
// whose address is taken. A method missing from the header therefore stops the build, and an
// overloaded name would be ambiguous here.
#define SLOT(I, M, N) \
  Slot { #I, #M, slot_of(&I::M), N }

TEST(WebView2Declarations, EveryMethodTheWindowCallsSitsInItsIdlSlot) {
  // A derived interface goes on counting where its base ends: ICoreWebView2Settings ends at 20, so
  // put_UserAgent of ICoreWebView2Settings2, after its getter at 21, is 22. One method lost from
  // the base would turn these into 19 and 21, and both rows would fail. Two neighbours swapped
  // leave the later numbers as they were, so a method the window starts to call needs a row of its
  // own.
  const std::vector<Slot> slots{
      SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
      SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
      SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 7),
      SLOT(ICoreWebView2Controller, put_IsVisible, 4),
      SLOT(ICoreWebView2Controller, put_Bounds, 6),
      SLOT(ICoreWebView2Controller, MoveFocus, 12),
      SLOT(ICoreWebView2Controller, add_MoveFocusRequested, 13),
      SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
      SLOT(ICoreWebView2Controller, Close, 24),
      SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),
      SLOT(ICoreWebView2, get_Settings, 3),
      SLOT(ICoreWebView2, Navigate, 5),
      SLOT(ICoreWebView2, ExecuteScript, 29),
      SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke, 3),
      SLOT(ICoreWebView2, add_NavigationStarting, 7),
      SLOT(ICoreWebView2, add_FrameNavigationStarting, 17),
      SLOT(ICoreWebView2, add_ProcessFailed, 25),
      SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
      SLOT(ICoreWebView2, PostWebMessageAsString, 33),
      SLOT(ICoreWebView2, add_WebMessageReceived, 34),
      SLOT(ICoreWebView2, add_NewWindowRequested, 44),
      SLOT(ICoreWebView2, add_WebResourceRequested, 55),
      SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57),
      SLOT(ICoreWebView2, remove_WindowCloseRequested, 60),
      SLOT(ICoreWebView2_2, get_Environment, 67),
      SLOT(ICoreWebView2_3, ClearVirtualHostNameToFolderMapping, 72),
      SLOT(ICoreWebView2_4, remove_DownloadStarting, 76),
      SLOT(ICoreWebView2_5, remove_ClientCertificateRequested, 78),
      SLOT(ICoreWebView2_6, OpenTaskManagerWindow, 79),
      SLOT(ICoreWebView2_7, PrintToPdf, 80),
      SLOT(ICoreWebView2_8, get_IsDocumentPlayingAudio, 87),
      SLOT(ICoreWebView2_9, put_DefaultDownloadDialogMargin, 96),
      SLOT(ICoreWebView2_10, remove_BasicAuthenticationRequested, 98),
      SLOT(ICoreWebView2_11, add_ContextMenuRequested, 100),
      SLOT(ICoreWebView2_11, remove_ContextMenuRequested, 101),
      SLOT(ICoreWebView2Settings, put_IsScriptEnabled, 4),
      SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6),
      SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
      SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
      SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14),
      SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16),
      SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 18),
      SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20),
      SLOT(ICoreWebView2Settings2, put_UserAgent, 22),
      SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24),
      SLOT(ICoreWebView2Settings4, put_IsPasswordAutosaveEnabled, 26),
      SLOT(ICoreWebView2Settings4, put_IsGeneralAutofillEnabled, 28),
      SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
      SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),
      SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
      SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
      SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),
      SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke, 3),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
      SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
      SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9),
      SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
      SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures, 10),
      SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),
      SLOT(ICoreWebView2MoveFocusRequestedEventHandler, Invoke, 3),
      SLOT(ICoreWebView2MoveFocusRequestedEventArgs, get_Reason, 3),
      SLOT(ICoreWebView2MoveFocusRequestedEventArgs, put_Handled, 5),
      SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
      SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke, 3),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request, 3),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),
      SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, 7),
      SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3),
      SLOT(ICoreWebView2WebResourceRequest, get_Headers, 9),
      SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase, 9),
      SLOT(ICoreWebView2ContextMenuRequestedEventHandler, Invoke, 3),
      SLOT(ICoreWebView2ContextMenuRequestedEventArgs, get_MenuItems, 3),
      SLOT(ICoreWebView2ContextMenuRequestedEventArgs, put_Handled, 8),
      SLOT(ICoreWebView2ContextMenuRequestedEventArgs, GetDeferral, 10),
      SLOT(ICoreWebView2ContextMenuItemCollection, get_Count, 3),
      SLOT(ICoreWebView2ContextMenuItemCollection, GetValueAtIndex, 4),
      SLOT(ICoreWebView2ContextMenuItemCollection, RemoveValueAtIndex, 5),
      SLOT(ICoreWebView2ContextMenuItemCollection, InsertValueAtIndex, 6),
      SLOT(ICoreWebView2ContextMenuItem, get_Name, 3),
      SLOT(ICoreWebView2ContextMenuItem, get_Kind, 8),
      SLOT(ICoreWebView2ContextMenuItem, remove_CustomItemSelected, 15),
      SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3),
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run lists every row that moved; the
  // first wrong one of an interface shows about where the slot went missing.
  for (const auto& slot : slots) {
    // All rows share one assertion, whose own message would give just two numbers; the trace adds
    // the method's name and ends with each pass. The std::string is needed because two char
    // pointers can't be joined with +.
    SCOPED_TRACE(std::string(slot.owner) + "::" + slot.method);
    EXPECT_EQ(slot.declared, slot.expected);
  }
}

// Writes a GUID in the usual 8-4-4-4-12 form, in lower case and without braces, so it can be
// compared as text with the IIDs in the table.
std::string text_of(const GUID& id) {
  // The text is 32 hex digits and 4 hyphens, 36 characters, and needs 37 with the closing null.
  char text[40];
  // The widths keep leading zeros: a Data1 of 0xbe78e56 must come out as 0be78e56, or the
  // comparison would fail on a correct IID. The cast makes Data1 fit %lx whatever integer type the
  // platform's headers give it. Data4 is printed byte by byte, two before the last hyphen and six
  // after.
  std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  // The return type makes a std::string from the buffer, so the caller's text doesn't depend on
  // this local array.
  return text;
}

// One row of the IID table, filled by position through IID_ROW.
struct Iid {
  const char* owner;
  // Owns its characters, since text_of builds them at run time; the other two fields point to
  // literals, which last as long as the program.
  std::string declared;
  // Must be in lower case, as text_of writes it, because the comparison is by exact characters.
  const char* expected;
};

// Pastes the interface's name onto IID_, so ICoreWebView2 reads the constant IID_ICoreWebView2. An
// interface whose constant isn't declared under that name doesn't compile here.
#define IID_ROW(I, TEXT) \
  Iid { #I, text_of(IID_##I), TEXT }

// COM's QueryInterface picks an interface by its IID alone, so correct slots don't help if the IID
// is wrong; the two tests check separate things, and a new interface needs rows in both.
TEST(WebView2Declarations, EveryInterfaceHasTheIidOfItsIdl) {
  const std::vector<Iid> iids{
      IID_ROW(ICoreWebView2ExecuteScriptCompletedHandler, "49511172-cc67-4bca-9923-137112f4c4cc"),
      IID_ROW(ICoreWebView2Environment, "b96d755e-0319-4e92-a296-23436f46a1fc"),
      IID_ROW(ICoreWebView2Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f"),
      IID_ROW(ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e"),
      IID_ROW(ICoreWebView2_2, "9e8f0cf8-e670-4b5e-b2bc-73e061e3184c"),
      IID_ROW(ICoreWebView2_3, "a0d6df20-3b92-416d-aa0c-437a9c727857"),
      IID_ROW(ICoreWebView2_4, "20d02d59-6df2-42dc-bd06-f98a694b1302"),
      IID_ROW(ICoreWebView2_5, "bedb11b8-d63c-11eb-b8bc-0242ac130003"),
      IID_ROW(ICoreWebView2_6, "499aadac-d92c-4589-8a75-111bfc167795"),
      IID_ROW(ICoreWebView2_7, "79c24d83-09a3-45ae-9418-487f32a58740"),
      IID_ROW(ICoreWebView2_8, "e9632730-6e1e-43ab-b7b8-7b2c9e62e094"),
      IID_ROW(ICoreWebView2_9, "4d7b2eab-9fdc-468d-b998-a9260b5ed651"),
      IID_ROW(ICoreWebView2_10, "b1690564-6f5a-4983-8e48-31d1143fecdb"),
      IID_ROW(ICoreWebView2_11, "0be78e56-c193-4051-b943-23b460c08bdb"),
      IID_ROW(ICoreWebView2Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00"),
      IID_ROW(ICoreWebView2Settings2, "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a"),
      IID_ROW(ICoreWebView2Settings3, "fdb5ab74-af33-4854-84f0-0a631deb5eba"),
      IID_ROW(ICoreWebView2Settings4, "cb56846c-4168-4d53-b04f-03b6d6796ff2"),
      IID_ROW(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
              "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d"),
      IID_ROW(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
              "6c4819f3-c9b7-4260-8127-c9f5bde7f68c"),
      IID_ROW(ICoreWebView2WebMessageReceivedEventHandler, "57213f19-00e6-49fa-8e07-898ea01ecbd2"),
      IID_ROW(ICoreWebView2WebMessageReceivedEventArgs, "0f99a40c-e962-4207-9e92-e3d542eff849"),
      IID_ROW(ICoreWebView2NavigationStartingEventHandler, "9adbe429-f36d-432b-9ddc-f8881fbd76e3"),
      IID_ROW(ICoreWebView2NavigationStartingEventArgs, "5b495469-e119-438a-9b18-7604f25f2e49"),
      IID_ROW(ICoreWebView2NewWindowRequestedEventHandler, "d4c185fe-c81c-4989-97af-2d3fa7ab5651"),
      IID_ROW(ICoreWebView2NewWindowRequestedEventArgs, "34acb11c-fc37-4418-9132-f9c21d1eafb9"),
      IID_ROW(ICoreWebView2ProcessFailedEventHandler, "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1"),
      IID_ROW(ICoreWebView2ProcessFailedEventArgs, "8155a9a4-1474-4a86-8cae-151b0fa6b8ca"),
      IID_ROW(ICoreWebView2WebResourceRequestedEventHandler,
              "ab00b74c-15f1-4646-80e8-e76341d25d71"),
      IID_ROW(ICoreWebView2WebResourceRequestedEventArgs, "453e667f-12c7-49d4-be6d-ddbe7956f57a"),
      IID_ROW(ICoreWebView2WebResourceRequest, "97055cd4-512c-4264-8b5f-e3f446cea6a5"),
      IID_ROW(ICoreWebView2WebResourceResponse, "aafcc94f-fa27-48fd-97df-830ef75aaec9"),
      IID_ROW(ICoreWebView2ContextMenuRequestedEventHandler,
              "04d3fe1d-ab87-42fb-a898-da241d35b63c"),
      IID_ROW(ICoreWebView2ContextMenuRequestedEventArgs, "a1d309ee-c03f-11eb-8529-0242ac130003"),
      IID_ROW(ICoreWebView2ContextMenuItemCollection, "f562a2f5-c415-45cf-b909-d4b7c1e276d3"),
      IID_ROW(ICoreWebView2ContextMenuItem, "7aed49e3-a93f-497a-811c-749c6b6b6c65"),
      IID_ROW(ICoreWebView2MoveFocusRequestedEventHandler, "69035451-6dc7-4cb8-9bce-b2bd70ad289f"),
      IID_ROW(ICoreWebView2MoveFocusRequestedEventArgs, "2d6aa13b-3839-4a15-92fc-d88b3c0d9c9d"),
      IID_ROW(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
              "b99369f3-9b11-47b5-bc6f-8e7895fcea17"),
  };
  for (const auto& iid : iids) {
    // Names the interface in a failure, which would otherwise show two GUIDs and no owner.
    SCOPED_TRACE(iid.owner);
    // With a std::string on one side this compares the characters; two char pointers would be
    // compared by address.
    EXPECT_EQ(iid.declared, iid.expected);
  }
}

}  // namespace
}  // namespace keyvane::webview2
