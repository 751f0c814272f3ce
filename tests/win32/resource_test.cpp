// The executable's resources read back from the built file the way Windows reads them (the
// file loaded as data, the version API, an activation context made from its manifest), and
// what a program carrying them gets from Windows when it starts.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <shlwapi.h>
#include <wincodec.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "common/build_config.hpp"
#include "icons/key_artwork.hpp"
#include "platform/wide_win32.hpp"
#include "win32_test_support.hpp"

namespace keyvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::span<const std::uint8_t>;

// The length returned does not count the terminating null, so the string is cut to the path
// itself. The program under test and the probe are both located from this folder, not from the
// working directory.
fs::path own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, length)).parent_path();
}

const fs::path kProgram = (own_folder() / KEYVANE_RESOURCE_PROGRAM).lexically_normal();
const fs::path kProbe = own_folder() / "resource-probe.exe";
// The sublanguage sits above the low ten bits: 1 shifted by 10 is 1024, plus 9 for English gives
// 1033. The assertion ties the constant to the number that the failure messages below spell out.
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
static_assert(kEnglishUs == 1033);

// Reads little-endian, the byte order of resources and executables: the bytes 28 00 in hexadecimal
// give 40. There is no bounds check, so callers must first make sure that the bytes from this
// offset on exist.
std::uint16_t u16(Bytes b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t u32(Bytes b, std::size_t at) {
  return u16(b, at) | std::uint32_t{u16(b, at + 2)} << 16;
}
// PNG stores its numbers with the highest byte first: 00 00 01 00 is 256. The first byte is
// widened to unsigned before the shift, because 128 or more shifted by 24 does not fit a signed
// int.
std::uint32_t u32_big(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

class ResourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Loaded once for the whole suite. As a data file, the program has none of its code run and no
    // imports resolved, and the image-resource flag lays it out so that the resource functions
    // find their offsets.
    module_ = ::LoadLibraryExW(kProgram.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  static void TearDownTestSuite() {
    if (module_) ::FreeLibrary(module_);
    module_ = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the module
    // without checking it again.
    ASSERT_NE(module_, nullptr) << "could not load " << narrow(kProgram.native())
                                << " as data: error " << ::GetLastError();
  }

  // The bytes of one resource in exactly this language; empty when there is none.
  static Bytes resource(LPCWSTR type, LPCWSTR name, WORD language = kEnglishUs) {
    const HRSRC found = ::FindResourceExW(module_, type, name, language);
    if (!found) return {};
    // The bytes are not copied: the span points into the loaded module and is good until
    // TearDownTestSuite frees it. Resource handles obtained this way need no release of their own.
    const HGLOBAL loaded = ::LoadResource(module_, found);
    return {static_cast<const std::uint8_t*>(::LockResource(loaded)),
            ::SizeofResource(module_, found)};
  }

  static std::vector<std::wstring> names(LPCWSTR type) {
    std::vector<std::wstring> found;
    ::EnumResourceNamesW(
        module_, type,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) -> BOOL {
          // The callback has to convert to a plain function pointer and so cannot capture; the
          // vector travels through the LONG_PTR argument instead. A numeric name is a small
          // integer in place of a pointer and must not be read as a string, so 32512 is written as
          // #32512.
          reinterpret_cast<std::vector<std::wstring>*>(out)->push_back(
              IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name))
                                   : std::wstring(name));
          return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&found));
    return found;
  }

  static inline HMODULE module_ = nullptr;
};

// ---- The application icon ----

