// The HID transport against in-process devices (the machine has no HID
// hardware): the real HidTablet searches, opens, reads and writes them
// through the same backend calls it makes on hidraw.
#include "pad/HidTablet.h"

#include "PadTestSupport.h"
#include "lcd/LCDInterface.h"
#include "pad/HidReportDescriptor.h"
#include "pad/HidrawBackend.h"
#include "pad/TabletInterface.h"
#include "platform/Log.h"
#include "sim/FakeHidBackend.h"
#include "sim/HidPad.h"
#include "sim/TransportWire.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

using namespace Orvane;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using PadTest::WaitUntil;

namespace {

// The fixture puts this value in HidVendorId and Add uses it by default, so a simulated device
// matches the search unless a test passes another vendor.
constexpr std::uint16_t Vendor = Sim::SimulatedHidVendorId;

// --- Report descriptors ------------------------------------------------

struct DescriptorCase {
    const char* Name;
    Bytes Descriptor;
    // The value the parser must return. When it is false the test stops there, so the lengths in a
    // rejected row are placeholders that nothing compares.
    bool Ok;
    // Length in bytes of the longest input report, with one byte for the identifier even when
    // reports are unnumbered: 8 data bytes give 9. Bits are summed before rounding, so 3 * 5 + 1 *
    // 1 = 16 bits give 2 bytes, plus 1 is 3. Items under the same report ID add up even when
    // another ID comes between them: ID 1 gets 4 + 2 bytes, ID 2 gets 20, and the longest gives
    // 21.
    std::int32_t Input;
    // Counted like Input, but 0 when the descriptor declares no output item. That is allowed,
    // whereas a descriptor without an input item is rejected.
    std::int32_t Output;
    bool Numbered;
};

// Items: 0x75 Report Size, 0x95 Report Count, 0x85 Report ID, 0x81 Input,
// 0x91 Output, 0xA4 Push, 0xB4 Pop, 0x09 Usage (local), 0xFE a long item.
const DescriptorCase DescriptorCases[] = {
    {"EightDataBytesUnnumbered", {0x75, 8, 0x95, 8, 0x81, 2, 0x91, 2}, true, 9, 9, false},
    {"NumberedReport", {0x85, 3, 0x75, 8, 0x95, 7, 0x81, 2}, true, 8, 0, true},
    {"LongestOfSeveralReports",
     {0x85, 1, 0x75, 8, 0x95, 4, 0x81, 2, 0x85, 2, 0x95, 20, 0x81, 2, 0x85, 1, 0x95, 2, 0x81, 2},
     true,
     21,
     0,
     true},
    {"BitsRoundUpToBytes",
     {0x75, 3, 0x95, 5, 0x81, 2, 0x75, 1, 0x95, 1, 0x81, 3},
     true,
     3,
     0,
     false},
    {"PushAndPopRestoreTheGlobals",
     {0x75, 8, 0x95, 2, 0xA4, 0x95, 30, 0x91, 2, 0xB4, 0x81, 2},
     true,
     3,
     31,
     false},
    {"LocalAndLongItemsAreSkipped",
     {0x09, 1, 0xFE, 2, 0x10, 0xAA, 0xBB, 0x75, 8, 0x96, 0x00, 0x01, 0x81, 2},
     true,
     257,
     0,
     false},
    {"AbsurdSizesAreCapped",
     {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 2, 0x81, 2},
     true,
     (1 << 27) + 1,
     0,
     false},
    {"Empty", {}, false, 0, 0, false},
    {"NoInputReport", {0x75, 8, 0x95, 8, 0x91, 2}, false, 0, 0, false},
    {"CutInsideAnItem", {0x75, 8, 0x96, 0x08}, false, 0, 0, false},
    {"CutInsideALongItem", {0xFE, 5, 0x10, 1, 2}, false, 0, 0, false},
    {"PopWithoutPush", {0x75, 8, 0x95, 1, 0x81, 2, 0xB4}, false, 0, 0, false},
    {"ReportIdZero", {0x85, 0, 0x75, 8, 0x95, 1, 0x81, 2}, false, 0, 0, false},
};

class HidDescriptor : public ::testing::TestWithParam<DescriptorCase> {};

// Runs once for each row of DescriptorCases. The return value is asserted first because the layout
// is only meaningful after a successful parse.
TEST_P(HidDescriptor, GivesTheReportLengthsItDeclares) {
    const DescriptorCase& c = GetParam();
    HidReportLayout layout;
    ASSERT_EQ(ParseHidReportDescriptor(c.Descriptor.data(), c.Descriptor.size(), layout), c.Ok);
    if (!c.Ok)
        return;
    EXPECT_EQ(layout.InputReportLength, c.Input);
    EXPECT_EQ(layout.OutputReportLength, c.Output);
    EXPECT_EQ(layout.NumberedReports, c.Numbered);
}

// The row's Name becomes part of the test name, so names must be unique and hold only letters and
// digits, or GoogleTest refuses them.
INSTANTIATE_TEST_SUITE_P(Cases, HidDescriptor, ::testing::ValuesIn(DescriptorCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// Ties the simulator to the parser: the length given to HidPadReportDescriptor already includes
// the identifier byte, so 9 comes back as 9 both without an identifier (0) and with one (5).
TEST(HidDescriptorTest, TheSimulatedPadDescribesItsOwnReports) {
    for (std::uint8_t id : {0, 5}) {
        const Bytes d = Sim::HidPadReportDescriptor(9, id);
        HidReportLayout layout;
        ASSERT_TRUE(ParseHidReportDescriptor(d.data(), d.size(), layout));
        EXPECT_EQ(layout.InputReportLength, 9);
        EXPECT_EQ(layout.OutputReportLength, 9);
        EXPECT_EQ(layout.NumberedReports, id != 0);
    }
}

// --- hidraw ----------------------------------------------------------------

// This machine has no hidraw devices; the search order and the handling of
// nodes that are not HID devices can still be shown on a folder of files.
TEST(HidrawBackendTest, NodesAreSearchedByIndexAndOthersSkipped) {
    // Ordinary empty files stand in for device nodes. The names cover a two-digit index, a
    // non-numeric suffix, a missing index and a foreign prefix.
    TestSupport::ScratchDir dir;
    for (const char* name : {"hidraw10", "hidraw2", "hidraw0", "hidrawx", "hidraw", "tty0"})
        std::ofstream(dir / name) << "";
    HidrawBackend backend(dir.path().string());
    // The order is numeric, not alphabetical: as text, hidraw10 would sort before hidraw2. This
    // order matters because pads are chosen by their position in the search.
    EXPECT_EQ(backend.DevicePaths(),
              (std::vector<std::string>{(dir / "hidraw0").string(), (dir / "hidraw2").string(),
                                        (dir / "hidraw10").string()}));
    // Opening succeeds for a file that exists, so a node that is not a HID device is only
    // recognised when its attributes are asked for. A missing node fails at Open itself.
    auto file = backend.Open((dir / "hidraw2").string());
    ASSERT_TRUE(file);
    HidAttributes attributes;
    EXPECT_FALSE(file->GetAttributes(attributes)); // not a HID device: skipped by the search
    Bytes descriptor;
    EXPECT_FALSE(file->GetReportDescriptor(descriptor));
    EXPECT_FALSE(backend.Open((dir / "hidraw7").string()));
    EXPECT_TRUE(HidrawBackend("/nonexistent").DevicePaths().empty());
}

// A device's identity comes from the uevent of its HID device in a sysfs
// tree, read without opening the node; a node whose uevent is missing or
// has no usable HID_ID has none.
TEST(HidrawBackendTest, TheIdentityComesFromSysfsWithoutOpeningTheNode) {
    TestSupport::ScratchDir root;
    const auto uevent = [&](const std::string& node, const std::string& text) {
        const auto file = root / "sys/class/hidraw" / node / "device/uevent";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    uevent("hidraw0", "DRIVER=hid-generic\nHID_ID=0003:00001234:00000043\nHID_NAME=Test Pad\n"
                      "HID_PHYS=usb-0000:00:14.0-2/input0\nHID_UNIQ=SN-0042\nMODALIAS=hid:x\n");
    uevent("hidraw1", "HID_ID=0003:0000ABCD:00000100\nHID_PHYS=usb-0000:00:14.0-3/input1\n"
                      "HID_UNIQ=\n");
    uevent("hidraw2", "HID_NAME=No Identifiers\nHID_PHYS=usb-1/input0\n");
    uevent("hidraw3", "HID_ID=0003:00012345:00000001\n");
    uevent("hidraw4", "HID_ID=0005:0000beef:00000001"); // Bluetooth, no newline at the end
    HidrawBackend backend((root / "dev").string(), (root / "sys").string());

    struct Case {
        const char* Node;
        bool Known;
        HidIdentity Want;
    };
    const Case cases[] = {
        {"hidraw0", true, {0x1234, 0x0043, "usb-0000:00:14.0-2/input0", "SN-0042"}},
        {"hidraw1", true, {0xABCD, 0x0100, "usb-0000:00:14.0-3/input1", ""}},
        {"hidraw2", false, {}}, // no HID_ID
        {"hidraw3", false, {}}, // a vendor wider than 16 bits
        {"hidraw4", true, {0xBEEF, 0x0001, "", ""}},
        {"hidraw9", false, {}}, // no uevent
        {"tty0", false, {}},    // not a hidraw node
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Node);
        HidIdentity got{1, 2, "left", "alone"};
        // The node itself does not exist: nothing is opened.
        ASSERT_EQ(backend.Identify((root / "dev" / c.Node).string(), got), c.Known);
        const HidIdentity want = c.Known ? c.Want : HidIdentity{1, 2, "left", "alone"};
        EXPECT_EQ(got.VendorId, want.VendorId);
        EXPECT_EQ(got.ProductId, want.ProductId);
        EXPECT_EQ(got.Phys, want.Phys);
        EXPECT_EQ(got.Uniq, want.Uniq);
    }
    HidIdentity none;
    EXPECT_FALSE(HidrawBackend("/dev", (root / "nowhere").string()).Identify("/dev/hidraw0", none));
}

// --- The transport ------------------------------------------------------

// The HID transport over in-process devices, opened as the tablet interface
// opens it, with a stand-in for the decoder that keeps the bytes as they
// came.
class HidTabletTest : public ::testing::Test {
protected:
    HidTabletTest() {
        Params.HidVendorId = Vendor;
        Params.TabletType = 6;
        Sinks.Decoder = &Raw;
        Sinks.Lost = [this](const std::string& reason) {
            std::lock_guard<std::mutex> lock(Mutex);
            Losses.push_back(reason);
        };
    }
    ~HidTabletTest() override {
        Link.Close();
        CloseTabletLog();
    }

    std::shared_ptr<Sim::FakeHidDevice> Add(std::uint16_t product, std::int32_t length = 9,
                                            std::uint8_t id = 0, std::uint16_t vendor = Vendor) {
        return Devices->AddDevice({vendor, product}, Sim::HidPadReportDescriptor(length, id));
    }
    void Choose(std::uint8_t multi, std::int16_t port) {
        Params.UseMultiUsb = multi;
        Params.TabletComPort = port;
    }
    bool Open() { return Link.Open(Params, Sinks, Why); }
    Bytes Received(std::size_t count) {
        Bytes out(count);
        if (!WaitUntil([&] { return std::size_t(Raw.Queue.Count()) >= count; }))
            return {};
        out.resize(std::size_t(Raw.Queue.GetBlock(out.data(), std::int32_t(count))));
        return out;
    }
    // The output reports a device got, the LED reports left out.
    static std::vector<Bytes> DataReports(const Sim::FakeHidDevice& device) {
        std::vector<Bytes> reports;
        for (const Bytes& r : device.OutputReports())
            if (!(r.size() == 9 && (r[1] == HidTablet::LedOn || r[1] == HidTablet::LedOff)))
                reports.push_back(r);
        return reports;
    }
    std::vector<std::string> Lost() {
        std::lock_guard<std::mutex> lock(Mutex);
        return Losses;
    }

    PadTest::ScratchCwd Cwd;
    std::shared_ptr<Sim::FakeHidBackend> Devices = std::make_shared<Sim::FakeHidBackend>();
    TabletParameters Params;
    PadError Why;
    PadTest::RawBytes Raw;
    TransportSinks Sinks;
    HidTablet Link{Devices};
    std::mutex Mutex;
    std::vector<std::string> Losses;
};

TEST_F(HidTabletTest, ThePadIsChosenByVendorProductAndOrdinal) {
    auto otherVendor = Add(100, 9, 0, 0x0000);
    auto oldProduct = Add(66);
    auto first = Add(67);
    auto second = Add(200);

    struct Case {
        std::uint8_t Multi;
        std::int16_t Port;
        Sim::FakeHidDevice* Want; // nullptr: the open fails
    };
    const Case cases[] = {
        {0, 1, first.get()},  {0, 5, first.get()}, {0, 0, first.get()}, {1, 1, first.get()},
        {1, 2, second.get()}, {1, 3, nullptr},     {1, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("UseMultiUsb " + std::to_string(c.Multi) + ", TabletComPort " +
                     std::to_string(c.Port));
        Choose(c.Multi, c.Port);
        ASSERT_EQ(Open(), c.Want != nullptr);
        EXPECT_EQ(Raw.Running.load(), c.Want != nullptr) << "a failed open stops the decoder";
        for (const auto& d : {otherVendor, oldProduct, first, second})
            EXPECT_EQ(d->OpenHandles(), d.get() == c.Want ? 1u : 0u) << d->Path();
        if (c.Want) {
            EXPECT_TRUE(Link.IsPresent());
            EXPECT_EQ(Link.Describe(), "HID " + c.Want->Path());
        } else {
            char vendor[32];
            std::snprintf(vendor, sizeof vendor, "HID vendor 0x%04x", unsigned{Vendor});
            EXPECT_EQ(Link.Describe(), vendor);
        }
        Link.Close();
        EXPECT_FALSE(Raw.Running.load());
    }
}

TEST_F(HidTabletTest, NoVendorSettingMatchesNoPad) {
    Add(100, 9, 0, 0x0000);
    Params.HidVendorId = 0;
    EXPECT_FALSE(Open());
    EXPECT_EQ(Why.Kind, PadErrorKind::BadConfiguration);
    EXPECT_NE(Why.Text.find("HidVendorId"), std::string::npos) << Why.Text;
    EXPECT_EQ(Link.Describe(), "HID");
}

// Why no pad opened says what was searched for and what was there.
TEST_F(HidTabletTest, NoMatchingDeviceNamesTheVendorAndWhatWasSeen) {
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0x%04x", unsigned{Vendor});
    EXPECT_FALSE(Open()); // no HID device at all
    EXPECT_EQ(Why.Kind, PadErrorKind::NotFound);
    EXPECT_NE(Why.Text.find(wanted), std::string::npos) << Why.Text;

    Add(100, 9, 0, 0x0bcd); // another vendor
    Add(12);                // the vendor, but below the pads' products
    auto mute = Add(101, 9, 0, 0x0bce);
    mute->FailAttributes(true);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Why.Kind, PadErrorKind::NoMatchingDevice);
    for (const std::string& part :
         {std::string(wanted), std::string("sim-hidraw0 0bcd:0064"), std::string("sim-hidraw1"),
          std::string("sim-hidraw2 (no identifiers)")})
        EXPECT_NE(Why.Text.find(part), std::string::npos) << part << " in " << Why.Text;

    Choose(1, 2); // the second pad of the vendor, with only one there
    Add(101);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Why.Kind, PadErrorKind::NoMatchingDevice);
    EXPECT_NE(Why.Text.find("pad 2"), std::string::npos) << Why.Text;
}

TEST_F(HidTabletTest, UnreadableDevicesAreSkippedButABadDescriptorFailsTheOpen) {
    auto mute = Add(100);
    auto pad = Add(101);
    mute->FailAttributes(true);
    ASSERT_TRUE(Open());
    EXPECT_EQ(pad->OpenHandles(), 1u);
    Link.Close();

    pad->FailDescriptor(true);
    EXPECT_FALSE(Open());
    EXPECT_EQ(Why.Kind, PadErrorKind::Failed);
    EXPECT_EQ(pad->OpenHandles(), 0u);
    EXPECT_FALSE(Raw.Running.load());
}

struct InputCase {
    const char* Name;
    std::int32_t Length;
    std::uint8_t Id;
    Bytes Raw; // as hidraw reads it: no identifier byte when the device has none
    // The data bytes that should reach InputBytes, without the identifier and the count byte.
    Bytes Want;
};

// The count byte is masked, then limited by the report: 0xE5 & 0x1F is 5, while 0x1F asks for 31
// bytes and gets the 7 a 9-byte report can hold. A device length of 5 leaves 5 - 2 = 3 data bytes,
// whatever else was sent.
const InputCase InputCases[] = {
    // In an 8-byte report only the low 4 bits count: 0x23 is 3 bytes.
    {"EightByteReportMasksToFourBits", 8, 0, {0x23, 1, 2, 3, 4, 5, 6}, {1, 2, 3}},
    {"LongerReportMasksToFiveBits", 9, 0, {0xE5, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5}},
    {"CountBeyondTheReportIsCut", 9, 0, {0x1F, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6, 7}},
    {"ShortReadIsCutToWhatItHolds", 12, 0, {0x09, 1, 2}, {1, 2}},
    {"NumberedReportKeepsItsIdentifier", 9, 4, {4, 0x02, 0x81, 0x82, 0, 0, 0, 0, 0}, {0x81, 0x82}},
    {"LongerReportThanTheDeviceSaysIsCut", 5, 0, {0x1F, 1, 2, 3, 4, 5, 6, 7}, {1, 2, 3}},
    {"EmptyCount", 9, 0, {0x00, 1, 2, 3, 4, 5, 6, 7}, {}},
};

// HidTabletTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HidInputReports : public HidTabletTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(HidInputReports, ReachInputBytesAsTheirCountSays) {
    const InputCase& c = GetParam();
    auto pad = Add(100, c.Length, c.Id);
    ASSERT_TRUE(Open());
    EXPECT_EQ(Link.ReportLength(), c.Length);
    ASSERT_TRUE(pad->SendInputReport(c.Raw.data(), c.Raw.size()));
    // A marker report behind it shows when the first one was taken.
    const Bytes marker = c.Id ? Bytes{c.Id, 1, 0x7E} : Bytes{1, 0x7E};
    ASSERT_TRUE(pad->SendInputReport(marker.data(), marker.size()));
    Bytes want = c.Want;
    want.push_back(0x7E);
    EXPECT_EQ(Received(want.size()), want);
    EXPECT_EQ(Raw.Queue.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, HidInputReports, ::testing::ValuesIn(InputCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HidTabletTest, WritesGoOutInReportsOfTheReportLengthLessTwo) {
    auto pad = Add(100, 9);
    ASSERT_TRUE(Open());
    Bytes data(13);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(0xA0 + i);
    Link.Write(data.data(), 13);
    Link.Write(data.data(), 0);
    Link.Write(data.data(), -4);
    const auto reports = DataReports(*pad);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (Bytes{0, 7, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}));
    EXPECT_EQ(reports[1], (Bytes{0, 6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0}));
    Link.Close();

    // Another length, another chunk: 8-byte reports carry 6 bytes each.
    auto small = Add(101, 8);
    pad->Remove();
    ASSERT_TRUE(Open());
    Link.Write(data.data(), 13);
    const auto more = DataReports(*small);
    ASSERT_EQ(more.size(), 3u);
    EXPECT_EQ(more[2], (Bytes{0, 1, 0xAC, 0, 0, 0, 0, 0}));
    Link.Close();
    Link.Write(data.data(), 13); // closed: nothing
    EXPECT_EQ(DataReports(*small).size(), 3u);
}

TEST_F(HidTabletTest, OpenSwitchesTheLedOnAndCloseOffInTheDocumentedOrder) {
    auto pad = Add(100, 16);
    TabletInterface tablet;
    ASSERT_TRUE(tablet.SetTransportFactory(TransportsOver({Devices})));
    Params.EnableLogging = 1;
    tablet.SetTabletParameters(Params);
    const std::size_t threads = PadTest::ThreadCount();
    ASSERT_TRUE(tablet.OpenTablet());
    EXPECT_EQ(PadTest::ThreadCount(), threads + 2); // the reader and the decoder
    const std::uint8_t b = 0x42;
    EXPECT_TRUE(tablet.SendTabletData(&b, 1));
    EXPECT_TRUE(tablet.CloseTablet());
    EXPECT_EQ(PadTest::ThreadCount(), threads);

    // The LED report is 9 bytes whatever the device's report length.
    const auto reports = pad->OutputReports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0], (Bytes{0, 0x20, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(reports[1].size(), 16u);
    EXPECT_EQ(reports[1][1], 1);
    EXPECT_EQ(reports[1][2], 0x42);
    EXPECT_EQ(reports[2], (Bytes{0, 0x10, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(PadTest::LogMessages(Cwd.LogPath()),
              (std::vector<std::string>{"Opening Hid Tablet", "Turning off LED Tablet",
                                        "Closing Hid Tablet", "Closing Process Input Data",
                                        "CloseProcessInputData entry", "CloseProcessInputData exit",
                                        "Done Closing Hid Tablet"}));
}

TEST_F(HidTabletTest, PresenceCheckLeavesTheOpenPadAsItWasAndARemovedPadIsLost) {
    auto pad = Add(100);
    ASSERT_TRUE(Open());
    EXPECT_TRUE(Link.IsPresent());
    EXPECT_EQ(pad->OpenHandles(), 1u);
    const Bytes report = {2, 0x11, 0x22};
    ASSERT_TRUE(pad->SendInputReport(report.data(), report.size()));
    EXPECT_EQ(Received(2), (Bytes{0x11, 0x22}));
    const std::string path = pad->Path();
    pad->Remove();
    EXPECT_FALSE(Link.IsPresent());
    ASSERT_TRUE(WaitUntil([&] { return !Lost().empty(); }));
    EXPECT_EQ(Lost(), std::vector<std::string>{"the HID device was removed (" + path + ")"});
    Link.Write(report.data(), 3); // dropped
    Link.Close();
    EXPECT_EQ(Lost().size(), 1u);
}

TEST_F(HidTabletTest, CheckConnectedAsksTheSearchAndLeavesThePadClosed) {
    auto pad = Add(100);
    TabletInterface tablet;
    ASSERT_TRUE(tablet.SetTransportFactory(TransportsOver({Devices})));
    tablet.SetTabletParameters(Params);
    EXPECT_TRUE(tablet.CheckTabletConnected());
    EXPECT_FALSE(tablet.IsOpen());
    EXPECT_EQ(pad->OpenHandles(), 0u);
    pad->Remove();
    EXPECT_FALSE(tablet.CheckTabletConnected());
}

TEST_F(HidTabletTest, OpenAndCloseRepeatedlyEndTheReaderEachTime) {
    auto pad = Add(100);
    const std::size_t threads = PadTest::ThreadCount();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(Open());
        EXPECT_EQ(PadTest::ThreadCount(), threads + 1);
        const Bytes report = {1, static_cast<std::uint8_t>(round)};
        ASSERT_TRUE(pad->SendInputReport(report.data(), report.size()));
        EXPECT_EQ(Received(1), (Bytes{static_cast<std::uint8_t>(round)}));
        Link.Close();
        EXPECT_EQ(PadTest::ThreadCount(), threads);
        EXPECT_EQ(pad->OpenHandles(), 0u);
    }
    Link.Close();
}

// Which device a reopen takes back after the pad at sim-hidraw0 (product
// 100, plugged into "usb-1/input0") went: the devices that came since, in
// the order they came.
struct Comer {
    const char* Path; // "": a new one; "sim-hidraw0": the pad's old path
    const char* Phys;
    const char* Uniq;
    std::uint16_t Product = 100;
};

struct IdentityCase {
    const char* Name;
    const char* Uniq; // the pad's serial number
    bool NoSysfs;     // no identity can be read
    std::vector<Comer> Back;
    int Taken; // the index in Back, -1: none
};

const IdentityCase IdentityCases[] = {
    {"TheSerialAtANewPathAndPort", "A1", false, {{"", "usb-2/input0", "A1"}}, 0},
    {"NoSerialThePortAtANewPath", "", false, {{"", "usb-1/input0", ""}}, 0},
    {"AnotherSerialInThePort", "A1", false, {{"", "usb-1/input0", "B2"}}, -1},
    {"NoSerialAnotherPort", "", false, {{"", "usb-2/input0", ""}}, -1},
    {"ASerialWhereThePadHadNone", "", false, {{"", "usb-1/input0", "B2"}}, -1},
    {"AnotherDeviceAtTheOldPath", "", false, {{"sim-hidraw0", "usb-2/input0", ""}}, -1},
    {"AnotherProductWithTheSerial", "A1", false, {{"", "usb-1/input0", "A1", 101}}, -1},
    // Units of a make sharing one serial number: the one in the pad's port.
    {"ASharedSerialInThePortFirst",
     "A1",
     false,
     {{"", "usb-2/input0", "A1"}, {"", "usb-1/input0", "A1"}},
     1},
    {"NoSysfsThePathOnly",
     "A1",
     true,
     {{"", "usb-1/input0", "A1"}, {"sim-hidraw0", "usb-1/input0", "A1"}},
     1},
};

class HidIdentityRule : public HidTabletTest, public ::testing::WithParamInterface<IdentityCase> {};

// A device that is not the pad is not even opened to read its identifiers.
TEST_P(HidIdentityRule, OnlyThePadThatWentIsTakenBack) {
    const IdentityCase& c = GetParam();
    auto pad = Devices->AddDevice({Vendor, 100}, Sim::HidPadReportDescriptor(9, 0),
                                  {"", "usb-1/input0", c.Uniq});
    ASSERT_EQ(pad->Path(), "sim-hidraw0");
    Devices->HideIdentities(c.NoSysfs);
    ASSERT_TRUE(Open());
    pad->Remove();
    Link.Close();
    EXPECT_FALSE(Link.Reopen(Params, Sinks, Why));
    EXPECT_EQ(Why.Kind, PadErrorKind::NotFound) << Why.Text;
    EXPECT_EQ(Link.Describe(), "HID sim-hidraw0") << "still the pad waited for";

    std::vector<std::shared_ptr<Sim::FakeHidDevice>> back;
    for (const Comer& b : c.Back)
        back.push_back(Devices->AddDevice({Vendor, b.Product}, Sim::HidPadReportDescriptor(9, 0),
                                          {b.Path, b.Phys, b.Uniq}));
    ASSERT_EQ(Link.Reopen(Params, Sinks, Why), c.Taken >= 0) << Why.Text;
    for (std::size_t i = 0; i < back.size(); ++i)
        EXPECT_EQ(back[i]->Opens(), static_cast<int>(i) == c.Taken ? 1u : 0u) << back[i]->Path();
    if (c.Taken >= 0) {
        EXPECT_EQ(Link.Describe(), "HID " + back[static_cast<std::size_t>(c.Taken)]->Path());
    }
    Link.Close();
}

INSTANTIATE_TEST_SUITE_P(Cases, HidIdentityRule, ::testing::ValuesIn(IdentityCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// LCD traffic over HID: the command record leaves in output reports, the
// pad's checksum comes back in an input report and through the decoder.
TEST(HidLcdTest, ACommandIsAnsweredThroughInputReports) {
    PadTest::ScratchCwd cwd;
    Sim::HidPad pad;
    ASSERT_TRUE(pad.Start());
    TabletInterface tablet;
    ASSERT_TRUE(tablet.SetTransportFactory(TransportsOver({pad.Backend()})));
    TabletParameters p;
    tablet.GetTabletParameters(p);
    p.TabletType = 6;
    p.HidVendorId = pad.Options().VendorId;
    p.LCDXSize = 240;
    p.LCDYSize = 64;
    tablet.SetTabletParameters(p);
    LCDInterface lcd(&tablet);
    EXPECT_TRUE(lcd.LCDSetWindow(0, 0, 240, 64));
    EXPECT_EQ(pad.Pad().RecordsAnswered(), 1u);
    EXPECT_EQ(pad.LedState(), 0); // opened for the command and closed again
    const Bytes received = pad.Pad().Received();
    ASSERT_GE(received.size(), 10u);
    EXPECT_EQ(received[received.size() - 10], 0x0B);
    pad.Stop();
}

} // namespace
