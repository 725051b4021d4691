// Building layouts: resources of the layout, tag lookup, attribute order, includes, positions,
// and the five installer windows as the embedded skin package lays them out.
#include <memory>

#include "SkinFixture.h"
#include "skin/Button.h"
#include "skin/Container.h"
#include "skin/Edit.h"
#include "skin/GifAnim.h"
#include "skin/Progress.h"

namespace {

using skin::CControlUI;
using skin::Rect;
using skin::Size;

// Runs on an empty resource folder with no archive, so each test gives its markup inline or writes
// the files it needs.
class Builder : public skintest::SkinTest {};

TEST_F(Builder, FontIndexIsThePositionAmongNamedFonts) {
  ASSERT_NE(Build(L"<Window>"
                  L"<Font id=\"1\" name=\"微软雅黑\" size=\"18\" bold=\"true\"/>"
                  L"<Font size=\"30\"/>"
                  L"<Font id=\"0\" name=\"Sans\" size=\"14\" underline=\"true\" default=\"true\"/>"
                  L"<VerticalLayout/></Window>"),
            nullptr);
  // The Font tag without a name is not registered, so three tags give two fonts. The index is the
  // font's position among the named fonts, not its id: id "1" is index 0.
  ASSERT_EQ(host_.GetFontCount(), 2);
  EXPECT_EQ(host_.GetFontInfo(0)->face, L"微软雅黑");
  EXPECT_EQ(host_.GetFontInfo(0)->size, 18);
  EXPECT_TRUE(host_.GetFontInfo(0)->bold);
  EXPECT_EQ(host_.GetFontInfo(1)->face, L"Sans");
  EXPECT_TRUE(host_.GetFontInfo(1)->underline);
  // default="true" makes the second named font the default as well.
  EXPECT_EQ(host_.GetDefaultFontInfo().face, L"Sans");
  EXPECT_EQ(host_.GetDefaultFontInfo().size, 14);
  // An index that names no font is the default font.
  EXPECT_EQ(host_.GetFontInfo(2), nullptr);
  // A negative index also has no font info, yet GetFont still returns a font for it.
  EXPECT_EQ(host_.GetFontInfo(-1), nullptr);
  EXPECT_NE(host_.GetFont(-1), nullptr);
  EXPECT_EQ(host_.GetFont(7), host_.GetFont(-1));
}

// The name has 36 characters; only the first 31 are kept.
TEST_F(Builder, FaceNamesKeepAtMost31Characters) {
  Build(L"<Window><Font name=\"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij\"/><VerticalLayout/></Window>");
  ASSERT_EQ(host_.GetFontCount(), 1);
  EXPECT_EQ(host_.GetFontInfo(0)->face, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde");
}

// Each tag makes the class of the same name with "UI" added, and the outer Container becomes the
// root.
TEST_F(Builder, TagsCreateTheirClasses) {
  CControlUI* root = Build(
      L"<Window><Container><Control/><Container/><VerticalLayout/><Label/><Button/><Option/>"
      L"<Edit/><Progress/><GifAnim/></Container></Window>");
  ASSERT_NE(root, nullptr);
  const wchar_t* classes[] = {L"ControlUI", L"ContainerUI", L"VerticalLayoutUI",
                              L"LabelUI",   L"ButtonUI",    L"OptionUI",
                              L"EditUI",    L"ProgressUI",  L"GifAnimUI"};
  auto* container = root->AsContainer();
  ASSERT_EQ(container->GetCount(), 9);
  EXPECT_EQ(root->GetClass(), L"ContainerUI");
  for (int i = 0; i < 9; ++i) EXPECT_EQ(container->GetItemAt(i)->GetClass(), classes[i]);
}

// Fancy and HorizontalLayout are both unknown here, so each is dropped together with its Label. A
// Font tag below the root is skipped too, leaving "after" as the only child.
TEST_F(Builder, UnknownTagsAreSkippedWithTheirChildren) {
  CControlUI* root = Build(
      L"<Window><VerticalLayout><Fancy><Label name=\"inner\"/></Fancy>"
      L"<HorizontalLayout><Label name=\"inner2\"/></HorizontalLayout>"
      L"<Label name=\"after\"/><Font name=\"X\"/></VerticalLayout></Window>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Find(L"inner"), nullptr);
  EXPECT_EQ(Find(L"inner2"), nullptr);
  EXPECT_NE(Find(L"after"), nullptr);
  EXPECT_EQ(root->AsContainer()->GetCount(), 1);
  EXPECT_EQ(host_.GetFontCount(), 0);  // a Font below the root is skipped, not registered
}

// The callback is asked for tags the builder does not know, and returning null drops the tag.
// Build cannot pass a callback, so Init and AttachDialog are called by hand.
TEST_F(Builder, CallbackCreatesTagsTheToolkitDoesNotKnow) {
  struct Callback : skin::IDialogBuilderCallback {
    CControlUI* CreateControl(std::wstring_view tag) override {
      return tag == L"Fancy" ? new skin::CLabelUI() : nullptr;
    }
  } callback;
  host_.Init(&window_);
  CControlUI* root = builder_.Create(
      L"<Window><VerticalLayout><Fancy name=\"fancy\"/><Other name=\"other\"/></VerticalLayout></Window>",
      "", &callback, &host_);
  ASSERT_NE(root, nullptr);
  host_.AttachDialog(root);
  ASSERT_NE(Find(L"fancy"), nullptr);
  EXPECT_EQ(Find(L"fancy")->GetClass(), L"LabelUI");
  EXPECT_EQ(Find(L"other"), nullptr);
}

// Label is no container, so the label nested inside it is never added.
TEST_F(Builder, ChildrenOfAControlThatIsNoContainerAreDropped) {
  Build(L"<Window><VerticalLayout><Label name=\"outer\"><Label name=\"inner\"/></Label>"
        L"</VerticalLayout></Window>");
  EXPECT_NE(Find(L"outer"), nullptr);
  EXPECT_EQ(Find(L"inner"), nullptr);
}

// A control that counts how many of its kind are alive, so that a test sees every control the
// builder made and nobody took being destroyed (and nothing destroyed twice).
struct CountedLabel : skin::CLabelUI {
  // Reset to 0 before each count, because it is shared by every test in the program.
  static inline int alive = 0;
  CountedLabel() { ++alive; }
  ~CountedLabel() override { --alive; }
};

// Traced through: the Counted inside the Label is refused, "kept" is one child, and the Include
// adds 2 × 2 = 4 children. The root therefore has Label + kept + 4 = 6 children, 5 of them
// counted. The later top-level Counted and the included top-level controls are destroyed. There is
// no host, so unique_ptr owns the root, and deleting it destroys the rest.
TEST_F(Builder, ControlsNobodyTakesAreDestroyedAndTheRootOwnsTheRest) {
  struct Callback : skin::IDialogBuilderCallback {
    CControlUI* CreateControl(std::wstring_view tag) override {
      return tag == L"Counted" ? new CountedLabel() : nullptr;
    }
  } callback;
  WriteSkinFile("counted.xml", "<Window><Counted/><Counted/></Window>");
  CountedLabel::alive = 0;
  std::unique_ptr<CControlUI> root(builder_.Create(
      L"<Window><VerticalLayout>"
      L"<Label><Counted/></Label>"  // a parent that is no container refuses it
      L"<Counted name=\"kept\"/>"
      L"<Include source=\"counted.xml\" count=\"2\"/>"  // four more children
      L"</VerticalLayout>"
      L"<Counted/>"  // a second top-level control
      L"<Include source=\"counted.xml\"/>"  // more top-level controls
      L"</Window>",
      "", &callback, nullptr));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetClass(), L"VerticalLayoutUI");
  EXPECT_EQ(root->AsContainer()->GetCount(), 6);
  EXPECT_EQ(CountedLabel::alive, 5);
  root.reset();
  EXPECT_EQ(CountedLabel::alive, 0);
}

// The Default for Label is applied first (width 5, height 7, text d), then the control's own
// attributes in order, so width 9 and then 11 leave 11.
TEST_F(Builder, DefaultsComeFirstThenOwnAttributesInDocumentOrder) {
  Build(L"<Window><Default name=\"Label\" value=\"width=&quot;5&quot; height=&quot;7&quot; text=&quot;d&quot;\"/>"
        L"<VerticalLayout>"
        L"<Label name=\"a\" width=\"9\" width=\"11\"/>"
        L"<Button name=\"b\"/>"
        L"</VerticalLayout></Window>");
  CControlUI* a = Find(L"a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetFixedWidth(), 11);
  EXPECT_EQ(a->GetFixedHeight(), 7);
  EXPECT_EQ(a->GetText(), L"d");
  EXPECT_EQ(Find(L"b")->GetFixedHeight(), 0);  // defaults go by tag, not by class
}

// Top-level controls after the first are not part of the root's tree, so Find cannot reach them.
TEST_F(Builder, OnlyTheFirstTopLevelControlIsTheRoot) {
  CControlUI* root = Build(L"<Window><Label name=\"first\"/><Label name=\"second\"/></Window>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), L"first");
  EXPECT_EQ(Find(L"second"), nullptr);
}

// The included label is repeated three times in the Include's place, so item 2 is the third copy.
// Each copy is 10 pixels high, so "end" starts at 3 × 10 = 30.
TEST_F(Builder, IncludeBuildsItsSourceCountTimesIntoTheParent) {
  WriteSkinFile("part.xml", "<Window><Label name=\"part\" height=\"10\"/></Window>");
  CControlUI* root = Build(
      L"<Window><VerticalLayout><Include source=\"part.xml\" count=\"3\"/><Label name=\"end\"/>"
      L"</VerticalLayout></Window>");
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->AsContainer()->GetCount(), 4);
  EXPECT_EQ(root->AsContainer()->GetItemAt(2)->GetName(), L"part");
  EXPECT_EQ(Find(L"end")->GetPos().top, 30);
}

// Each nested VerticalLayout holds a Label at index 0 and its own include at index 1, so walking
// index 1 counts the nesting depth. The test only requires that the depth is between 2 and 10.
TEST_F(Builder, SelfIncludeStopsInsteadOfRecursingForever) {
  WriteSkinFile("self.xml",
                "<Window><VerticalLayout><Label/><Include source=\"self.xml\"/></VerticalLayout></Window>");
  CControlUI* root = Build(L"self.xml");
  ASSERT_NE(root, nullptr);
  int depth = 0;
  for (CControlUI* c = root; c && c->AsContainer(); c = c->AsContainer()->GetItemAt(1)) ++depth;
  EXPECT_GT(depth, 1);
  EXPECT_LE(depth, 10);
}

// A host without a window ignores size and roundcorner. The root was never attached, so it is
// deleted here.
TEST_F(Builder, WindowAttributesApplyOnlyWithAWindow) {
  skin::CSkinHostUI windowless;
  skin::CLayoutBuilder builder;
  delete builder.Create(L"<Window size=\"600,422\" roundcorner=\"4,4\"><VerticalLayout/></Window>", "",
                        nullptr, &windowless);
  EXPECT_EQ(windowless.GetInitSize(), (Size{0, 0}));
  EXPECT_EQ(windowless.GetRoundCorner(), (Size{0, 0}));

  // The window starts at 1 × 1, so a client of 640 × 480 can only come from the size attribute.
  Build(L"<Window size=\"640,480\" caption=\"0,0,0,312\" roundcorner=\"4,4\" mininfo=\"300,200\">"
        L"<VerticalLayout/></Window>",
        {1, 1});
  EXPECT_EQ(window_.GetClientSize(), (Size{640, 480}));  // resized before the root was attached
  EXPECT_EQ(host_.GetCaptionRect(), (Rect{0, 0, 0, 312}));
  EXPECT_EQ(host_.GetRoundCorner(), (Size{4, 4}));
  EXPECT_EQ(host_.GetMinInfo(), (Size{300, 200}));
}

// Each setting appears first in range and then out of range, or is given only out of range.
// Out-of-range values leave the earlier value, or the defaults of 5 for sharpness and 150 for
// darkness.
TEST_F(Builder, ShadowSettingsOutOfRangeKeepThePreviousValue) {
  Build(L"<Window shadowsize=\"5\" shadowsize=\"21\" shadowsharpness=\"-1\" shadowdarkness=\"256\" "
        L"shadowpositon=\"3,4\" shadowpositon=\"3,40\" shadowcorner=\"1,2,3,4\" shadowcorner=\"1,-2,3,4\" "
        L"showshadow=\"True\"><VerticalLayout/></Window>");
  const skin::ShadowSettings& shadow = host_.GetShadow();
  EXPECT_EQ(shadow.size, 5);
  EXPECT_EQ(shadow.sharpness, 5);
  EXPECT_EQ(shadow.darkness, 150);
  EXPECT_EQ(shadow.position, (Size{3, 4}));
  EXPECT_EQ(shadow.corner, (Rect{1, 2, 3, 4}));
  EXPECT_FALSE(shadow.show);  // True with a capital T is false
}

// For a negative pos value, the edge is measured from the right: 600 − 30 = 570 and 600 − 10 =
// 590. When right and bottom are 0, width and height give the size: 290 + 40 = 330 and 267 + 8 =
// 275. "True" does not enable float, so that label is stacked at the top, and its 10 × 10 size
// comes from its pos.
TEST_F(Builder, FloatingChildrenArePlacedByTheirFixedPosition) {
  Build(L"<Window><VerticalLayout>"
        L"<Label name=\"plain\" float=\"true\" pos=\"10,20,110,50\"/>"
        L"<Label name=\"right\" float=\"true\" pos=\"-30,5,-10,25\"/>"
        L"<Label name=\"sized\" width=\"40\" height=\"8\" float=\"true\" pos=\"290,267,0,0\"/>"
        L"<Label name=\"notfloat\" float=\"True\" pos=\"5,5,15,15\"/>"
        L"</VerticalLayout></Window>");
  EXPECT_EQ(Find(L"plain")->GetPos(), (Rect{10, 20, 110, 50}));
  EXPECT_EQ(Find(L"right")->GetPos(), (Rect{570, 5, 590, 25}));  // from the right edge
  EXPECT_EQ(Find(L"sized")->GetPos(), (Rect{290, 267, 330, 275}));  // pos kept the size
  EXPECT_EQ(Find(L"notfloat")->GetPos(), (Rect{0, 0, 10, 10}));  // stacked, not floating
}

// The floating label and the hidden label take no space in the stack. Label b keeps its width of
// 50 but still gets a flexible share of the height.
TEST_F(Builder, VerticalLayoutStacksAndSharesTheRest) {
  Build(L"<Window><VerticalLayout>"
        L"<Control name=\"top\" height=\"100\"/>"
        L"<Label name=\"a\"/>"
        L"<Label float=\"true\" pos=\"0,0,5,5\"/>"
        L"<Label name=\"b\" width=\"50\"/>"
        L"<Label name=\"capped\" maxheight=\"20\"/>"
        L"<Label name=\"hidden\" height=\"50\" visible=\"false\"/>"
        L"</VerticalLayout></Window>");
  EXPECT_EQ(Find(L"top")->GetPos(), (Rect{0, 0, 600, 100}));
  // 322 pixels left for three flexible children: 107 each, the third capped at 20.
  EXPECT_EQ(Find(L"a")->GetPos(), (Rect{0, 100, 600, 207}));
  EXPECT_EQ(Find(L"b")->GetPos(), (Rect{0, 207, 50, 314}));
  EXPECT_EQ(Find(L"capped")->GetPos(), (Rect{0, 314, 600, 334}));
}

// 422 − 500 leaves nothing, so "rest" gets zero height at y = 500.
TEST_F(Builder, OverfullVerticalLayoutGivesFlexibleChildrenNothing) {
  Build(L"<Window><VerticalLayout><Control height=\"500\"/><Label name=\"rest\"/></VerticalLayout></Window>");
  EXPECT_EQ(Find(L"rest")->GetPos(), (Rect{0, 500, 600, 500}));
}

// SetPos is given absolute coordinates, and the fixed position is stored relative to the container
// at (100,100): 126 − 100 = 26 and 571 − 100 = 471. After a resize and a new layout, the control
// is placed back at 126,571 with its 16 × 16 size.
TEST_F(Builder, SetPosOfAFloatingControlBecomesItsFixedPosition) {
  Build(L"<Window><VerticalLayout><Container float=\"true\" pos=\"100,100,300,300\">"
        L"<Option name=\"opt\" float=\"true\" pos=\"26,393,42,409\"/></Container></VerticalLayout></Window>");
  CControlUI* option = Find(L"opt");
  option->SetPos({126, 571, 142, 587});
  host_.Layout();
  EXPECT_EQ(option->GetFixedXY(), (skin::Point{26, 471}));
  window_.ResizeClient(600, 500);
  host_.Layout();
  EXPECT_EQ(option->GetPos(), (Rect{126, 571, 142, 587}));
}

// The table holds a layout (xml 3), a blue 2 × 2 PNG (PNG 7) that the layout names as its
// background, and an empty layout (xml 4). sizeof minus 1 drops the terminating NUL. Restore puts
// the table back even when an ASSERT leaves the test early.
TEST_F(Builder, LayoutsAndImagesComeFromModuleResourcesByTypeAndId) {
  static const char layout[] =
      "<Window><VerticalLayout bkimage=\"file='7' restype='PNG'\"/></Window>";
  static const std::string png = skintest::SolidPng(2, 2, 0xFF0000FF);
  const auto* pngBytes = reinterpret_cast<const unsigned char*>(png.data());
  const auto* layoutBytes = reinterpret_cast<const unsigned char*>(layout);
  const platform::ResourceEntry table[] = {
      {"xml", 3, layoutBytes, layoutBytes + sizeof(layout) - 1},
      {"PNG", 7, pngBytes, pngBytes + png.size()},
      {"xml", 4, layoutBytes, layoutBytes},
  };
  platform::testing::SetResourceTable(table, 3);
  struct Restore {
    ~Restore() { platform::testing::RestoreResourceTable(); }
  } restore;
  window_.ResizeClient(600, 422);
  host_.Init(&window_);
  CControlUI* root = builder_.Create(3, "", nullptr, &host_);  // type "xml" when none is given
  ASSERT_NE(root, nullptr) << platform::ToUtf8(builder_.GetLastErrorMessage());
  host_.AttachDialog(root);
  // The painted pixel has the PNG's blue, so the image was found by type and id.
  EXPECT_EQ(Paint().At(300, 200), 0xFF0000FFu);
  skin::CLayoutBuilder missing;
  // Id 5 is not in the table, and id 4 has zero length; each gives its own error message.
  EXPECT_EQ(missing.Create(5, "xml", nullptr, &host_), nullptr);
  EXPECT_EQ(missing.GetLastErrorMessage(), L"Error opening file");
  EXPECT_EQ(missing.Create(4, "xml", nullptr, &host_), nullptr);
  EXPECT_EQ(missing.GetLastErrorMessage(), L"File is empty");
}

// The five windows as the embedded package lays them out (the images' own sizes included).
class PackageLayouts : public skintest::SkinTest {
 protected:
  // Installs the embedded package, so file names resolve inside its archive.
  void SetUp() override {
    SkinTest::SetUp();
    ASSERT_TRUE(skintest::InstallEmbeddedSkin());
  }
  // Assumes the root is a container, which each package layout below has as its root.
  CControlUI* Item(int index) { return host_.GetRoot()->AsContainer()->GetItemAt(index); }
};

// Built at 1 × 1, so the 600 × 422 client comes from the layout's size attribute.
TEST_F(PackageLayouts, CheckWindow) {
  ASSERT_NE(Build(L"CheckWnd.xml", {1, 1}), nullptr) << platform::ToUtf8(builder_.GetLastErrorMessage());
  EXPECT_EQ(window_.GetClientSize(), (Size{600, 422}));
  EXPECT_EQ(host_.GetCaptionRect(), (Rect{0, 0, 0, 422}));
  EXPECT_EQ(host_.GetRoundCorner(), (Size{4, 4}));
  EXPECT_EQ(host_.GetDefaultFontInfo().size, 18);
  EXPECT_EQ(host_.GetRoot()->GetClass(), L"VerticalLayoutUI");
  EXPECT_EQ(host_.GetRoot()->GetPos(), (Rect{0, 0, 600, 422}));
  EXPECT_EQ(Find(L"lefttitle")->GetPos(), (Rect{0, 0, 200, 25}));
  EXPECT_EQ(Find(L"oempng")->GetPos(), (Rect{252, 152, 348, 248}));
  EXPECT_EQ(Item(2)->GetClass(), L"GifAnimUI");
  EXPECT_EQ(Item(2)->GetPos(), (Rect{290, 267, 310, 287}));  // environment.gif is 20×20
  EXPECT_EQ(Item(3)->GetPos(), (Rect{200, 270, 400, 340}));
  EXPECT_EQ(Item(3)->GetText(), L"安装环境检测中");
}

TEST_F(PackageLayouts, CompletionWindow) {
  ASSERT_NE(Build(L"CompleteWnd.xml"), nullptr);
  EXPECT_EQ(host_.GetFontCount(), 2);
  EXPECT_EQ(host_.GetFontInfo(1)->size, 20);
  EXPECT_EQ(Item(2)->GetPos(), (Rect{240, 280, 256, 296}));  // autosize: Complete.png is 16×16
  EXPECT_EQ(Find(L"note")->GetPos(), (Rect{205, 275, 400, 300}));
  EXPECT_EQ(Find(L"closebtn")->GetPos(), (Rect{577, 10, 590, 23}));
  EXPECT_EQ(Find(L"closebtn")->GetToolTip(), L"关闭");
  EXPECT_EQ(Find(L"start")->GetPos(), (Rect{200, 340, 400, 390}));
  EXPECT_EQ(Find(L"start")->GetBorderRound(), (Size{2, 2}));
  auto* gif = static_cast<skin::CGifAnimUI*>(Item(2));
  EXPECT_FALSE(gif->IsPlaying());  // a still image never starts the frame timer
}

// The install button starts disabled, and the option starts unselected.
TEST_F(PackageLayouts, InstallOptionsWindow) {
  ASSERT_NE(Build(L"InstallWnd.xml"), nullptr);
  EXPECT_EQ(host_.GetCaptionRect(), (Rect{0, 0, 0, 312}));
  EXPECT_TRUE(host_.GetShadow().show);
  EXPECT_EQ(host_.GetShadow().image, L"shadow.png");
  EXPECT_EQ(host_.GetFontCount(), 2);
  EXPECT_EQ(host_.GetDefaultFontInfo().face, L"");  // no default font: the GUI font stays
  EXPECT_EQ(Item(0)->GetPos(), (Rect{0, 0, 600, 312}));
  EXPECT_FALSE(Find(L"install")->IsEnabled());
  EXPECT_EQ(Find(L"install")->GetPos(), (Rect{200, 340, 400, 390}));
  EXPECT_EQ(Find(L"expand")->GetPos(), (Rect{500, 390, 580, 410}));
  EXPECT_EQ(Find(L"path_edit")->GetPos(), (Rect{92, 414, 442, 446}));
  EXPECT_EQ(Find(L"path_btn")->GetPos(), (Rect{450, 414, 510, 446}));
  EXPECT_EQ(Find(L"reduce")->GetPos(), (Rect{540, 468, 580, 488}));
  EXPECT_EQ(Find(L"option")->GetPos(), (Rect{26, 393, 42, 409}));
  EXPECT_EQ(Find(L"protocol")->GetPos(), (Rect{48, 390, 148, 410}));
  // The static_cast relies on path_edit being an Edit tag in the package.
  auto* edit = static_cast<skin::CEditUI*>(Find(L"path_edit"));
  EXPECT_EQ(edit->GetBkColor(), 0x002A272Eu);
  EXPECT_EQ(edit->GetNativeBkColor(), 0x002A272Eu);
  EXPECT_EQ(edit->GetBorderSize(), (Rect{1, 1, 1, 1}));
  EXPECT_EQ(edit->GetTextPadding(), (Rect{4, 3, 4, 3}));
  EXPECT_FALSE(static_cast<skin::COptionUI*>(Find(L"option"))->IsSelected());
}

TEST_F(PackageLayouts, ProgressWindow) {
  ASSERT_NE(Build(L"ProcessWnd.xml"), nullptr);
  EXPECT_EQ(host_.GetDefaultFontInfo().face, L"");
  EXPECT_EQ(Item(2)->GetPos(), (Rect{0, 0, 600, 312}));  // 0,0,600,290 until the GIF gave its size
  EXPECT_EQ(Find(L"num")->GetPos(), (Rect{0, 325, 600, 355}));
  EXPECT_EQ(Find(L"num")->GetText(), L"0%");
  EXPECT_EQ(Find(L"note")->GetPos(), (Rect{0, 355, 600, 385}));
  auto* progress = static_cast<skin::CProgressUI*>(Find(L"process"));
  EXPECT_EQ(progress->GetPos(), (Rect{0, 312, 600, 317}));
  EXPECT_EQ(progress->GetMaxValue(), 100);
  EXPECT_EQ(progress->GetForeImage(), L"progress.png");
}

// Control 0 takes 270 pixels, and the label follows it.
TEST_F(PackageLayouts, StartUpdateWindow) {
  ASSERT_NE(Build(L"StartUpdateWnd.xml"), nullptr);
  EXPECT_EQ(Item(0)->GetPos(), (Rect{0, 0, 600, 270}));
  // The label follows the 270-pixel control whatever floats between them.
  EXPECT_EQ(Find(L"text")->GetPos(), (Rect{0, 270, 600, 300}));
  EXPECT_EQ(Find(L"closebtn")->GetPos(), (Rect{577, 10, 590, 23}));
  EXPECT_EQ(Find(L"button")->GetPos(), (Rect{200, 310, 400, 360}));
}

// The window has no round corners, yet its shadow corner is 10 on every side.
TEST_F(PackageLayouts, MainWindowHasNoRoundCorners) {
  ASSERT_NE(Build(L"MainWnd.xml"), nullptr);
  EXPECT_EQ(host_.GetRoundCorner(), (Size{0, 0}));
  EXPECT_EQ(host_.GetShadow().corner, (Rect{10, 10, 10, 10}));
  EXPECT_EQ(host_.GetDefaultFontInfo().size, 16);
}

// Checks the archive itself: every entry is deflated, and names contain no '/'. Each listed image
// decodes through the host at its expected size, and both GIFs decode to more than one frame.
TEST_F(PackageLayouts, EveryEntryIsDeflatedAndEveryNamedImageHasItsSize) {
  auto zip = skin::SkinResources::GetResourceZip();
  ASSERT_NE(zip, nullptr);
  for (const auto& entry : zip->Entries()) {
    EXPECT_EQ(entry.method, 8) << entry.name;
    EXPECT_EQ(entry.name.find('/'), std::string::npos) << entry.name;
  }
  struct Named {
    const wchar_t* name;
    int width, height;
  } named[] = {{L"background.png", 600, 422}, {L"background2.png", 600, 188},
               {L"Complete.png", 16, 16},     {L"btn_normal.png", 200, 50},
               {L"btn_hot.png", 200, 50},     {L"btn_dis.png", 200, 50},
               {L"btn_path_normal.png", 60, 32}, {L"btn_path_hot.png", 60, 32},
               {L"close_n.png", 13, 13},      {L"close_o.png", 13, 13},
               {L"checked.png", 16, 16},      {L"unchecked.png", 16, 16},
               {L"expand.png", 8, 6},         {L"reduce.png", 8, 6},
               {L"progress.png", 10, 22},     {L"shadow.png", 246, 173}};
  for (const Named& image : named) {
    const skin::Image* decoded = host_.GetImage(image.name);
    ASSERT_NE(decoded, nullptr) << platform::ToUtf8(image.name);
    EXPECT_EQ(decoded->width, image.width) << platform::ToUtf8(image.name);
    EXPECT_EQ(decoded->height, image.height) << platform::ToUtf8(image.name);
  }
  for (const wchar_t* animation : {L"playPhoto.gif", L"environment.gif"}) {
    auto bytes = skin::LoadSkinBytes(animation);
    ASSERT_TRUE(bytes) << platform::ToUtf8(animation);
    auto frames = skin::DecodeAnimation(bytes->data(), bytes->size());
    ASSERT_TRUE(frames);
    EXPECT_GT(frames->frames.size(), 1u) << platform::ToUtf8(animation);
  }
  EXPECT_EQ(zip->Find("progress_bk.png"), nullptr);  // named by ProcessWnd.xml, never shipped
}

}  // namespace