// A PNG's pixels as Windows's own imaging component decodes them: rows top to bottom, red,
// green, blue, alpha; empty when it cannot.
std::vector<std::uint8_t> decode_png(Bytes png, int size) {
  std::vector<std::uint8_t> pixels;
  // Every successful initialisation must be matched by one CoUninitialize, so this is the one
  // early return that skips the cleanup at the end.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return pixels;
  IWICImagingFactory* factory = nullptr;
  IStream* stream = ::SHCreateMemStream(png.data(), png.size());
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  UINT width = 0, height = 0;
  // The chain stops at the first step that fails, leaving the later pointers null. The picture's
  // own size is compared with the expected one before the buffer is made, so the copy below is
  // known to fit. The RGBA format chosen keeps colours unmultiplied by alpha.
  if (stream &&
      SUCCEEDED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(&factory))) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                 &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&width, &height)) &&
      width == static_cast<UINT>(size) && height == static_cast<UINT>(size) &&
      SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                      nullptr, 0, WICBitmapPaletteTypeCustom))) {
    // Four bytes a pixel and no padding between rows: at size 256 a row is 1024 bytes and the
    // whole buffer 262144.
    pixels.resize(static_cast<std::size_t>(size) * size * 4);
    if (FAILED(converter->CopyPixels(nullptr, size * 4, pixels.size(), pixels.data()))) {
      pixels.clear();
    }
  }
  // Released before COM is uninitialised, with the objects made last going first. Pointers that
  // the chain never reached are null and are passed over.
  for (IUnknown* object :
       std::initializer_list<IUnknown*>{converter, frame, decoder, factory, stream}) {
    if (object) object->Release();
  }
  ::CoUninitialize();
  return pixels;
}

// One expected image of the group: its side in pixels, and whether it is stored as a PNG or as an
// uncompressed bitmap with a mask.
struct IconImage {
  int size;
  bool png;
};

