// The tool when a pad does not open, and its two helpers for setting one up:
// capture prints the reason and exits 1 (a missing device, a line another
// capture holds, a device node the user may not open, run for real as an
// unprivileged user), each configuration warning is one line on standard
// error, and doctor and list show what the configuration opens and what the
// system has, as text and as JSON, on a device tree made in a folder.
#include "ToolTestSupport.h"
#include "support/BarePty.h"
#include "pad/TabletInterface.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

using namespace Orvane;
using ToolTest::RunIn;
using ToolTest::Tool;

namespace {

using Pty = TestSupport::BarePty;

// Makes the folders above the file as needed, so the device tree can be written path by path, and
// replaces a file that exists. The stream closes at the end of the statement, so a tool started
// next finds the whole text.
void Write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The tool with SCRIVEL_INI naming `ini` in `dir`.
ToolTest::Result RunTool(const TestSupport::ScratchDir& dir, const std::string& ini,
                         const std::string& args) {
    // The file is written anew for each run, so one folder serves several configurations in turn.
    // The variable holds the bare name, which works because the tool runs in that folder, and the
    // expected messages therefore say Scrivel.ini without a path.
    Write(dir / "Scrivel.ini", ini);
    return RunIn(dir, "SCRIVEL_INI=Scrivel.ini " + Tool(args));
}

TEST(PadReasonTool, CaptureSaysWhyThePadDidNotOpenAndFails) {
    TestSupport::ScratchDir dir;
    // Must live to the end of the test: it provides the line that the second case finds taken.
    Pty held;
    ASSERT_FALSE(held.Slave.empty()) << "no pseudo-terminal";
    TabletInterface other; // another capture, holding the line
    // The parameters are read first and then set with the port path alone changed, so the rest of
    // them stay as the library has them.
    TabletParameters p;
    other.GetTabletParameters(p);
    std::snprintf(p.TabletPortPath, sizeof p.TabletPortPath, "%s", held.Slave.c_str());
    other.SetTabletParameters(p);
    // The line is opened in the test's own process and held over the whole loop, so the tool, a
    // process of its own, meets a holder that is not itself.
    ASSERT_TRUE(other.OpenTablet());

    // Said is the text that must appear on standard error. The path ttyUSB has no number and is
    // tried as ttyUSB1, while the pseudo-terminal's path is used as it stands. The TCP row uses a
    // loopback address, so the refusal comes at once from this machine, and shows port 47289
    // although the configuration names none.
    const struct {
        const char* Name;
        std::string Ini;
        std::string Said;
    } cases[] = {
        {"missing", "[Tablet]\nTabletPortPath=/nonexistent/ttyUSB\n",
         "scrivel: capture: not found: no serial port /nonexistent/ttyUSB1\n"},
        {"in_use", "[Tablet]\nTabletPortPath=" + held.Slave + "\n",
         "scrivel: capture: in use: the serial port " + held.Slave + " is held by another program"},
        {"tcp_refused", "[Tablet]\nTabletType=5\nTabletIpAddress=127.0.3.3\n",
         "scrivel: capture: refused: nothing listens at 127.0.3.3 port 47289"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto r = RunTool(dir, c.Ini, "capture --seconds 5");
        EXPECT_EQ(r.Exit, 1);
        EXPECT_NE(r.Err.find(c.Said), std::string::npos) << r.Err;
        // The reason has to stand by itself, without a general phrase beside it and without a bare
        // port number in place of the path.
        EXPECT_EQ(r.Err.find("cannot open the pad"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find("port 1"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Out, "");
    }
    // Kept open until the loop is over, as the in_use case depends on it.
    other.CloseTablet();
}

TEST(PadReasonTool, EachConfigurationWarningIsOneLineOnStandardError) {
    TestSupport::ScratchDir dir;
    // Two mistakes with different outcomes: the misspelt key is ignored with a suggestion, and the
    // value 9 is replaced by the serial type. The capture then goes on and fails on the port,
    // which adds its reason to the warnings.
    const auto r =
        RunTool(dir, "[Tablet]\nTabletTyp=5\nTabletType=9\nTabletPortPath=/nonexistent/tty\n",
                "capture --seconds 1");
    EXPECT_EQ(r.Exit, 1); // TabletType 9 fell back to serial, which is not there
    EXPECT_NE(r.Err.find("scrivel: warning: Scrivel.ini: TabletType=9 is out of range"),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("scrivel: warning: Scrivel.ini: [Tablet] unknown key TabletTyp (did you "
                         "mean TabletType?)"),
              std::string::npos)
        << r.Err;
    // Two warnings and the reason for the failed open make three lines. A warning that was printed
    // twice or broken over two lines would change the count.
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 3) << r.Err;

    // Goes past RunTool, which would write a configuration file and name it. The simulated display
    // needs no device, so the run succeeds on the defaults and the warning is the whole of
    // standard error.
    const auto missing =
        RunIn(dir, "SCRIVEL_INI=/nonexistent/Scrivel.ini " + Tool("lcd clear --simulate"));
    EXPECT_EQ(missing.Exit, 0) << missing.Err;
    EXPECT_EQ(missing.Err, "scrivel: warning: SCRIVEL_INI names /nonexistent/Scrivel.ini, which "
                           "cannot be read (No such file or directory); the defaults apply\n");
}

// Runs the tool as the unprivileged user 65534 in a child that gives up
// root's groups and ids first; its output lands in `dir`.
int RunAsNobody(const TestSupport::ScratchDir& dir, const std::vector<std::string>& args) {
    // Holds the text that argv points into. It has to be complete before the pointers are taken,
    // because adding a word later could move the strings.
    std::vector<std::string> words{ToolTest::Scrivel};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    // execve finds the end of the arguments by this null pointer, and the environment below ends
    // in the same way.
    argv.push_back(nullptr);
    // The paths are put together before the fork, which leaves the child little more than system
    // calls to make.
    const std::string out = (dir / "stdout").string(), err = (dir / "stderr").string();
    const std::string ini = "SCRIVEL_INI=" + (dir / "Scrivel.ini").string();
    // The child gets this environment and nothing of root's. The configuration is named by its
    // full path.
    char* envp[] = {const_cast<char*>(ini.c_str()), const_cast<char*>("PATH=/usr/bin:/bin"),
                    nullptr};
    const pid_t pid = ::fork();
    // The child leaves by execve or _exit and never returns from here, as it would otherwise run
    // on as a second copy of the test program.
    if (pid == 0) {
        // Opened while the child is still root, since the folder need not be writable for user
        // 65534. Each run empties the files, so a caller has to read them before the next run.
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // The order matters: groups and group id go first, because after setuid the process no
        // longer has the right to change them. If a step fails the tool is not started, and the
        // caller sees 125, which no test expects from the tool.
        if (::chdir(dir.path().c_str()) != 0 || ::setgroups(0, nullptr) != 0 ||
            ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(125);
        ::execve(argv[0], argv.data(), envp);
        ::_exit(126);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which cannot be mistaken for a code
    // of the tool.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A device node the user may not open: a pseudo-terminal's slave made
// root's alone, or its group's. The reason names the node, the user, the
// group that would allow it and the fix.
TEST(PadReasonTool, ADeviceTheUserMayNotOpenSaysWhoMayAndHowToFixIt) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a node another user may not open and to drop to it";
    // Null where the system has no such group. The case for it is then left out below instead of
    // failing the test.
    const group* dialout = ::getgrnam("dialout");
    Pty pad;
    ASSERT_FALSE(pad.Slave.empty()) << "no pseudo-terminal";
    TestSupport::ScratchDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // The folder is set to 0755 before this and the file to 0644 after it, because the
    // unprivileged user must enter the one and read the other. Otherwise the run would fail on its
    // configuration and not on the pad.
    Write(dir / "Scrivel.ini", "[Tablet]\nTabletPortPath=" + pad.Slave + "\n");
    ::chmod((dir / "Scrivel.ini").c_str(), 0644);

    struct Case {
        const char* Name;
        mode_t Mode;
        gid_t Group;
        std::vector<std::string> Said;
    };
    // Mode 0600 leaves no group to join, so the message has to say that root alone may open the
    // node. With 0660 and dialout a group would help, and the message must name it along with the
    // command that adds the user.
    std::vector<Case> cases = {
        {"root_only", 0600, 0, {"No group may open it (only root)"}},
    };
    if (dialout)
        cases.push_back({"group_dialout",
                         0660,
                         dialout->gr_gid,
                         {"(crw-rw---- root:dialout)", "Members of group dialout may open it",
                          "sudo usermod -aG dialout nobody", "log in again"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Owner and mode are set again for each case on the same node, and asserted, as a change
        // that did not take effect would test another case than the one named.
        ASSERT_EQ(::chown(pad.Slave.c_str(), 0, c.Group), 0);
        ASSERT_EQ(::chmod(pad.Slave.c_str(), c.Mode), 0);
        EXPECT_EQ(RunAsNobody(dir, {"capture", "--seconds", "5"}), 1);
        const std::string err = ToolTest::Slurp(dir / "stderr");
        // The message must start with this text. It takes 65534 to be called nobody, with nogroup
        // as its one group, as the child gave up its other groups.
        EXPECT_EQ(err.rfind("scrivel: capture: permission denied: user nobody (groups nogroup) "
                            "may not open serial port " +
                                pad.Slave,
                            0),
                  0u)
            << err;
        for (const std::string& part : c.Said)
            EXPECT_NE(err.find(part), std::string::npos) << part << " in " << err;
        EXPECT_NE(err.find("share/scrivel/udev/70-scrivel.rules"), std::string::npos) << err;
        EXPECT_NE(err.find("uaccess"), std::string::npos) << err;

        // The same failure seen through doctor. It exits 1 because the pad does not open, yet must
        // still print a complete JSON document.
        EXPECT_EQ(RunAsNobody(dir, {"doctor", "--json"}), 1);
        // With false as the last argument the parser returns a discarded value for bad input
        // instead of throwing, so the test can check for it on the next line.
        const auto j = nlohmann::json::parse(ToolTest::Slurp(dir / "stdout"), nullptr, false);
        ASSERT_FALSE(j.is_discarded());
        EXPECT_EQ(j["open"]["kind"], "permission-denied");
        EXPECT_EQ(j["user"]["name"], "nobody");
    }
}

// A device tree of its own: a serial adapter with its stable name, a HID
// device whose identifiers sysfs gives, a USB pipe device of the glob, two
// pens and a touchpad among the input event devices, and an installed rule
// still holding its placeholders.
class FakeSystem : public ::testing::Test {
protected:
    void SetUp() override {
        const auto root = Root.path();
        // Empty regular files stand in for the serial and HID nodes, which list shows by their
        // place in the tree. The pipe devices further down are different: there a regular file
        // must not be listed.
        Write(root / "dev/ttyUSB0", "");
        Write(root / "dev/ttyACM3", "");
        std::filesystem::create_directories(root / "dev/serial/by-id");
        // The target is relative to the folder of the link: two steps up from dev/serial/by-id is
        // dev, so it leads to dev/ttyUSB0 inside this tree and not on the real system.
        std::filesystem::create_symlink("../../ttyUSB0",
                                        root / "dev/serial/by-id/usb-Pad_0001-if00");
        // The adapter's tty lies below a USB interface of the USB device
        // that names it, as sysfs links them; ttyACM3 is no USB device's.
        const auto usb = root / "sys/devices/pci0000:00/usb1/1-2";
        // Four hex digits and a line break, as sysfs writes its identifiers. The tests expect
        // 0abc:0042 in the text and the numbers 0x0abc and 0x42 in JSON, without the line breaks.
        Write(usb / "idVendor", "0abc\n");
        Write(usb / "idProduct", "0042\n");
        Write(usb / "manufacturer", "Test Corp\n");
        Write(usb / "product", "Serial Pad\n");
        Write(usb / "serial", "SP-7\n");
        // The tty sits one level below the interface folder 1-2:1.0, while the identifiers are in
        // 1-2 above it. To find them the tool has to climb from the link's target and not just
        // look beside it.
        std::filesystem::create_directories(usb / "1-2:1.0/ttyUSB0");
        std::filesystem::create_directories(root / "sys/class/tty/ttyUSB0");
        std::filesystem::create_symlink(usb / "1-2:1.0/ttyUSB0",
                                        root / "sys/class/tty/ttyUSB0/device");
        Write(root / "dev/hidraw2", "");
        // HID_ID holds bus, vendor and product in hex with leading zeros, so this one reads as
        // 1234:0043. The hidraw5 entry below has this line alone, which tests a device without
        // name, port or serial.
        Write(root / "sys/class/hidraw/hidraw2/device/uevent",
              "DRIVER=hid-generic\nHID_ID=0003:00001234:00000043\nHID_NAME=Test Pad\n"
              "HID_PHYS=usb-0000:00:14.0-4/input0\nHID_UNIQ=HP-1\n");
        Write(root / "sys/class/hidraw/hidraw5/device/uevent", "HID_ID=0003:00000bcd:00000001\n");
        Write(root / "dev/hidraw5", "");
        // A regular file that the pattern pads* style of the configuration, pipes/pad*, matches by
        // name. It is the decoy beside the FIFO pad1, which is the one to be listed.
        Write(root / "pipes/pad0", "");
        ::mkfifo((root / "pipes/pad1").c_str(), 0600);
        // Input event devices as sysfs shows them: capability bitmaps in
        // 64-bit words, the most significant first. The pens have ABS_X,
        // ABS_Y, ABS_PRESSURE and BTN_TOOL_PEN (bit 320); the touchpad has
        // X and Y and BTN_TOUCH but BTN_TOOL_FINGER, not the pen. event12
        // comes after event5 by number, before it by name.
        const auto input = [&](const std::string& event, const std::string& name,
                               const std::string& abs, const std::string& key) {
            // Writes what the tool may ask of one event device: its name, identifiers, the two
            // capability bitmaps and the node under dev/input. The touchpad shares vendor and
            // product with event5, so identifiers cannot tell a pen from it.
            const auto device = root / "sys/class/input" / event / "device";
            Write(device / "name", name + "\n");
            Write(device / "id/bustype", "0003\n");
            Write(device / "id/vendor", "1234\n");
            Write(device / "id/product", event == "event12" ? "5679\n" : "5678\n");
            Write(device / "capabilities/abs", abs + "\n");
            Write(device / "capabilities/key", key + "\n");
            Write(root / "dev/input" / event, "");
        };
        // Of six 64-bit words the first covers bits 320 to 383. Its lowest bit, 320, is clear in
        // e520 but set in 1c03 and c03, which makes the latter two pens. In the axes value
        // 1000003, bits 0 and 1 are X and Y and bit 24 is the pressure, which the touchpad lacks.
        input("event2", "Test Touchpad", "260800000000003", "e520 10000 0 0 0 0");
        input("event5", "Test Tablet Pen", "1000003", "1c03 0 0 0 0 0");
        input("event12", "Test Display Pen", "1000003", "c03 0 0 0 0 0");
        // What tells pens of one name apart: a serial where the pen reports
        // one (sysfs shows an empty line where it does not) and the port.
        for (const auto& [event, uniq, phys] :
             {std::tuple{"event5", "SN-0042", "usb-0000:00:14.0-2/input0"},
              std::tuple{"event12", "", "usb-0000:00:14.0-3/input1"}}) {
            Write(root / "sys/class/input" / event / "device/uniq", std::string(uniq) + "\n");
            Write(root / "sys/class/input" / event / "device/phys", std::string(phys) + "\n");
        }
        std::filesystem::create_directories(root / "dev/input/by-id");
        // Relative to dev/input/by-id, so one step up reaches the event node. The touchpad gets a
        // link as well, so having a stable name does not make a device a pen.
        std::filesystem::create_symlink("../event5",
                                        root / "dev/input/by-id/usb-Test_Tablet-event-stylus");
        std::filesystem::create_symlink("../event2",
                                        root / "dev/input/by-id/usb-Test_Touchpad-event-mouse");
        // The second line still has the placeholder for the vendor and names a group.
        // DoctorShowsTheSourcesTheReasonAndTheRule expects both to be reported, and
        // DoctorOnAPadThatOpens removes the file.
        Write(root / "etc/udev/rules.d/70-scrivel.rules",
              "# a comment naming \"VVVV\" does not count\n"
              "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"VVVV\", GROUP=\"plugdev\"\n");
    }
    // The argument is added below the section heading, so it must be lines of the [Tablet]
    // section, each with its line break. The pattern for the pipe devices always points into the
    // tree, which keeps the real system's devices out of the lists.
    std::string Ini(const std::string& tablet) const {
        return "[Tablet]\nUsbPipeDevices=" + (Root.path() / "pipes/pad*").string() + "\n" + tablet;
    }
    std::string RootOption() const { return " --root " + Root.path().string(); }

    // Root is the tree that --root names, and Dir the folder the tool runs in, with its
    // Scrivel.ini and captured output. Apart, they keep the configuration file out of the device
    // tree.
    TestSupport::ScratchDir Root;
    TestSupport::ScratchDir Dir;
};

TEST_F(FakeSystem, ListShowsWhatTheTreeHasAndWhatIsConfigured) {
    const auto text =
        RunTool(Dir, Ini("TabletType=6\nHidVendorId=0x1234\n"), "list" + RootOption());
    ASSERT_EQ(text.Exit, 0) << text.Err;
    const std::string dev = (Root.path() / "dev").string();
    // The text is matched with its column spacing. Lines ending in a line break must end there, so
    // ttyACM3 shows no identifiers and hidraw5 no name. The pipe line is left open after
    // "matches". The TCP line appears with its default address although the configuration chooses
    // HID.
    for (const std::string& line :
         {"serial   " + dev + "/serial/by-id/usb-Pad_0001-if00  0abc:0042  Test Corp Serial Pad  "
              "serial SP-7  by-id, " + dev + "/ttyUSB0\n",
          "serial   " + dev + "/ttyACM3\n",
          "HID      " + dev + "/hidraw2  1234:0043  Test Pad  [configured]\n",
          "HID      " + dev + "/hidraw5  0bcd:0001\n",
          "USB pipe " + (Root.path() / "pipes/pad1").string() + "  matches ",
          std::string("TCP      127.0.0.1:47289  TabletIpAddress\n")})
        EXPECT_NE(text.Out.find(line), std::string::npos) << line << " in\n" << text.Out;
    // The path does occur in the output, at the end of the by-id line. What must not occur is a
    // line of its own that starts with it.
    EXPECT_EQ(text.Out.find("serial   " + dev + "/ttyUSB0"), std::string::npos)
        << "listed once, by its stable name";
    EXPECT_EQ(text.Out.find("pipes/pad0"), std::string::npos) << "a regular file is no device";

    // The same tree under another transport: the mark has to leave the HID pad, although its entry
    // is still there, and go to the pipe device.
    const auto json = RunTool(Dir, Ini("TabletType=2\n"), "list --json" + RootOption());
    ASSERT_EQ(json.Exit, 0) << json.Err;
    const auto j = nlohmann::json::parse(json.Out);
    ASSERT_TRUE(j.is_array());
    int hid = 0;
    // Entries are found by transport and path, so their order is free. The keys transport and
    // access are read from each entry, whatever its kind, and so have to be present in every one.
    for (const auto& pad : j) {
        if (pad["transport"] == "HID" && pad["path"] == dev + "/hidraw2") {
            ++hid;
            EXPECT_EQ(pad["vendorId"], 0x1234);
            EXPECT_EQ(pad["productId"], 0x43);
            EXPECT_EQ(pad["configured"], false) << "TabletType is the USB pipe now";
            EXPECT_EQ(pad["uniq"], "HP-1");
            EXPECT_EQ(pad["phys"], "usb-0000:00:14.0-4/input0");
        }
        if (pad["transport"] == "serial") {
            // Two serial ports are in the tree. The one without a USB device behind it must give 0
            // and empty strings, and still have the keys.
            const bool adapter = pad["path"] != dev + "/ttyACM3";
            EXPECT_EQ(pad["vendorId"], adapter ? 0x0abc : 0) << pad.dump();
            EXPECT_EQ(pad["productId"], adapter ? 0x42 : 0);
            EXPECT_EQ(pad["uniq"], adapter ? "SP-7" : "");
            EXPECT_EQ(pad["product"], adapter ? "Test Corp Serial Pad" : "");
        }
        if (pad["transport"] == "USB pipe") {
            EXPECT_EQ(pad["configured"], true);
        }
        // Empty means that nothing stands in the way of opening the device. Other tests show the
        // texts for a missing device and for one without permission.
        EXPECT_EQ(pad["access"], "") << pad.dump();
    }
    // Without this count the checks inside the loop would pass unseen if the HID pad were missing
    // from the list.
    EXPECT_EQ(hid, 1);
}

// The pens with their identities, and which one each way of choosing it
// takes: the first by number, a name pattern without regard to case, a
// by-id link, a named device that is not there, another transport.
TEST_F(FakeSystem, ListShowsThePensAndTheOneTheConfigurationTakes) {
    const std::string input = (Root.path() / "dev/input").string();
    const std::string link = input + "/by-id/usb-Test_Tablet-event-stylus";
    const auto text = RunTool(Dir, Ini("TabletType=7\n"), "list" + RootOption());
    ASSERT_EQ(text.Exit, 0) << text.Err;
    for (const std::string& line :
         {"evdev    " + input + "/event5  0003:1234:5678  Test Tablet Pen  by-id " + link +
              "  [configured]\n",
          "evdev    " + input + "/event12  0003:1234:5679  Test Display Pen\n"})
        EXPECT_NE(text.Out.find(line), std::string::npos) << line << " in\n" << text.Out;
    EXPECT_EQ(text.Out.find("Touchpad"), std::string::npos) << "no pen tool: no pen\n" << text.Out;
    // Compared as text, event12 would come before event5, since 1 sorts before 5. The space after
    // each name keeps a longer number from matching.
    EXPECT_LT(text.Out.find("/event5 "), text.Out.find("/event12 ")) << "by device number";

    // Each row is a way to choose the pen and the one path that must then be marked. The link row
    // expects the event node and not the link. The touchpad pattern matches a device that exists
    // but is no pen, so nothing is marked.
    const struct {
        const char* Name;
        std::string Tablet;
        std::string Configured; // the path marked, "" for none
    } cases[] = {
        {"first_pen", "TabletType=7\n", input + "/event5"},
        {"name_pattern", "TabletType=7\nEvdevName=*DISPLAY*\n", input + "/event12"},
        {"by_id_link", "TabletType=7\nEvdevDevice=" + link + "\n", input + "/event5"},
        {"named_missing", "TabletType=7\nEvdevDevice=/nonexistent/event9\n", "/nonexistent/event9"},
        {"no_match", "TabletType=7\nEvdevName=*Touchpad*\n", ""},
        {"other_transport", "TabletType=6\nHidVendorId=0x1234\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto json = RunTool(Dir, Ini(c.Tablet), "list --json" + RootOption());
        ASSERT_EQ(json.Exit, 0) << json.Err;
        const auto j = nlohmann::json::parse(json.Out);
        // Collects each evdev entry and, apart from that, those marked as configured. Comparing
        // whole lists below also catches an extra pen, a second mark or a wrong order.
        std::vector<std::string> pens, marked;
        for (const auto& pad : j) {
            if (pad["transport"] != "evdev")
                continue;
            pens.push_back(pad["path"]);
            if (pad["configured"] == true)
                marked.push_back(pad["path"]);
            if (pad["path"] == input + "/event5") {
                EXPECT_EQ(pad["name"], "Test Tablet Pen");
                EXPECT_EQ(pad["busType"], 3);
                EXPECT_EQ(pad["vendorId"], 0x1234);
                EXPECT_EQ(pad["productId"], 0x5678);
                EXPECT_EQ(pad["links"], nlohmann::json::array({link}));
                EXPECT_EQ(pad["uniq"], "SN-0042");
                EXPECT_EQ(pad["phys"], "usb-0000:00:14.0-2/input0");
                EXPECT_EQ(pad["access"], "");
            }
            if (pad["path"] == input + "/event12") {
                EXPECT_EQ(pad["uniq"], "");
                EXPECT_EQ(pad["phys"], "usb-0000:00:14.0-3/input1");
            }
            // A device that is configured but absent still gets an entry, so the user sees what
            // the configuration asks for and that it is not there.
            if (pad["path"] == "/nonexistent/event9") {
                EXPECT_EQ(pad["access"], "not found");
                EXPECT_EQ(pad["detail"], "configured, not present");
            }
        }
        // The list of pens does not depend on how one is chosen, except that a named device that
        // is missing is added after the pens found.
        std::vector<std::string> expectedPens{input + "/event5", input + "/event12"};
        if (std::string(c.Name) == "named_missing")
            expectedPens.push_back("/nonexistent/event9");
        EXPECT_EQ(pens, expectedPens);
        EXPECT_EQ(marked, c.Configured.empty() ? std::vector<std::string>{}
                                               : std::vector<std::string>{c.Configured});
    }
}

// A pen this user may not read says so, and the search passes over it to
// the next pen of the name, as the transport's does; run as an unprivileged
// user.
TEST_F(FakeSystem, APenTheUserMayNotReadIsPassedOver) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make a node another user may not read and to drop to it";
    // The unprivileged user has to pass through both folders, the tree to see the devices and the
    // other to read the configuration.
    for (const auto& dir : {Root.path(), Dir.path()})
        ::chmod(dir.c_str(), 0755);
    const std::string input = (Root.path() / "dev/input").string();
    // The test runs as root and so owns the node, which mode 0600 closes to the user. The other
    // pen keeps the mode it was made with and remains the one that can be chosen.
    ASSERT_EQ(::chmod((input + "/event5").c_str(), 0600), 0);
    Write(Dir / "Scrivel.ini", Ini("TabletType=7\n"));
    ::chmod((Dir / "Scrivel.ini").c_str(), 0644);
    // A pen that cannot be read is something to report and not a failure of list, so the exit code
    // stays 0.
    ASSERT_EQ(RunAsNobody(Dir, {"list", "--json", "--root", Root.path().string()}), 0)
        << ToolTest::Slurp(Dir / "stderr");
    const auto j = nlohmann::json::parse(ToolTest::Slurp(Dir / "stdout"));
    int pens = 0;
    for (const auto& pad : j) {
        if (pad["transport"] != "evdev")
            continue;
        ++pens;
        if (pad["path"] == input + "/event5") {
            // The access text starts with the reason and the mode as ls shows it. The leading dash
            // is there because the node in this tree is a regular file.
            EXPECT_EQ(pad["access"].get<std::string>().rfind("permission denied (-rw-------", 0),
                      0u)
                << pad.dump();
            EXPECT_EQ(pad["configured"], false);
        } else {
            // The one other pen is event12. The configuration gives neither name nor device, so
            // the mark moves to it once event5 is ruled out.
            EXPECT_EQ(pad["access"], "");
            EXPECT_EQ(pad["configured"], true) << "the next pen of the name";
        }
    }
    EXPECT_EQ(pens, 2);
}

TEST_F(FakeSystem, DoctorNamesThePenItWouldOpen) {
    const std::string input = (Root.path() / "dev/input").string();
    // The target is worded by how the pen was chosen: the node with its name after a search, the
    // link followed by the node it leads to, or a sentence with the pattern when no pen matches.
    const struct {
        const char* Name;
        std::string Tablet;
        std::string Target;
    } cases[] = {
        {"searched", "TabletType=7\nEvdevName=*display*\n",
         "evdev " + input + "/event12 (Test Display Pen)"},
        {"linked", "TabletType=7\nEvdevDevice=" + input + "/by-id/usb-Test_Tablet-event-stylus\n",
         "evdev " + input + "/by-id/usb-Test_Tablet-event-stylus (" + input +
             "/event5, Test Tablet Pen)"},
        {"none", "TabletType=7\nEvdevName=nothing\n",
         "evdev: no pen this user may read whose name matches \"nothing\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto text = RunTool(Dir, Ini(c.Tablet), "doctor" + RootOption());
        EXPECT_NE(text.Out.find("Opens: " + c.Target + "\n"), std::string::npos) << text.Out;
        EXPECT_NE(text.Out.find("TabletType = 7 (evdev)"), std::string::npos) << text.Out;
        // A second run with the same configuration. The target in JSON must be the text of the
        // "Opens:" line word for word, so both are checked against the one string.
        const auto j =
            nlohmann::json::parse(RunTool(Dir, Ini(c.Tablet), "doctor --json" + RootOption()).Out);
        EXPECT_EQ(j["target"], c.Target);
        EXPECT_EQ(j["open"]["ok"], false) << "the machine has no such pen";
    }
}

TEST_F(FakeSystem, DoctorShowsTheSourcesTheReasonAndTheRule) {
    // One setting from the file, one misspelt key and the rest left alone, so the report has to
    // show a source in the file, a warning and a default side by side.
    const std::string ini = Ini("TabletPortPath=/nonexistent/ttyUSB\nTabletTyp=0\n");
    const auto text = RunTool(Dir, ini, "doctor" + RootOption());
    EXPECT_EQ(text.Exit, 1);
    // The port path is shown twice in different forms: the setting as written, and after "Opens:"
    // the device tried, with the number 1 added.
    for (const std::string& part :
         {std::string("Configuration: Scrivel.ini\n"),
          std::string("  warning: Scrivel.ini: [Tablet] unknown key TabletTyp (did you mean "
                      "TabletType?)"),
          std::string("TabletPortPath = /nonexistent/ttyUSB"),
          std::string("from Scrivel.ini [Tablet]\n"), std::string("TabletBaudRate = 19200"),
          std::string("from default\n"), std::string("Opens: serial /nonexistent/ttyUSB1\n"),
          std::string("  failed (not-found): not found: no serial port /nonexistent/ttyUSB1\n"),
          "udev rule: installed at " + (Root.path() / "etc/udev/rules.d/70-scrivel.rules").string(),
          std::string("still holds the placeholders"),
          std::string("group plugdev (named by the rule)")})
        EXPECT_NE(text.Out.find(part), std::string::npos) << part << " in\n" << text.Out;

    const auto json = RunTool(Dir, ini, "doctor --json" + RootOption());
    EXPECT_EQ(json.Exit, 1);
    const auto j = nlohmann::json::parse(json.Out);
    EXPECT_EQ(j["configuration"]["readable"], true);
    EXPECT_EQ(j["open"]["ok"], false);
    EXPECT_EQ(j["open"]["kind"], "not-found");
    EXPECT_EQ(j["target"], "serial /nonexistent/ttyUSB1");
    EXPECT_EQ(j["udevRule"]["placeholders"], true);
    // Asserted because the next line takes the first element, which must exist.
    ASSERT_EQ(j["udevRule"]["groups"].size(), 1u);
    EXPECT_EQ(j["udevRule"]["groups"][0]["group"], "plugdev");
    // The settings are searched by key, so their order is free. The flag makes a missing
    // TabletPortPath fail the test, where the loop alone would pass.
    bool sourced = false;
    for (const auto& s : j["settings"])
        if (s["key"] == "TabletPortPath") {
            sourced = true;
            EXPECT_EQ(s["source"], "Scrivel.ini [Tablet]");
        }
    EXPECT_TRUE(sourced);
    ASSERT_EQ(j["warnings"].size(), 1u);
}

// A pad that opens: the pseudo-terminal opens, and cannot say whether a pad
// is behind it; without the rule the fix is to copy it.
TEST_F(FakeSystem, DoctorOnAPadThatOpens) {
    // Lives to the end of the test, so the line is there for both runs of doctor.
    Pty pad;
    ASSERT_FALSE(pad.Slave.empty()) << "no pseudo-terminal";
    // SetUp installs the rule for each test of the class. Taking it away here gives the state in
    // which doctor has to advise copying it.
    std::filesystem::remove(Root.path() / "etc/udev/rules.d/70-scrivel.rules");
    const std::string ini = Ini("TabletPortPath=" + pad.Slave + "\n");
    const auto text = RunTool(Dir, ini, "doctor" + RootOption());
    EXPECT_EQ(text.Exit, 0) << text.Out << text.Err;
    // A serial line opens whether or not a pad is connected, so success has to be reported with
    // this reservation. The JSON form says the same as "cannot-tell".
    EXPECT_NE(text.Out.find("  opened; the connection cannot ask whether a pad is there"),
              std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("udev rule: not installed; copy "), std::string::npos) << text.Out;
    const auto j = nlohmann::json::parse(RunTool(Dir, ini, "doctor --json" + RootOption()).Out);
    EXPECT_EQ(j["open"]["ok"], true);
    // The kind is present on success as well, with the value "none", so a reader of the JSON need
    // not test for the key.
    EXPECT_EQ(j["open"]["kind"], "none");
    EXPECT_EQ(j["open"]["presence"], "cannot-tell");
    EXPECT_TRUE(j["udevRule"]["installed"].empty());
}

} // namespace
