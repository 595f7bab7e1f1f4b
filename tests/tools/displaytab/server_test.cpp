// The tab's COM server through its exports, the page rules through the
// display control panel's sheet, and the escapes the pages send.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

#include "board_ids.h"
#include "display/board_record.h"
#include "display_device.h"
#include "escape/escape_send.h"
#include "escape/ogl_cmd.h"
#include "escape/private_escape_codes.h"
#include "qlp/display_devices.h"
#include "qlp/registry.h"
#include "server.h"
#include "support/private_machine.h"
#include "tab_fixture.h"
#include "win32/kernel32.h"
#include "win32/modules.h"

namespace {

using namespace tabtest;
using qlp::shell::PropertySheet;
using qlp::shell::SheetOptions;

// The image as the shell loads it.
class ServerTest : public TabTest {
 protected:
  // The base SetUp must run first: it writes the registration and turns trace capture on before
  // the image is loaded. The load here is the fixture's own reference, and both exports are looked
  // up by name, so the tests reach the server only as the shell would.
  void SetUp() override {
    TabTest::SetUp();
    module_ = LoadLibraryA("QLBKQTAB.dll");
    ASSERT_NE(module_, nullptr);
    getClassObject = GetProcAddressAs<DllGetClassObjectProc>(module_, "DllGetClassObject");
    canUnloadNow = GetProcAddressAs<DllCanUnloadNowProc>(module_, "DllCanUnloadNow");
    ASSERT_NE(getClassObject, nullptr);
    ASSERT_NE(canUnloadNow, nullptr);
  }
  // Gives back the load from SetUp. The base destructor runs later and unloads whatever extension
  // objects still hold.
  void TearDown() override { FreeLibrary(module_); }

  // Reading also empties the capture, so an expectation sees just the lines since the previous
  // call. A call whose result is dropped discards lines the next expectation should not see.
  static std::vector<std::string> traces() {
    std::vector<std::string> lines = qlp::debugOutput();
    qlp::clearDebugOutput();
    return lines;
  }

  // Both pointers lead into the loaded image and must not be called after TearDown.
  DllGetClassObjectProc getClassObject = nullptr;
  DllCanUnloadNowProc canUnloadNow = nullptr;