TEST_F(ResourceTest, IconGroupHoldsTheFourImagesOfTheKeyArtwork) {
  // The whole list is compared, so a second icon group would fail the test as much as a missing
  // one.
  EXPECT_EQ(names(RT_GROUP_ICON), std::vector<std::wstring>{L"#32512"});
  const Bytes group = resource(RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  ASSERT_GE(group.size(), 6u) << "no icon group 32512 in language 1033";
  EXPECT_EQ(u16(group, 0), 0);
  EXPECT_EQ(u16(group, 2), 1) << "an icon group, not a cursor group";
  const std::vector<IconImage> expected{{16, false}, {32, false}, {128, false}, {256, true}};
  ASSERT_EQ(u16(group, 4), expected.size());
  // A group is a 6-byte header (reserved, type, count) and 14 bytes for each image: 6 + 14 * 4 =
  // 62. This is an ASSERT because the loop cuts its entries out of the group by these numbers.
  ASSERT_EQ(group.size(), 6 + 14 * expected.size());

  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto [size, png] = expected[i];
    SCOPED_TRACE(std::to_string(size) + " pixel image");
    const Bytes entry = group.subspan(6 + 14 * i, 14);
    // The width and height fields are single bytes, so 256 cannot be written: 256 % 256 is 0,
    // while 128 stays 128.
    EXPECT_EQ(entry[0], size % 256) << "width (0 stands for 256)";
    EXPECT_EQ(entry[1], size % 256) << "height";
    EXPECT_EQ(u16(entry, 6), 32) << "bits a pixel";
    // In a resource the last field of an entry is the number of the RT_ICON resource that holds
    // the image, where an .ico file would have an offset. The byte count at offset 8 must then
    // agree with that resource's size.
    const Bytes image = resource(RT_ICON, MAKEINTRESOURCEW(u16(entry, 12)));
    ASSERT_FALSE(image.empty()) << "the group names an image that is not there in language 1033";
    EXPECT_EQ(image.size(), u32(entry, 8));

    const std::vector<std::uint8_t> rgba = artwork::draw(size);
    if (png) {
      constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
      // The signature takes 8 bytes and the complete IHDR chunk 25: length 4, type 4, data 13,
      // checksum 4. That makes the fixed offsets read below, up to 25, valid.
      ASSERT_GE(image.size(), 33u);
      ASSERT_EQ(std::memcmp(image.data(), kSignature, 8), 0) << "not a PNG";
      EXPECT_EQ(std::string(image.begin() + 12, image.begin() + 16), "IHDR");
      EXPECT_EQ(u32_big(image, 16), 256u);
      EXPECT_EQ(u32_big(image, 20), 256u);
      EXPECT_EQ(image[24], 8) << "bit depth";
      EXPECT_EQ(image[25], 6) << "colour type: RGB with alpha";
      const std::vector<std::uint8_t> decoded = decode_png(image, size);
      ASSERT_EQ(decoded.size(), rgba.size()) << "Windows cannot decode the PNG";
      EXPECT_TRUE(decoded == rgba) << "the PNG is not the key artwork as drawn at this size";
    } else {
      ASSERT_GE(image.size(), 40u);
      EXPECT_EQ(u32(image, 0), 40u) << "a BITMAPINFOHEADER";
      EXPECT_EQ(static_cast<int>(u32(image, 4)), size);
      // The header counts the colour rows and the rows of the one-bit mask together, so a 16 pixel
      // image says 32.
      EXPECT_EQ(static_cast<int>(u32(image, 8)), 2 * size) << "colour rows and mask rows";
      EXPECT_EQ(u16(image, 14), 32);
      EXPECT_EQ(u32(image, 16), static_cast<std::uint32_t>(BI_RGB));
      // One bit a pixel, each row padded to a multiple of 4 bytes: 16 and 32 pixels both take 4
      // bytes, 128 pixels take 16.
      const std::size_t mask_row = (size + 31) / 32 * 4;
      // Header, colours, mask: at size 16 that is 40 + 1024 + 64 = 1128 bytes. The loops below
      // index by this layout, so a wrong size has to stop the test first.
      ASSERT_EQ(image.size(), 40 + size * size * 4 + mask_row * size);
      // Rows bottom to top, blue, green, red, alpha: the artwork as drawn at this size.
      int different = 0;
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          const std::uint8_t* want = &rgba[(y * size + x) * 4];
          // Turns the row order round: at size 16 the top row, y = 0, is stored as row 15, which
          // starts at byte 40 + 15 * 16 * 4 = 1000.
          const std::uint8_t* got = &image[40 + ((size - 1 - y) * size + x) * 4];
          different +=
              !(got[0] == want[2] && got[1] == want[1] && got[2] == want[0] && got[3] == want[3]);
          const std::uint8_t mask = image[40 + size * size * 4 + (size - 1 - y) * mask_row + x / 8];
          // The leftmost pixel is the highest bit of its mask byte: x = 10 is in byte 1, at bit 7
          // - 2 = 5. The bit must be set exactly where the artwork's alpha is 0. A pixel wrong in
          // both colour and mask counts twice.
          different += ((mask >> (7 - x % 8)) & 1) != (want[3] == 0);
        }
      }
      EXPECT_EQ(different, 0) << "pixels that differ from the key artwork";
    }
    // Windows itself can make an icon of it.
    const HICON icon = ::CreateIconFromResourceEx(const_cast<std::uint8_t*>(image.data()),
                                                  image.size(), TRUE, 0x00030000, size, size, 0);
    EXPECT_NE(icon, nullptr) << "error " << ::GetLastError();
    if (icon) ::DestroyIcon(icon);
  }
}

// ---- The version information ----

// One node of a VS_VERSIONINFO tree: its key, its value's bytes and its children.
struct VersionNode {
  std::wstring key;
  // Kept as raw bytes, since a value may be a binary structure or UTF-16 text; text_value turns
  // the second kind into a string.
  std::vector<std::uint8_t> value;
  std::vector<VersionNode> children;
};

