/*
 * Turns a parsed layout document into owned controls. Create resets a work budget and calls
 * CreateInto, which loads the source into markup_ and calls Build. Build registers the root's
 * resources with the host, then BuildChildren walks the tree, building each element with
 * BuildElement or BuildInclude. Include runs a fresh builder one level deeper that shares the
 * top-level budget through budget_, so every nested build draws from one pool. Control creation
 * tries the built-in tags, then the process-wide plug-in list under its mutex, then the callback.
 */
#include "skin/LayoutBuilder.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/system/Resource.h"
#include "skin/Button.h"
#include "skin/Container.h"
#include "skin/Edit.h"
#include "skin/GifAnim.h"
#include "skin/Label.h"
#include "skin/Progress.h"
#include "skin/SkinHost.h"
#include "skin/SkinResources.h"

namespace skin {
namespace {

// A layout that includes itself (directly or through others) would never end.
constexpr int kMaxIncludeDepth = 8;
// The work one build may do: far beyond any real window (the installer's have a few dozen
// controls), far below what would exhaust the memory or the user's patience.
constexpr int64_t kMaxBuildWork = 100000;
// An included document costs 1 + length / 256 units, so a 1000-character include costs 1 + 3 = 4.
constexpr size_t kCharactersPerUnit = 256;

// Shared by every builder in the process; the mutex guards creators between RegisterPlugin,
// ClearPlugins and CreateControl on different threads.
struct Plugins {
  std::mutex mutex;
  std::vector<ControlCreator> creators;
};

Plugins& GetPlugins() {
  static Plugins plugins;
  return plugins;
}

bool IsResourceElement(std::wstring_view tag) {
  return tag == L"Image" || tag == L"Font" || tag == L"Default";
}

// ASCII digits only: "" and "-1" are not numbers, so such a source is taken as a file name.
bool IsNumber(std::wstring_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

std::wstring AttributeOr(const MarkupElement& element, std::wstring_view name, std::wstring_view fallback) {
  const std::wstring* value = element.Attribute(name);
  return value ? *value : std::wstring(fallback);
}

// size, bold and the other flags take the last occurrence of their attribute, since every pair is
// visited in order; the face takes the first "name". Without a size the font is 12.
void RegisterFont(const MarkupElement& element, CSkinHostUI& host) {
  const std::wstring* face = element.Attribute(L"name");
  if (!face) return;  // a nameless Font adds nothing and shifts no index
  int size = 12;
  bool bold = false, underline = false, italic = false, isDefault = false;
  for (const auto& [name, value] : element.attributes) {
    if (name == L"size") size = ParseInteger(value);
    else if (name == L"bold") bold = ParseBool(value);
    else if (name == L"underline") underline = ParseBool(value);
    else if (name == L"italic") italic = ParseBool(value);
    else if (name == L"default") isDefault = ParseBool(value);
  }
  host.AddFont(*face, size, bold, underline, italic);
  if (isDefault) host.SetDefaultFont(*face, size, bold, underline, italic);
}

void RegisterResource(const MarkupElement& element, CSkinHostUI& host) {
  if (element.name == L"Font") {
    RegisterFont(element, host);
  } else if (element.name == L"Image") {
    const std::wstring* name = element.Attribute(L"name");
    if (!name) return;
    // A missing mask is parsed from "0", and a missing restype becomes the empty string.
    host.AddImage(*name, AttributeOr(element, L"restype", L""),
                  ParseColor(AttributeOr(element, L"mask", L"0")));
  } else if (element.name == L"Default") {
    const std::wstring* tag = element.Attribute(L"name");
    const std::wstring* value = element.Attribute(L"value");
    if (tag && value) host.AddDefaultAttributeList(*tag, *value);
  }
}

}  // namespace

// Built-in tags are matched exactly and checked before any plug-in, so a plug-in cannot replace
// one.
std::unique_ptr<CControlUI> CLayoutBuilder::CreateStandardControl(std::wstring_view tag) {
  if (tag == L"Control") return std::make_unique<CControlUI>();
  if (tag == L"Container") return std::make_unique<CContainerUI>();
  if (tag == L"VerticalLayout") return std::make_unique<CVerticalLayoutUI>();
  if (tag == L"Label") return std::make_unique<CLabelUI>();
  if (tag == L"Button") return std::make_unique<CButtonUI>();
  if (tag == L"Option") return std::make_unique<COptionUI>();
  if (tag == L"Edit") return std::make_unique<CEditUI>();
  if (tag == L"Progress") return std::make_unique<CProgressUI>();
  if (tag == L"GifAnim") return std::make_unique<CGifAnimUI>();
  return nullptr;
}

void CLayoutBuilder::RegisterPlugin(ControlCreator creator) {
  Plugins& plugins = GetPlugins();
  std::lock_guard lock(plugins.mutex);
  plugins.creators.push_back(std::move(creator));
}

void CLayoutBuilder::ClearPlugins() {
  Plugins& plugins = GetPlugins();
  std::lock_guard lock(plugins.mutex);
  plugins.creators.clear();
}

// Creators are asked in registration order, and the first non-null result wins. The mutex is held
// while they run, so a creator must not call RegisterPlugin or ClearPlugins.
std::unique_ptr<CControlUI> CLayoutBuilder::CreateControl(std::wstring_view tag) {
  if (auto control = CreateStandardControl(tag)) return control;
  {
    Plugins& plugins = GetPlugins();
    std::lock_guard lock(plugins.mutex);
    for (const ControlCreator& creator : plugins.creators) {
      // Plug-ins and the callback hand over new controls: the builder owns them from here.
      if (CControlUI* control = creator(tag)) return std::unique_ptr<CControlUI>(control);
    }
  }
  return std::unique_ptr<CControlUI>(callback_ ? callback_->CreateControl(tag) : nullptr);
}

CControlUI* CLayoutBuilder::Create(int resourceId, std::string_view resourceType,
                                   IDialogBuilderCallback* callback, CSkinHostUI* host,
                                   CControlUI* parent) {
  // Identifiers outside 0..0xFFFF fail at once. Otherwise the number is passed on as decimal text
  // (101 becomes "101"); since the type is never empty here, LoadSource takes the resource route.
  if (resourceId < 0 || resourceId >= 0x10000) {
    errorMessage_ = L"Error opening file";
    return nullptr;
  }
  std::string type = resourceType.empty() ? std::string("xml") : std::string(resourceType);
  return Create(std::to_wstring(resourceId), type, callback, host, parent);
}

CControlUI* CLayoutBuilder::Create(std::wstring_view source, std::string_view resourceType,
                                   IDialogBuilderCallback* callback, CSkinHostUI* host,
                                   CControlUI* parent) {
  // Every top-level Create starts with the full budget. Included builders never come through here;
  // they receive budget_ from their parent.
  ownBudget_ = Budget{kMaxBuildWork, false};
  budget_ = &ownBudget_;
  std::unique_ptr<CControlUI> root;
  CControlUI* first = CreateInto(source, resourceType, callback, host, parent, root);
  // Checked even when something was built. Controls already added to a parent remain there, and
  // any unparented root is destroyed when root goes out of scope.
  if (ownBudget_.exhausted) {
    errorMessage_ = L"Layout too large";
    errorLocation_.clear();
    return nullptr;  // a partial tree without a parent is destroyed with root
  }
  return parent ? first : root.release();  // without a parent the caller owns the root
}

// Exhaustion is sticky. With 3 units left, Spend(5) marks the budget exhausted and keeps the 3;
// after that even Spend(1) fails.
bool CLayoutBuilder::Spend(int64_t units) {
  if (budget_->exhausted || budget_->left < units) {
    budget_->exhausted = true;
    return false;
  }
  budget_->left -= units;
  return true;
}

CControlUI* CLayoutBuilder::CreateInto(std::wstring_view source, std::string_view resourceType,
                                       IDialogBuilderCallback* callback, CSkinHostUI* host,
                                       CControlUI* parent, std::unique_ptr<CControlUI>& root) {
  errorMessage_.clear();
  errorLocation_.clear();
  resourceType_ = resourceType;
  if (!LoadSource(source, resourceType)) return nullptr;
  // Only included documents pay for their size; the top-level document is loaded free, and each of
  // its controls pays one unit in BuildElement.
  if (includeDepth_ > 0 &&
      !Spend(1 + static_cast<int64_t>(sourceLength_ / kCharactersPerUnit))) {
    return nullptr;
  }
  return Build(callback, host, parent, root);
}

bool CLayoutBuilder::FindResourceLayout(int id, std::string_view resourceType,
                                        std::string_view& bytes) {
  const platform::ResourceEntry* entry = platform::FindResource(resourceType, id);
  uint32_t size = platform::SizeofResource(entry);
  const void* data = platform::LoadResource(entry);
  if (!entry) errorMessage_ = L"Error opening file";
  else if (size == 0 || !data) errorMessage_ = L"File is empty";
  else if (size > kMaxLayoutFileSize) errorMessage_ = L"File too large";
  else bytes = {static_cast<const char*>(data), size};
  // bytes is assigned only on success, and a successful resource has a nonzero size, so empty
  // bytes means one of the errors above was set.
  return !bytes.empty();
}

bool CLayoutBuilder::LoadSource(std::wstring_view source, std::string_view resourceType) {
  // The resource route needs both a numeric source and a type: "42" with "xml" loads resource 42,
  // while "42" with an empty type is looked up as a file.
  if (!resourceType.empty() && IsNumber(source)) {
    std::string_view bytes;
    if (!FindResourceLayout(ParseInteger(source), resourceType, bytes)) return false;
    sourceLength_ = bytes.size();
    return markup_.LoadFromUtf8(bytes) || Failed();
  }
  if (!source.empty() && source.front() == L'<') {
    sourceLength_ = source.size();
    return markup_.Load(source) || Failed();
  }
  std::vector<uint8_t> bytes;
  if (!LoadLayoutFile(source, bytes, errorMessage_)) return false;
  sourceLength_ = bytes.size();
  return markup_.LoadFromUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()}) ||
         Failed();
}

