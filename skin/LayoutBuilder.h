// CLayoutBuilder: turns a layout document into a tree of controls.
//
// The source is a module resource (an integer identifier with a resource type), markup itself
// (text that begins with "<"), or a file name found in the skin archive or the resource folder.
// For the parsed document:
//   1. the root's Image, Font and Default children register images, fonts and default
//      attribute lists with the host, in document order (a Font with a name is appended to the
//      font table, whatever its id says; a Font without one adds nothing);
//   2. when the root is Window and the host has its window, the root's attributes are applied
//      to the host in document order;
//   3. the root's other children are built recursively: Image, Font and Default are skipped at
//      any depth; Include builds its source count times into the current parent; any other tag
//      is looked up in the toolkit's tags, then offered to the plug-in creators, then to the
//      callback; an element nobody creates is skipped with its children;
//   4. for a created control: its children are built, it is added to its parent container (a
//      parent that refuses it destroys it), the default attribute list of its tag is applied,
//      then its own attributes in document order.
// The first control created at the top level is returned. Without a parent the caller owns it
// (normally handing it to CSkinHostUI::AttachDialog); further top-level controls are dropped.
// With a parent every top-level control goes to that parent.
//
// One build, Includes and all, has a bounded amount of work (kMaxBuildWork): each control costs
// one unit, each included document one unit per started 256 characters of its text. A layout
// that includes itself many times over, or builds more controls than that, stops there: the
// result is nullptr with the message "Layout too large" (controls already given to a parent
// stay with it).
//
// When nothing can be built the result is nullptr and GetLastErrorMessage tells why: a file
// message of LoadLayoutFile or a markup error. These texts are for diagnosis, never shown.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "skin/Control.h"
#include "skin/Markup.h"

namespace skin {

class CSkinHostUI;

// Asked for tags the toolkit does not know.
class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  virtual CControlUI* CreateControl(std::wstring_view tag) = 0;
};

// A creator registered by a plug-in: a control for the tag, or nullptr.
using ControlCreator = std::function<CControlUI*(std::wstring_view tag)>;

class CLayoutBuilder {
 public:
  CControlUI* Create(int resourceId, std::string_view resourceType,
                     IDialogBuilderCallback* callback, CSkinHostUI* host,
                     CControlUI* parent = nullptr);
  CControlUI* Create(std::wstring_view source, std::string_view resourceType,
                     IDialogBuilderCallback* callback, CSkinHostUI* host,
                     CControlUI* parent = nullptr);

  const std::wstring& GetLastErrorMessage() const { return errorMessage_; }
  const std::wstring& GetLastErrorLocation() const { return errorLocation_; }

  // The control for one of the toolkit's tags, or nullptr.
  static std::unique_ptr<CControlUI> CreateStandardControl(std::wstring_view tag);
  static void RegisterPlugin(ControlCreator creator);
  static void ClearPlugins();

 private:
  bool LoadSource(std::wstring_view source, std::string_view resourceType);
  bool FindResourceLayout(int id, std::string_view resourceType, std::string_view& bytes);
  // Takes the markup's error as the build's; always false.
  bool Failed();
  // Builders below return the first control they built (nullptr for none). A control built
  // without a parent is handed over in the unique_ptr; with a parent, the parent owns it.
  CControlUI* CreateInto(std::wstring_view source, std::string_view resourceType,
                         IDialogBuilderCallback* callback, CSkinHostUI* host, CControlUI* parent,
                         std::unique_ptr<CControlUI>& root);
  CControlUI* Build(IDialogBuilderCallback* callback, CSkinHostUI* host, CControlUI* parent,
                    std::unique_ptr<CControlUI>& root);
  CControlUI* BuildChildren(const MarkupElement& element, CControlUI* parent,
                            std::unique_ptr<CControlUI>& root);
  CControlUI* BuildElement(const MarkupElement& element, CControlUI* parent,
                           std::unique_ptr<CControlUI>& orphan);
  CControlUI* BuildInclude(const MarkupElement& element, CControlUI* parent,
                           std::unique_ptr<CControlUI>& orphan);
  std::unique_ptr<CControlUI> CreateControl(std::wstring_view tag);

  // Takes units from the build's budget; false (and nothing taken) once it cannot pay.
  bool Spend(int64_t units);

  CMarkup markup_;
  size_t sourceLength_ = 0;  // characters of the document last loaded
  std::string resourceType_;
  IDialogBuilderCallback* callback_ = nullptr;
  CSkinHostUI* host_ = nullptr;
  int includeDepth_ = 0;
  struct Budget {
    int64_t left = 0;
    bool exhausted = false;
  };
  Budget ownBudget_;
  Budget* budget_ = &ownBudget_;  // the top-level builder's, shared by its included builders
  std::wstring errorMessage_;
  std::wstring errorLocation_;
};

}  // namespace skin