 private:
  HMODULE module_ = nullptr;
};

// Takes one factory and one extension object from creation to last release and checks result,
// trace and unload answer along the way. The exact trace lists depend on the order of the calls,
// so a call added in between changes the next expectation.
TEST_F(ServerTest, ObjectsCountTraceAndFailAsTheServerDefinesThem) {
  // Sheets keep their pages' extension objects for the life of the process.
  if (canUnloadNow() != S_OK) GTEST_SKIP() << "earlier cases of this process keep extension objects";
  // Drops the line that the DllCanUnloadNow call above has just traced, along with anything from
  // loading.
  traces();
  const CLSID other{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  // Starts as a non-null value so that the null check after the call proves the server cleared the
  // pointer itself.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject(other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(canUnloadNow(), S_OK);
  // No factory constructor line appears between the two, so an unknown class is turned away before
  // a factory is made.
  EXPECT_EQ(traces(), (std::vector<std::string>{"In DllGetClassObject\r\n", "In DLLCanUnloadNow\r\n"}));

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(qltab::DisplayTabClassId(), IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  EXPECT_EQ(traces(), (std::vector<std::string>{"In DllGetClassObject\r\n",
                                                "CShellExtClassFactory::CShellExtClassFactory()\r\n",
                                                "CShellExtClassFactory::QueryInterface()\r\n"}));
  // One factory reference is enough to keep the server loaded, before any extension object exists.
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  traces();

  // A factory asked for an interface it lacks leaves nothing behind.
  EXPECT_EQ(getClassObject(qltab::DisplayTabClassId(), IID_IDataObject, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);

  // The factory merely serves as some non-null outer object. The interface asked for is a
  // supported one, so the refusal can only come from the aggregation check.
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IShellExtInit, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDataObject, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // This lock is not undone by a LockServer(FALSE), yet the last DllCanUnloadNow below expects
  // S_OK. The test thereby pins that a lock does not count among the things that keep the server
  // loaded.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  traces();

  IShellExtInit* init = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
  EXPECT_EQ(traces(), (std::vector<std::string>{"CShellExtClassFactory::CreateInstance()\r\n", "CShellExt::CShellExt()\r\n",
                                                "CShellExt::QueryInterface()==>IID_IShellExtInit\r\n",
                                                "CShellExt::AddRef()\r\n"}));
  // The second reference to the same object; the one taken through IUnknown below is the third.
  IShellPropSheetExt* sheet = nullptr;
  ASSERT_EQ(init->QueryInterface(IID_IShellPropSheetExt, reinterpret_cast<void**>(&sheet)), S_OK);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(sheet->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // COM identity: IUnknown asked through the sheet interface has the same address as the
  // IShellExtInit pointer. The trace below shows it too, as that request is logged as
  // IID_IShellExtInit.
  EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(init));
  EXPECT_EQ(init->QueryInterface(IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(traces(), (std::vector<std::string>{"CShellExt::QueryInterface()==>IShellPropSheetExt\r\n",
                                                "CShellExt::AddRef()\r\n",
                                                "CShellExt::QueryInterface()==>IID_IShellExtInit\r\n",
                                                "CShellExt::AddRef()\r\n",
                                                "CShellExt::QueryInterface()==>Unknown Interface!\r\n"}));
  EXPECT_EQ(sheet->ReplacePage(0, nullptr, 0), E_FAIL);
  // Without a data object, AddPages adds nothing and succeeds.
  EXPECT_EQ(init->Initialize(nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(sheet->AddPages([](HPROPSHEETPAGE, LPARAM) -> BOOL { return TRUE; }, 0), S_OK);

  // Three references are out, in init, sheet and unknown, so the releases return 2, 1 and 0. A
  // failed QueryInterface that still added a reference would shift all three numbers.
  EXPECT_EQ(unknown->Release(), 2u);
  EXPECT_EQ(sheet->Release(), 1u);
  // Both the extension object, through init, and the factory are still alive here.
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  EXPECT_EQ(init->Release(), 0u);
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(canUnloadNow(), S_OK);
  // Only the last line is compared, since the calls since the previous check may have traced lines
  // of their own.
  EXPECT_EQ(traces().back(), "In DLLCanUnloadNow\r\n");
}

// The shell's part by hand: AddPages with a sheet that refuses one page.
TEST_F(ServerTest, ARefusedPageGivesItsReferenceBack) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(qltab::DisplayTabClassId(), IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IShellExtInit* init = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IShellExtInit, reinterpret_cast<void**>(&init)), S_OK);
  // The extension object does not need its factory any more; all that follows goes through init.
  factory->Release();
  IDataObject* data = qlp::shell::makeDataObject(qlp::shell::deviceNameContents(qlp::kBoardDeviceName));
  ASSERT_EQ(init->Initialize(nullptr, data, nullptr), S_OK);
  // Released before AddPages runs, so Initialize must have kept what it needs from the data
  // object, by a reference or a copy.
  data->Release();
  IShellPropSheetExt* sheet = nullptr;
  ASSERT_EQ(init->QueryInterface(IID_IShellPropSheetExt, reinterpret_cast<void**>(&sheet)), S_OK);

  // What the callback records: the pages it accepted and how many it was offered, refused one
  // included.
  struct Taken {
    std::vector<HPROPSHEETPAGE> kept;
    int offered = 0;
  } taken;
  // A refusal neither stops the remaining pages from being offered nor turns the result into a
  // failure.
  ASSERT_EQ(sheet->AddPages(
                [](HPROPSHEETPAGE page, LPARAM lParam) -> BOOL {
                  // The callback has to be a plain function pointer, so the lambda captures
                  // nothing and gets the address of taken through the LPARAM.
                  auto* into = reinterpret_cast<Taken*>(lParam);
                  // The second page offered to an administrator is Gamma Correction.
                  if (++into->offered == 2) return FALSE;
                  into->kept.push_back(page);
                  return TRUE;
                },
                reinterpret_cast<LPARAM>(&taken)),
            S_OK);
  EXPECT_EQ(taken.offered, 4);  // Options, Gamma Correction, About, Administrator
  sheet->Release();
  // With sheet and init released, only the accepted pages hold references. Four were offered and
  // one refused, so 3 remain; a reference kept for the refused page would make it 4.
  EXPECT_EQ(init->Release(), taken.kept.size());
  // The pages alone keep the server loaded, with no interface pointer left in the test.
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  // These pages never went to a property sheet, which would have destroyed them, so the test has
  // to.
  for (HPROPSHEETPAGE page : taken.kept) DestroyPropertySheetPage(page);
}

TEST_F(ServerTest, PageRulesDecideThePagesAndTheirOrder) {
  // The hive a policy value is written to; Nowhere leaves the value absent.
  enum Where { Nowhere, User, Machine };
  struct Case {
    const char* what;
    bool administrator;
    Where options, gamma, devPages;
    std::vector<qlp::DisplayDeviceEntry> devices;  // empty: the board alone
    std::string dataName;
    std::vector<std::string> pages;
  };
  // The three entries separate name from maker: foreign has the board's device name but another
  // description, second has the board's description under another name.
  const qlp::DisplayDeviceEntry board{qlp::kBoardDeviceName, qlp::kBoardDeviceString, 1};
  const qlp::DisplayDeviceEntry foreign{qlp::kBoardDeviceName, "Another Maker Video", 1};
  const qlp::DisplayDeviceEntry second{"\\\\.\\DISPLAY2", qlp::kBoardDeviceString, 0};
  const std::string name = qlp::kBoardDeviceName;
  // An administrator gets Options, Gamma Correction and Administrator without policies, but
  // Development Only still needs ShowDevPages. The device cases show that both conditions count:
  // the first device must be the board, and the data object must name that device in full. Naming
  // DISPLAY2 gives no pages even where its entry carries the board's description.
  const Case cases[] = {
      {"no policies", false, Nowhere, Nowhere, Nowhere, {}, name, {"About"}},
      {"administrator", true, Nowhere, Nowhere, Nowhere, {}, name,
       {"Options", "Gamma Correction", "About", "Administrator"}},
      {"administrator, dev", true, Nowhere, Nowhere, User, {}, name,
       {"Options", "Gamma Correction", "Development Only", "About", "Administrator"}},
      {"user policies", false, User, User, Nowhere, {}, name, {"Options", "Gamma Correction", "About"}},
      {"machine policies", false, Machine, Machine, Machine, {}, name,
       {"Options", "Gamma Correction", "Development Only", "About"}},
      {"options only", false, Machine, Nowhere, Nowhere, {}, name, {"Options", "About"}},
      {"gamma only", false, Nowhere, User, Nowhere, {}, name, {"Gamma Correction", "About"}},
      {"foreign device first", true, Nowhere, Nowhere, Nowhere, {foreign, second}, name, {}},
      {"ours second, named", true, Nowhere, Nowhere, Nowhere, {foreign, second}, "\\\\.\\DISPLAY2", {}},
      {"another name", true, Nowhere, Nowhere, Nowhere, {board, second}, "\\\\.\\DISPLAY2", {}},
      {"name a prefix", true, Nowhere, Nowhere, Nowhere, {}, "\\\\.\\DISPLAY", {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A registry file of its own for each case, rules1.qlr, rules2.qlr and so on, so that policies
    // from one case do not reach the next. The new file lacks what SetUp wrote, hence the
    // registration again.
    qlp::setRegistryFile(qltest::currentMachine().directory() + "/rules" + std::to_string(++index) + ".qlr");
    registerTab();
    qlp::setAdministrator(c.administrator);
    // An empty list becomes nullopt, which selects the default devices, so a case cannot ask for a
    // machine without displays.
    qlp::setDisplayDevices(c.devices.empty() ? std::nullopt : std::optional(c.devices));
    auto place = [](Where where, const char* value) {
      if (where == User) putText(HKEY_CURRENT_USER, kUserSettings, value, "TRUE");
      if (where == Machine) putText(HKEY_LOCAL_MACHINE, kMachineSettings, value, "TRUE");
    };
    place(c.options, "AllowOptionsPage");
    place(c.gamma, "AllowGammaPage");
    place(c.devPages, "ShowDevPages");
    SheetOptions options;
    options.data = qlp::shell::deviceNameContents(c.dataName);
    // The policies must be in place before this point, as the sheet collects its pages while it is
    // opened.
    EXPECT_EQ(titles(*openSheet(options)), c.pages);
  }
}

TEST_F(ServerTest, TheDataObjectIsReadWithinItsBounds) {
  struct Case {
    const char* what;
    qlp::shell::DataObjectContents contents;
    bool pages;
  };
  std::u16string unterminated;
  // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a different
  // 16-bit character.
  for (char c : std::string(qlp::kBoardDeviceName)) unterminated.push_back(static_cast<unsigned char>(c));
  const std::u16string endless(4000, u'A');
  // The unoffered case carries a correct, terminated name, so only the missing format can explain
  // its lack of pages.
  const Case cases[] = {
      {"the name", qlp::shell::deviceNameContents(qlp::kBoardDeviceName), true},
      {"no format offered", {false, unterminated + u'\0'}, false},
      {"the name without its 0, at the block's end", {true, unterminated}, true},
      {"a name longer than any buffer", {true, endless}, false},
      {"empty memory", {true, {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SheetOptions options;
    options.data = c.contents;
    EXPECT_EQ(openSheet(options)->pages().empty(), !c.pages);
  }
  std::string narrowed;
  IDataObject* data = qlp::shell::makeDataObject({true, endless});
  // The overlong name is not an error: 4000 characters are cut to 255 and the call succeeds. The
  // sheet above stays empty because the cut name does not match the device.
  ASSERT_TRUE(qltab::DeviceNameOf(data, narrowed));
  data->Release();
  EXPECT_EQ(narrowed, std::string(255, 'A'));
}

TEST_F(ServerTest, SheetsShareThePageObjectsAndEachHasItsOwnPages) {
  auto first = openSheet();
  auto second = openSheet();
  const auto a = first->pages();
  const auto b = second->pages();
  // Asserted, not just expected, because the loop below indexes both lists up to this size.
  ASSERT_EQ(a.size(), 4u);
  ASSERT_EQ(b.size(), a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Equal params mean that both sheets' pages point at the same page object, even though each
    // sheet has its own list.
    EXPECT_EQ(a[i].param, b[i].param);
    EXPECT_EQ(a[i].flags & PSP_USEHICON, PSP_USEHICON);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(a[i].icon), 135u);
  }
  // Activating a page creates its window in that sheet alone; the shared page object does not give
  // the second sheet a window.
  ASSERT_TRUE(first->activate(0));
  EXPECT_NE(first->pageWindow(0), nullptr);
  EXPECT_EQ(second->pageWindow(0), nullptr);
}

// The escapes: what each wrapper makes of the kernel's answers.
class EscapeTest : public TabTest {};

TEST_F(EscapeTest, EachWrapperReadsItsAnswerAndTreatsFailureAlike) {
  constexpr int kBusy = QLESC_BUSY;
  // Exactly as many busy answers as a wrapper makes attempts. One attempt more would get the
  // handler's fallback answer 1, and both the result and the count sent would differ.
  const std::vector<int> busyPastTheBound(QL_ESCAPE_ATTEMPTS, kBusy);
  struct Case {
    const char* what;
    DWORD subCommand;
    std::vector<int> answers;
    DWORD output;
    long expected;
    std::size_t sent;
  };
  // Each wrapper lets through different answers: reload 1 and -1, stereo only 1, and texture the
  // output word when the answer is 1. The rest become 0, so texture with answer -1 and output 2
  // gives 0, not 2.
  const Case cases[] = {
      {"reload: done", QLCMD_RELOAD_COLOR_SETTINGS, {1}, 0, 1, 1},
      {"reload: user colour table", QLCMD_RELOAD_COLOR_SETTINGS, {-1}, 0, -1, 1},
      {"reload: refused", QLCMD_RELOAD_COLOR_SETTINGS, {0}, 0, 0, 1},
      {"reload: fault", QLCMD_RELOAD_COLOR_SETTINGS, {2}, 0, 0, 1},
      {"reload: busy, then a colour table", QLCMD_RELOAD_COLOR_SETTINGS, {kBusy, kBusy, -1}, 0, -1, 3},
      {"reload: busy past the bound", QLCMD_RELOAD_COLOR_SETTINGS, busyPastTheBound, 0, 0, QL_ESCAPE_ATTEMPTS},
      {"stereo: possible", QLCMD_SETUP_STEREO, {0}, 0, 0, 1},
      {"stereo: impossible", QLCMD_SETUP_STEREO, {1}, 0, 1, 1},
      {"stereo: minus one", QLCMD_SETUP_STEREO, {-1}, 0, 0, 1},
      {"stereo: fault", QLCMD_SETUP_STEREO, {2}, 0, 0, 1},
      {"stereo: busy, then impossible", QLCMD_SETUP_STEREO, {kBusy, 1}, 0, 1, 2},
      {"stereo: busy past the bound", QLCMD_SETUP_STEREO, busyPastTheBound, 0, 0, QL_ESCAPE_ATTEMPTS},
      {"texture: two units", QLCMD_QUERY_TEXTURE_MEMORY, {1}, 2, 2, 1},
      {"texture: busy, then one unit", QLCMD_QUERY_TEXTURE_MEMORY, {kBusy, 1}, 1, 1, 2},
      {"texture: refused", QLCMD_QUERY_TEXTURE_MEMORY, {0}, 2, 0, 1},
      {"texture: minus one", QLCMD_QUERY_TEXTURE_MEMORY, {-1}, 2, 0, 1},
      {"texture: fault", QLCMD_QUERY_TEXTURE_MEMORY, {2}, 2, 0, 1},
      {"texture: busy past the bound", QLCMD_QUERY_TEXTURE_MEMORY, busyPastTheBound, 2, 0, QL_ESCAPE_ATTEMPTS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kernel.clearRecords();
    // Every answer comes with the output word written.
    auto next = std::make_shared<std::size_t>(0);
    // The position sits behind a shared pointer because the lambda is const and may be copied; the
    // count then carries on across calls. Once the list is used up, further calls get 1.
    kernel.handle(c.subCommand, [answers = c.answers, output = c.output, next](qlp::EscapeCall& call) {
      if (call.output.size() >= sizeof output) std::memcpy(call.output.data(), &output, sizeof output);
      return *next < answers.size() ? answers[(*next)++] : 1;
    });
    long got = 0;
    if (c.subCommand == QLCMD_RELOAD_COLOR_SETTINGS) got = qltab::NotifyDriverSettingsChanged();
    if (c.subCommand == QLCMD_SETUP_STEREO) got = qltab::CheckStereoTiming();
    if (c.subCommand == QLCMD_QUERY_TEXTURE_MEMORY) got = qltab::QueryTextureMemory();
    EXPECT_EQ(got, c.expected);
    const auto sent = kernel.records(c.subCommand);
    EXPECT_EQ(sent.size(), c.sent);
    // Stops the case before front() is used on an empty list.
    ASSERT_FALSE(sent.empty());
    const auto header = sent.front().packet<OglCmdHeader>();
    EXPECT_EQ(sent.front().input.size(), sizeof(OglCmdHeader));
    EXPECT_EQ(header.flags, 0u);
    EXPECT_EQ(header.kernelContext, 0u);
  }
}

TEST_F(EscapeTest, TheRegisterReadsGiveIdentifierTagAndModel) {
  using qltab::BoardModel;
  const std::vector<int> busyPastTheBound(QL_ESCAPE_ATTEMPTS, QLESC_BUSY);
  struct Case {
    const char* what;
    DWORD identity;  // register 0x641C2C
    DWORD tag;       // register 0
    std::vector<int> answers;
    std::uint16_t id;
    BoardModel model;
  };
  // The identifier is the upper half of the register; the 0x55 in the lower half must not show in
  // the result. DWORD{} makes the shift unsigned. A refused or endlessly busy read gives
  // identifier 0, which maps to KQc.
  const Case cases[] = {
      {"tagged M", DWORD{kQlTaggedBoardId} << 16, kQlBoardTagM, {}, kQlTaggedBoardId, BoardModel::KQb},
      {"tagged L", DWORD{kQlTaggedBoardId} << 16, kQlBoardTagL, {}, kQlTaggedBoardId, BoardModel::KQa},
      {"tagged, other tag", DWORD{kQlTaggedBoardId} << 16 | 0x55, 0x12345678, {}, kQlTaggedBoardId, BoardModel::KQc},
      {"third identifier", DWORD{kQlBoardIdKQb} << 16, 0, {}, kQlBoardIdKQb, BoardModel::KQb},
      {"fourth identifier", DWORD{kQlBoardIdKQa} << 16, kQlBoardTagM, {}, kQlBoardIdKQa, BoardModel::KQa},
      {"second identifier, M tag unread", DWORD{kQlBoardDeviceIds[1]} << 16, kQlBoardTagM, {}, kQlBoardDeviceIds[1],
       BoardModel::KQc},
      {"refused", DWORD{kQlBoardIdKQb} << 16, 0, {0}, 0, BoardModel::KQc},
      {"busy, then read", DWORD{kQlBoardIdKQa} << 16, 0, {QLESC_BUSY}, kQlBoardIdKQa, BoardModel::KQa},
      {"busy past the bound", DWORD{kQlBoardIdKQb} << 16, 0, busyPastTheBound, 0, BoardModel::KQc},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kernel.setRegister(0x641C2C, c.identity);
    kernel.setRegister(0, c.tag);
    kernel.queuePrivateAnswers(QLESC_READ_REGISTER, c.answers);
    EXPECT_EQ(qltab::QueryBoardId(), c.id);
    // Queued again because QueryBoardId has used up the first set, and QueryBoardModel reads the
    // identifier anew.
    kernel.queuePrivateAnswers(QLESC_READ_REGISTER, c.answers);
    EXPECT_EQ(qltab::QueryBoardModel(), c.model);
  }
}

// The mapping by itself, without the kernel. The tag decides only for kQlTaggedBoardId:
// kQlBoardIdKQb with the L tag stays KQb, and identifier 0 with the M tag stays KQc.
TEST_F(EscapeTest, BoardModelTable) {
  using qltab::BoardModel;
  struct Case {
    std::uint16_t id;
    std::uint32_t tag;
    BoardModel model;
  };
  const Case cases[] = {
      {kQlTaggedBoardId, kQlBoardTagM, BoardModel::KQb}, {kQlTaggedBoardId, kQlBoardTagL, BoardModel::KQa},
      {kQlTaggedBoardId, 0, BoardModel::KQc},            {kQlBoardIdKQb, kQlBoardTagL, BoardModel::KQb},
      {kQlBoardIdKQa, kQlBoardTagM, BoardModel::KQa},    {kQlBoardDeviceIds[1], 0, BoardModel::KQc},
      {0, kQlBoardTagM, BoardModel::KQc},
  };
  for (const Case& c : cases) EXPECT_EQ(qltab::BoardModelOf(c.id, c.tag), c.model) << c.id << " " << c.tag;
}

TEST_F(EscapeTest, ReloadSendsOneEscapeAndNoBoardSendsNothing) {
  qltab::ReloadKernelDriver();
  EXPECT_EQ(kernel.records().size(), 1u);
  EXPECT_EQ(kernel.records().front().code, static_cast<int>(QLESC_RELOAD_OPENGL));
  EXPECT_TRUE(kernel.records().front().input.empty());

  kernel.clearRecords();
  // Same device name, other maker, so the board is not found although a display exists.
  qlp::setDisplayDevices(std::vector<qlp::DisplayDeviceEntry>{{qlp::kBoardDeviceName, "Another Maker Video", 1}});
  // The kernel stands ready to report 2, so the 0 below shows that it was not asked.
  kernel.setOutput(QLCMD_QUERY_TEXTURE_MEMORY, {2});
  EXPECT_EQ(qltab::GetAdapterDC(), nullptr);
  EXPECT_EQ(qltab::QueryTextureMemory(), 0u);
  EXPECT_EQ(qltab::CheckStereoTiming(), 0);
  qltab::ReloadKernelDriver();
  EXPECT_TRUE(kernel.records().empty());
}

}  // namespace