bool CLayoutBuilder::Failed() {
  errorMessage_ = markup_.GetLastErrorMessage();
  errorLocation_ = markup_.GetLastErrorLocation();
  return false;
}

CControlUI* CLayoutBuilder::Build(IDialogBuilderCallback* callback, CSkinHostUI* host,
                                  CControlUI* parent, std::unique_ptr<CControlUI>& root) {
  // Root is null when the markup failed or has no elements.
  const MarkupElement* document = markup_.Root();
  if (!document) return nullptr;
  callback_ = callback;
  host_ = host;
  // Resources are registered before any control is built, so defaults, fonts and images exist when
  // attributes are applied. Only the root's direct children count; deeper ones are skipped by
  // BuildChildren.
  if (host_) {
    for (const MarkupElement& child : document->children) {
      if (IsResourceElement(child.name)) RegisterResource(child, *host_);
    }
    if (document->name == L"Window" && host_->GetWindow()) {
      for (const auto& [name, value] : document->attributes) host_->SetWindowAttribute(name, value);
    }
  }
  return BuildChildren(*document, parent, root);
}

CControlUI* CLayoutBuilder::BuildChildren(const MarkupElement& element, CControlUI* parent,
                                          std::unique_ptr<CControlUI>& root) {
  // Without a parent, the first control becomes root. A later top-level control's orphan is
  // destroyed at the end of its loop pass. With a parent, orphan stays empty and the controls
  // belong to the parent.
  CControlUI* first = nullptr;
  for (const MarkupElement& child : element.children) {
    if (IsResourceElement(child.name)) continue;
    // Without a parent a control stays here; only the first one is kept, as the root.
    std::unique_ptr<CControlUI> orphan;
    CControlUI* control = child.name == L"Include" ? BuildInclude(child, parent, orphan)
                                                   : BuildElement(child, parent, orphan);
    if (control && !first) {
      first = control;
      root = std::move(orphan);
    }
  }
  return first;
}