VersionNode read_version_node(Bytes block) {
  VersionNode node;
  // The block must hold at least the 6 header bytes: length, value length and type. A length that
  // claims more than the block has is cut down to it, and later reads are measured against the
  // result.
  const std::size_t length = std::min<std::size_t>(u16(block, 0), block.size());
  const std::size_t value_length = u16(block, 2);
  const bool text = u16(block, 4) == 1;
  std::size_t at = 6;
  while (at + 1 < length && u16(block, at) != 0) {
    node.key.push_back(static_cast<wchar_t>(u16(block, at)));
    at += 2;
  }
  // Steps over the key's terminating null and rounds up to a multiple of 4. For VS_VERSION_INFO,
  // 15 characters end at 6 + 30 = 36, the null at 38, and the value starts at 40.
  at = (at + 2 + 3) & ~std::size_t{3};
  // For text the length field counts 16-bit characters, for binary values bytes. A value that
  // would run past the node is left empty.
  const std::size_t value_bytes = text ? value_length * 2 : value_length;
  if (at + value_bytes <= length) {
    node.value.assign(block.begin() + at, block.begin() + at + value_bytes);
  }
  at = (at + value_bytes + 3) & ~std::size_t{3};
  while (at + 6 <= length) {
    const std::size_t child = u16(block, at);
    // A zero length would leave the position where it is and the loop would never end.
    if (child == 0) break;
    // Children start at multiples of 4 within their parent, so rounding from the start of a
    // child's own span gives the same alignment as rounding from the start of the resource.
    node.children.push_back(read_version_node(block.subspan(at, std::min(child, length - at))));
    at = (at + child + 3) & ~std::size_t{3};
  }
  return node;
}

std::wstring text_value(const VersionNode& node) {
  std::wstring text;
  // Puts the 16-bit characters together from their low and high bytes; a single byte left over at
  // the end is ignored. Trailing nulls are then dropped, so the text is the same whether or not
  // the stored length counts the terminator.
  for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
    text.push_back(static_cast<wchar_t>(node.value[i] | node.value[i + 1] << 8));
  }
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

TEST_F(ResourceTest, VersionInformationNamesTheProjectVersionAndFiveStrings) {
  const std::wstring path = kProgram.native();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version information: error " << ::GetLastError();
  std::vector<std::uint8_t> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  // VerQueryValueW hands out pointers into the block, not copies, so the vector must stay alive
  // and unchanged while this and the later results are in use.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size));
  ASSERT_EQ(fixed_size, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // 0.1.0 as the four numbers 0.1.0.0.
  const DWORD high = MAKELONG(PRODUCT_VERSION_MINOR, PRODUCT_VERSION_MAJOR);
  // MAKELONG takes the low word first. A version 1.2.3 would give 0x00010002 for the upper half
  // and 0x00030000 for this one, its last number being 0.
  const DWORD low = MAKELONG(0, PRODUCT_VERSION_MICRO);
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  WORD* translation = nullptr;
  UINT translation_size = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &translation_size));
  // An entry is two 16-bit words, language and code page. Written together as eight hexadecimal
  // digits they form the name of the string table, 000004b0.
  ASSERT_EQ(translation_size, 4u) << "exactly one translation entry";
  EXPECT_EQ(translation[0], 0x0000) << "language neutral";
  EXPECT_EQ(translation[1], 0x04B0) << "Unicode";

  // The string table as the file holds it: one table, in the block the translation names,
  // with exactly these values.
  const std::string version = std::to_string(PRODUCT_VERSION_MAJOR) + "." +
                              std::to_string(PRODUCT_VERSION_MINOR) + "." +
                              std::to_string(PRODUCT_VERSION_MICRO);
  const std::map<std::wstring, std::wstring> expected{
      {L"CompanyName", L"brontel"},        {L"FileDescription", widen(PRODUCT_NAME)},
      {L"FileVersion", widen(version)},    {L"ProductName", widen(PRODUCT_NAME)},
      {L"ProductVersion", widen(version)},
  };
  // Read raw because the version API can only look up a name it is given; it cannot list what else
  // is there. The language 1033 is that of the resource, and separate from the neutral language in
  // the translation entry.
  const Bytes raw = resource(RT_VERSION, MAKEINTRESOURCEW(VS_VERSION_INFO));
  ASSERT_FALSE(raw.empty()) << "no version resource in language 1033";
  const VersionNode root = read_version_node(raw);
  EXPECT_EQ(root.key, L"VS_VERSION_INFO");
  std::vector<std::wstring> tables;
  std::map<std::wstring, std::wstring> strings;
  for (const VersionNode& child : root.children) {
    if (child.key != L"StringFileInfo") continue;
    for (const VersionNode& table : child.children) {
      tables.push_back(table.key);
      for (const VersionNode& entry : table.children) strings[entry.key] = text_value(entry);
    }
  }
  EXPECT_EQ(tables, std::vector<std::wstring>{L"000004b0"});
  // Comparing whole maps means that an additional string fails the test, as do a missing and a
  // changed one.
  EXPECT_EQ(strings, expected);
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(narrow(name));
    wchar_t* found = nullptr;
    UINT length = 0;
    // The same strings once more through the version API, which shows that the translation's table
    // name leads to them as it would for any program asking.
    ASSERT_TRUE(::VerQueryValueW(block.data(), (L"\\StringFileInfo\\000004b0\\" + name).c_str(),
                                 reinterpret_cast<void**>(&found), &length));
    EXPECT_EQ(std::wstring(found), value);
  }
}