CControlUI* CLayoutBuilder::BuildInclude(const MarkupElement& element, CControlUI* parent,
                                         std::unique_ptr<CControlUI>& orphan) {
  const std::wstring* source = element.Attribute(L"source");
  // Each Include adds one level, so nesting stops after kMaxIncludeDepth levels; deeper Includes
  // yield nothing.
  if (!source || includeDepth_ >= kMaxIncludeDepth || budget_->exhausted) return nullptr;
  // A count of 0 or less builds nothing. Each repetition uses a new builder, so its error messages
  // do not reach this one.
  int count = ParseInteger(AttributeOr(element, L"count", L"1"));
  CControlUI* first = nullptr;
  for (int i = 0; i < count; ++i) {
    CLayoutBuilder included;
    included.includeDepth_ = includeDepth_ + 1;
    included.budget_ = budget_;
    std::unique_ptr<CControlUI> built;
    CControlUI* control = included.CreateInto(*source, resourceType_, callback_, host_, parent, built);
    // Stops the remaining repetitions too. Without a parent, only the first repetition's control
    // is kept; later ones are destroyed with built.
    if (!control) break;  // the same source fails the same way every time
    if (!first) {
      first = control;
      orphan = std::move(built);
    }
  }
  return first;
}

CControlUI* CLayoutBuilder::BuildElement(const MarkupElement& element, CControlUI* parent,
                                         std::unique_ptr<CControlUI>& orphan) {
  // Order matters here: create, pay, build the children, attach, set the manager, then apply the
  // tag's defaults and finally the element's own attributes, so the element's attributes are
  // applied after the defaults.
  if (budget_->exhausted) return nullptr;
  std::unique_ptr<CControlUI> owned = CreateControl(element.name);
  if (!owned) return nullptr;  // skipped together with its children
  // If the budget runs out here, owned is destroyed before any child is built.
  if (!Spend(1)) return nullptr;
  CControlUI* control = owned.get();
  if (!element.children.empty()) {
    std::unique_ptr<CControlUI> none;  // children always have their parent
    // Failures among the children are not reported upward; the control keeps whichever children
    // were built.
    BuildChildren(element, control, none);
  }
  if (!parent) {
    orphan = std::move(owned);
  } else {
    CContainerUI* container = parent->AsContainer();
    // A refused control is destroyed together with its children and returns nullptr, so it can
    // never become the first control.
    if (!container || !container->Add(std::move(owned))) return nullptr;  // refused: destroyed
  }
  if (host_) {
    // A control that already has a manager keeps it.
    if (!control->GetManager()) control->SetManager(host_, parent, false);
    if (const std::wstring* defaults = host_->GetDefaultAttributeList(element.name)) {
      control->SetAttributeList(*defaults);
    }
  }
  // Every pair is applied in turn, duplicates included.
  for (const auto& [name, value] : element.attributes) control->SetAttribute(name, value);
  return control;
}

}  // namespace skin