// ---- The manifest ----

std::map<std::string, std::string> attributes(const std::string& element) {
  std::map<std::string, std::string> found;
  // Takes name="value" pairs with double quotes and names of letters and colons. The element's own
  // name has no equals sign after it and is not matched. If a name came twice, the later value
  // would stay.
  static const std::regex attribute(R"re(([A-Za-z:]+)\s*=\s*"([^"]*)")re");
  for (auto it = std::sregex_iterator(element.begin(), element.end(), attribute);
       it != std::sregex_iterator(); ++it) {
    found[(*it)[1]] = (*it)[2];
  }
  return found;
}

TEST_F(ResourceTest, ManifestDeclaresCommonControlsDpiAwarenessInvokerAndUtf8) {
  EXPECT_EQ(names(RT_MANIFEST), std::vector<std::wstring>{L"#1"});
  const Bytes raw = resource(RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID);
  ASSERT_FALSE(raw.empty()) << "no manifest 1 in language 1033";
  const std::string manifest(raw.begin(), raw.end());

  // The matches point into the manifest string, which therefore has to outlive them. The pattern
  // requires the surrounding dependentAssembly, so an assemblyIdentity elsewhere in the manifest
  // is not taken for the dependency.
  std::smatch dependency;
  ASSERT_TRUE(std::regex_search(
      manifest, dependency,
      std::regex(R"re(<dependentAssembly>\s*(<assemblyIdentity[^>]*>)\s*</dependentAssembly>)re")))
      << manifest;
  EXPECT_EQ(attributes(dependency[1]), (std::map<std::string, std::string>{
                                           {"type", "win32"},
                                           {"name", "Microsoft.Windows.Common-Controls"},
                                           {"version", "6.0.0.0"},
                                           {"processorArchitecture", "*"},
                                           {"publicKeyToken", "6595b64144ccf1df"},
                                           {"language", "*"},
                                       }));

  // Windows's own reading of it: an activation context made from the file's manifest.
  const std::wstring path = kProgram.native();
  ACTCTXW request{};
  request.cbSize = sizeof request;
  // Tells Windows that lpResourceName is set, so the manifest is taken from that resource of the
  // file in lpSource.
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = path.c_str();
  request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
  const HANDLE context = ::CreateActCtxW(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE)
      << "the manifest is not one Windows takes: error " << ::GetLastError();

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level{};
  // The context is passed by its handle and never activated, so the test's own thread keeps the
  // context it had.
  ASSERT_TRUE(::QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext,
                             &run_level, sizeof run_level, nullptr));
  EXPECT_EQ(run_level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(run_level.UiAccess, 0u);

  struct Setting {
    const wchar_t* ns;
    const wchar_t* name;
    const wchar_t* value;
  };
  // A setting is found by namespace and name together, so each name is asked for in its own
  // namespace. The older dpiAware serves Windows versions that do not know dpiAwareness.
  for (const Setting& setting : {
           Setting{L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness",
                   L"PerMonitorV2, PerMonitor"},
           Setting{L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware",
                   L"true/pm"},
           Setting{L"http://schemas.microsoft.com/SMI/2019/WindowsSettings", L"activeCodePage",
                   L"UTF-8"},
       }) {
    SCOPED_TRACE(narrow(setting.name));
    wchar_t value[128] = {};
    SIZE_T written = 0;
    ASSERT_TRUE(::QueryActCtxSettingsW(0, context, setting.ns, setting.name, value,
                                       std::size(value), &written))
        << "error " << ::GetLastError();
    EXPECT_EQ(std::wstring(value), setting.value);
  }
  ::ReleaseActCtx(context);
}

// ---- The file itself ----

TEST_F(ResourceTest, ProgramIsOfTheGuiSubsystem) {
  const std::string file = testing::read_file(kProgram);
  const Bytes bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  // The DOS header is 0x40 bytes long, and its last field, at 0x3c, gives the offset of the NT
  // headers. That offset comes from the file, so it is checked against the file's size before
  // anything is read there.
  ASSERT_GT(bytes.size(), 0x40u);
  ASSERT_EQ(u16(bytes, 0), IMAGE_DOS_SIGNATURE);
  const std::size_t nt = u32(bytes, 0x3c);
  ASSERT_GT(bytes.size(), nt + sizeof(IMAGE_NT_HEADERS64));
  ASSERT_EQ(u32(bytes, nt), IMAGE_NT_SIGNATURE);
  // The optional header follows the 4-byte signature and the 20-byte file header. Its magic number
  // is checked as well, because the subsystem's offset is taken from the 64-bit structure.
  const std::size_t optional = nt + 4 + sizeof(IMAGE_FILE_HEADER);
  EXPECT_EQ(u16(bytes, optional), IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(u16(bytes, optional + offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem)),
            IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// ---- What a program carrying them gets at start-up ----

TEST(ResourceEffectTest, ProgramStartsInUtf8PerMonitorAwareWithCommonControls6) {
  testing::TempDir dir;
  const fs::path report = dir.path() / "report.txt";
  // The quotes keep a path with spaces in one piece, as the probe gives up with status 2 unless it
  // gets exactly one argument. The string is not const because CreateProcessW may write into the
  // command line.
  std::wstring command = L"\"" + kProbe.native() + L"\" \"" + report.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(kProbe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process))
      << "error " << ::GetLastError();
  ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60'000), WAIT_OBJECT_0);
  // Starts as a failure, so that a status that could not be fetched does not pass for success.
  DWORD status = 1;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  ASSERT_EQ(status, 0u);

  std::map<std::string, std::string> got;
  std::istringstream lines(testing::read_file(report));
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    // Splits at the first equals sign: acp=65001 is stored as 65001 under acp. A line the probe
    // did not write reads as an empty string below and fails its comparison.
    if (equals != std::string::npos) got[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // A program without the manifest gets the locale's code page (1252 for English) and is
  // unaware of DPI.
  EXPECT_EQ(got["acp"], std::to_string(CP_UTF8));
  // Both entries of the list are per-monitor: V2 where Windows knows it, else the first
  // release's (Wine's choice).
  EXPECT_EQ(got["dpi_awareness"], std::to_string(DPI_AWARENESS_PER_MONITOR_AWARE));
  std::string comctl = got["comctl32"];
  // The case of a Windows path is not fixed, so it is lowered before the search. The cast to
  // unsigned char is needed because tolower is undefined for negative values, which bytes outside
  // ASCII can be.
  for (char& c : comctl) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(comctl.find("\\winsxs\\"), std::string::npos) << got["comctl32"];
  // The folder name carries the assembly's name, its public key token and its version. The search
  // stops after 6.0. because the build numbers that follow differ between systems.
  EXPECT_NE(comctl.find("_microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
            std::string::npos)
      << got["comctl32"];
}

}  // namespace
}  // namespace keyvane
