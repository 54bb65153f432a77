/*
 * Checks how the INI configuration is read, from single lookups up to the complete
 * TabletParameters. The ProfileTest cases write a file and ask for one string or integer at a
 * time, mostly by full path. The TabletParametersTest cases go through LoadTabletParameters or a
 * TabletInterface, which find their file through SCRIVEL_INI, and check defaults, the model
 * section, narrowing and warnings. That variable belongs to the whole process, so tests that
 * change it put the old value back, mostly through ConfigFile.
 */
#include "platform/Profile.h"

#include "PadTestSupport.h"
#include "pad/TabletInterface.h"
#include "pad/TabletParameters.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace Orvane {
namespace {

// The stream is closed on return, so the text is complete on disk before a lookup opens the file;
// an existing file is replaced.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Points SCRIVEL_INI at a file for one test and puts the old value back.
class ConfigFile {
public:
    explicit ConfigFile(const std::string& text) : Path(Dir / "Scrivel.ini") { Write(text); }
    const std::filesystem::path& File() const { return Path; }
    void Write(const std::string& text) {
        // The old value is saved once only: a second Write finds the variable naming this very
        // file and must not take that for the value to restore.
        if (const char* old = std::getenv("SCRIVEL_INI"); old && !Previous && old != Path.string())
            Previous = old;
        WriteFile(Path, text);
        setenv("SCRIVEL_INI", Path.c_str(), 1);
    }
    // A copy would restore the environment a second time when it is destroyed.
    ConfigFile(const ConfigFile&) = delete;
    ~ConfigFile() {
        // An empty Previous means the variable was not set before, which differs from being set to
        // an empty string, so it is removed again.
        if (Previous)
            setenv("SCRIVEL_INI", Previous->c_str(), 1);
        else
            unsetenv("SCRIVEL_INI");
    }

private:
    // Must stay declared before Path, which the constructor builds from it; members are
    // initialised in declaration order.
    TestSupport::ScratchDir Dir;
    std::filesystem::path Path;
    std::optional<std::string> Previous;
};

// Fixture for single lookups. Its files are named by full path, so SCRIVEL_INI matters only to the
// test that passes the bare file name.
class ProfileTest : public ::testing::Test {
protected:
    // Each call overwrites the same test.ini, so a path returned earlier in a test reads the
    // newest text.
    std::string File(const std::string& text) {
        const auto path = Dir / "test.ini";
        WriteFile(path, text);
        return path.string();
    }
    // The default "DEF" tells a missing key from an empty value. The size goes to the lookup
    // unchecked while the buffer is fixed, so it must not exceed 128.
    std::string Text(const std::string& file, const char* section, const char* key,
                     const char* def = "DEF", std::int32_t size = 128) {
        char buffer[128];
        SigGetPrivateProfileString(section, key, def, buffer, size, file.c_str());
        return buffer;
    }
    TestSupport::ScratchDir Dir;
};

TEST_F(ProfileTest, NamesMatchWithoutCaseBlanksAreTrimmedCommentsSkipped) {
    const auto file = File("; a comment\n"
                           "[Other]\n"
                           "Port=9\n"
                           "  [ tablet ]  \n"
                           "  ; Port=5\n"
                           "   port   =   7   \n"
                           "Port=8\n"
                           "Path = /dev/tty USB \r\n"
                           "Empty=\n"
                           "NoEquals\n"
                           "[Tablet]\n"
                           "Late=1\n");
    // The commented Port=5 is passed over and the first real key wins, so 7 is found and the later
    // 8 is not; [Other] does not leak into this section.
    EXPECT_EQ(SigGetPrivateProfileInt("TABLET", "PORT", -1, file.c_str()), 7);
    EXPECT_EQ(SigGetPrivateProfileInt("other", "port", -1, file.c_str()), 9);
    // The carriage return and outer blanks go, while the blank inside the value stays.
    EXPECT_EQ(Text(file, "Tablet", "path"), "/dev/tty USB");
    // A key present with nothing after '=' is empty, not missing.
    EXPECT_EQ(Text(file, "Tablet", "Empty"), "");
    // An empty value counts as text without digits and gives 0; the default -1 is only for a
    // missing key.
    EXPECT_EQ(SigGetPrivateProfileInt("Tablet", "Empty", -1, file.c_str()), 0);
    // A line without '=' defines no key, so the default comes back.
    EXPECT_EQ(Text(file, "Tablet", "NoEquals"), "DEF");
    // The first section of a name is the one consulted.
    EXPECT_EQ(SigGetPrivateProfileInt("Tablet", "Late", -1, file.c_str()), -1);
}

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault) {
    const auto file = File("[Tablet]\nA=1\n");
    const auto missing = (Dir / "absent.ini").string();
    EXPECT_EQ(SigGetPrivateProfileInt("Tablet", "A", 5, missing.c_str()), 5);
    EXPECT_EQ(SigGetPrivateProfileInt("Nope", "A", 5, file.c_str()), 5);
    EXPECT_EQ(SigGetPrivateProfileInt("Tablet", "B", 5, file.c_str()), 5);
    EXPECT_EQ(Text(missing, "Tablet", "A", "x"), "x");
    // A null default is accepted and gives an empty string.
    EXPECT_EQ(Text(file, "Tablet", "B", nullptr), "");
}

TEST_F(ProfileTest, IntegerValuesFollowThePlatformRules) {
    struct Case {
        const char* name;
        const char* value;
        std::int32_t expected;
    };
    // Digits are read up to the first character that is not one, so "12abc" gives 12 and "0x1F"
    // stops after its 0. Numbers beyond 32 bits stick at the nearest limit instead of wrapping.
    const Case cases[] = {
        {"plain", "42", 42},
        {"negative", "-7", -7},
        {"plus_sign", "+5", 5},
        {"trailing_text", "12abc", 12},
        {"no_digits", "abc", 0},
        {"sign_only", "-", 0},
        {"hex_form_is_not_read", "0x1F", 0},
        {"inner_blank_stops", "1 2", 1},
        {"overflow_saturates", "99999999999", INT_MAX},
        {"underflow_saturates", "-99999999999", INT_MIN},
        {"int_min", "-2147483648", INT_MIN},
    };
    for (const auto& c : cases) {
        const auto file = File(std::string("[S]\nK=") + c.value + "\n");
        // The default 99 is no case's expected value, so a result of 0 shows the key was found and
        // its text had no number.
        EXPECT_EQ(SigGetPrivateProfileInt("S", "K", 99, file.c_str()), c.expected) << c.name;
    }
}

TEST_F(ProfileTest, TextIsCutToTheBufferAtACharacterBoundary) {
    // "é" is two bytes in UTF-8; a 5-byte buffer takes "abc" and not half of it.
    const auto file = File("[S]\nK=abc\xC3\xA9z\n");
    char buffer[8];
    // Five bytes hold four and the terminator. The fourth would be 0xC3, the first half of the
    // character, so it is left out and 3 is returned.
    EXPECT_EQ(SigGetPrivateProfileString("S", "K", "", buffer, 5, file.c_str()), 3);
    EXPECT_STREQ(buffer, "abc");
    // One byte more makes room for both halves; only the z is lost.
    EXPECT_EQ(SigGetPrivateProfileString("S", "K", "", buffer, 6, file.c_str()), 5);
    EXPECT_STREQ(buffer, "abc\xC3\xA9");
    // Malformed values are cut as platform/Utf8Cut.h says.
    const auto strays = File("[S]\nK=a\x80\x80\x80\x80\x80\nT=ab\xE2\x82\n");
    // Stray continuation bytes belong to no character, so the cut does not back up over them: all
    // five available bytes are filled.
    EXPECT_EQ(SigGetPrivateProfileString("S", "K", "", buffer, 6, strays.c_str()), 5);
    // 0xE2 announces three bytes and only two are there. The unfinished character is dropped
    // although the buffer has room for it.
    EXPECT_EQ(SigGetPrivateProfileString("S", "T", "", buffer, 8, strays.c_str()), 2);
    EXPECT_STREQ(buffer, "ab");
    // A one-byte buffer holds the terminator alone, whatever the value is.
    EXPECT_EQ(SigGetPrivateProfileString("S", "K", "", buffer, 1, file.c_str()), 0);
    EXPECT_STREQ(buffer, "");
    // With size 0 not even a terminator may be written, which the marker byte proves.
    buffer[0] = 'q';
    EXPECT_EQ(SigGetPrivateProfileString("S", "K", "", buffer, 0, file.c_str()), 0);
    EXPECT_EQ(buffer[0], 'q');
}

TEST_F(ProfileTest, VeryLongLinesAreCutNotGrownWithout) {
    const std::string huge(100000, 'x');
    const auto file = File("[S]\nK=" + huge + "\nNext=3\n");
    // The helper's 128-byte buffer less the terminator.
    EXPECT_EQ(Text(file, "S", "K").size(), 127u);
    // The rest of the long line is skipped up to its newline, so the next key is still found.
    EXPECT_EQ(SigGetPrivateProfileInt("S", "Next", 0, file.c_str()), 3);
}

// The path comes from the environment: what is not a plain file gives the
// defaults at once instead of blocking (a FIFO nobody writes) or reading for
// ever (a device).
TEST_F(ProfileTest, OnlyARegularFileIsRead) {
    const auto fifo = Dir / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The folder stands for a path that exists but has no text to read.
    for (const std::string& path : {fifo.string(), std::string("/dev/zero"), Dir.path().string()}) {
        EXPECT_EQ(SigGetPrivateProfileInt("S", "K", 7, path.c_str()), 7) << path;
        EXPECT_EQ(Text(path, "S", "K", "d"), "d") << path;
    }
}

TEST_F(ProfileTest, ReadingStopsAfterAMebibyte) {
    // Two mebibytes of semicolons form a single comment line that pushes B past the limit, while A
    // lies well before it.
    const std::string filler(2 << 20, ';');
    const auto file = File("[S]\nA=1\n" + filler + "\nB=2\n");
    EXPECT_EQ(SigGetPrivateProfileInt("S", "A", 0, file.c_str()), 1);
    EXPECT_EQ(SigGetPrivateProfileInt("S", "B", 0, file.c_str()), 0);
}

TEST_F(ProfileTest, BareNameIsTheConfigurationFile) {
    ConfigFile config("[Tablet]\nTabletComPort=4\n");
    EXPECT_EQ(SigGetPrivateProfileInt("Tablet", "TabletComPort", 1, "Scrivel.ini"), 4);
    // From here the bare name resolves to the system-wide path, and a name with a folder is used
    // as given. The destructor of config still restores the variable.
    unsetenv("SCRIVEL_INI");
    EXPECT_EQ(ProfileFilePath("Scrivel.ini"), "/etc/scrivel/Scrivel.ini");
    EXPECT_EQ(ProfileFilePath("/tmp/x.ini"), "/tmp/x.ini");
}

// Sets no SCRIVEL_INI itself, so it relies on the environment having none and on the machine
// having no /etc/scrivel/Scrivel.ini.
TEST(TabletParametersTest, NoConfigurationFileGivesTheDefaults) {
    TabletParameters p;
    // Values other than the defaults, to show that loading overwrites what the structure held.
    p.TabletXStart = 1;
    p.EnableLogging = 1;
    LoadTabletParameters(p);
    EXPECT_EQ(p.TabletComPort, 1);
    EXPECT_EQ(p.TabletBaudRate, 19200);
    EXPECT_EQ(p.TabletType, 0);
    EXPECT_EQ(p.TabletXStart, 500);
    EXPECT_EQ(p.TabletYStart, 350);
    EXPECT_EQ(p.TabletXStop, 2650);
    EXPECT_EQ(p.TabletYStop, 2100);
    EXPECT_EQ(p.TabletLogicalXSize, 2150);
    // The height is not the distance from start to stop, which would be 2100 - 350 = 1750.
    EXPECT_EQ(p.TabletLogicalYSize, 1400);
    EXPECT_EQ(p.TabletResolution, 410);
    EXPECT_EQ(p.TabletRotation, 0);
    EXPECT_EQ(p.EnableLogging, 0);
    EXPECT_EQ(p.TabletComTest, 0);
    EXPECT_EQ(p.TabletIpAddress, ParseIpAddress("127.0.0.1"));
    // The address is kept in network byte order: its first byte in memory is the first number of
    // the dotted form, on any host.
    const auto* ip = reinterpret_cast<const std::uint8_t*>(&p.TabletIpAddress);
    EXPECT_EQ(ip[0], 127);
    EXPECT_EQ(ip[3], 1);
    EXPECT_STREQ(p.TabletPortPath, "");
    EXPECT_EQ(p.LCDWriteDelay, 10);
    EXPECT_EQ(p.LCDRetryCount, 1);
    EXPECT_EQ(p.LCDFastCompressionFactor, 8);
    EXPECT_EQ(p.LCDSlowCompressionFactor, 6);
    EXPECT_EQ(p.HidVendorId, 0);
    EXPECT_STREQ(p.UsbPipeDevices, "/dev/scrivel-pipe*");
}

TEST(TabletParametersTest, ModelSectionSuppliesGeometryTabletSectionTheRest) {
    // Several keys stand in both sections with different values, so each result shows which
    // section was consulted. TabletModel=Wide also has to find [wide], since section names match
    // without case.
    ConfigFile config("[Tablet]\n"
                      "TabletModel=Wide\n"
                      "TabletComPort=3\n"
                      "TabletType=22\n"
                      "UseMultiUsb=2\n"
                      "EnableLogging=1\n"
                      "LCDCompressMode=1\n"
                      "TabletIpAddress=10.1.2.3\n"
                      "TabletXStop=1111\n"
                      "TabletBaudRate=1200\n"
                      "HidVendorId=0x1A2b\n"
                      "UsbPipeDevices=/dev/pipes/pad*\n"
                      "[wide]\n"
                      "TabletXStop=4000\n"
                      "TabletBaudRate=9600\n"
                      "TabletResolution=500\n"
                      "TabletRotation=180\n"
                      "LCDXSize=240\n"
                      "LCDYSize=64\n"
                      "LCDRetryCount=3\n"
                      "TabletComPort=9\n"
                      "EnableLogging=0\n");
    TabletParameters p;
    LoadTabletParameters(p);
    // The model's 4000 beats the 1111 in [Tablet]. TabletXStart is in neither section and keeps
    // its default.
    EXPECT_EQ(p.TabletXStop, 4000);
    EXPECT_EQ(p.TabletXStart, 500);
    EXPECT_EQ(p.TabletBaudRate, 9600);
    EXPECT_EQ(p.TabletResolution, 500);
    EXPECT_EQ(p.TabletRotation, 180);
    EXPECT_EQ(p.LCDXSize, 240);
    EXPECT_EQ(p.LCDYSize, 64);
    EXPECT_EQ(p.LCDRetryCount, 3);
    // The reverse holds for the port and for EnableLogging: the 9 and the 0 in the model section
    // are ignored.
    EXPECT_EQ(p.TabletComPort, 3);
    // 22 is 0x16, and the low four bits, which select the transport, are 6.
    EXPECT_EQ(p.TabletType & 0x0F, 6);
    EXPECT_EQ(p.UseMultiUsb, 0);
    EXPECT_EQ(p.EnableLogging, 1);
    EXPECT_EQ(p.LCDCompressMode, 1);
    EXPECT_EQ(p.TabletIpAddress, ParseIpAddress("10.1.2.3"));
    // This key takes hexadecimal with either letter case, although the plain integer lookup reads
    // "0x1F" as 0.
    EXPECT_EQ(p.HidVendorId, 0x1A2B);
    EXPECT_STREQ(p.UsbPipeDevices, "/dev/pipes/pad*");
}

TEST(TabletParametersTest, ValuesAreNarrowedAndBadTextHandled) {
    ConfigFile config("[Tablet]\n"
                      "TabletPortPath=" +
                      std::string(200, 'p') +
                      "\n"
                      "TabletXStart=70000\n"
                      "TabletIpAddress=not an address\n"
                      "HidVendorId=4660\n");
    TabletParameters p;
    LoadTabletParameters(p);
    EXPECT_EQ(std::string(p.TabletPortPath), std::string(127, 'p'));
    // The value wraps to 16 bits instead of saturating: 70000 - 65536 = 4464.
    EXPECT_EQ(p.TabletXStart, static_cast<std::int16_t>(70000));
    // Text that is no address gives all ones, the same bits as 255.255.255.255.
    EXPECT_EQ(p.TabletIpAddress, 0xFFFFFFFFu);
    // Without the 0x prefix the number is decimal; 4660 equals 0x1234.
    EXPECT_EQ(p.HidVendorId, 4660);
}

// Port number, device-name prefix and line speed read from the file are
// what the serial line is opened with: "<dir>/pad" with port 5 names the
// link "<dir>/pad5" to a pseudo-terminal, which then runs at 38400 bit/s.
TEST(TabletParametersTest, TheSerialLineOpensAsTheFileSays) {
    // The pseudo-terminal stands in for the serial device. grantpt and unlockpt have to come
    // before anything opens the slave side, and O_NOCTTY keeps it from becoming the controlling
    // terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    char slave[128];
    ASSERT_EQ(ptsname_r(master, slave, sizeof slave), 0);
    TestSupport::ScratchDir dir;
    std::filesystem::create_symlink(slave, dir / "pad5");
    ConfigFile config("[Tablet]\nTabletComPort=5\nTabletPortPath=" + (dir / "pad").string() +
                      "\nTabletBaudRate=38400\n");
    {
        // The scope ends the interface before the master side is closed.
        TabletInterface tablet;
        ASSERT_TRUE(tablet.OpenTablet());
        EXPECT_EQ(tablet.TransportDescription(), "serial " + (dir / "pad5").string());
        termios t{};
        // On Linux a pseudo-terminal's master reports the settings of its slave, so the speed
        // chosen by the open can be read here without opening the slave again.
        ASSERT_EQ(tcgetattr(master, &t), 0);
        EXPECT_EQ(cfgetospeed(&t), speed_t(B38400));
        tablet.CloseTablet();
    }
    ::close(master);
}

// Nothing in the configuration is dropped silently: each thing that is not
// used as written gives one warning that names the file and the key, and the
// default applies in its place.
TEST(TabletParametersTest, WhatTheConfigurationGetsWrongIsWarnedOnceAndTheDefaultApplies) {
    // The last two cases belong together: port 0 is out of range when no prefix is given, but
    // accepted after /dev/ttyUSB, where numbering starts at 0.
    const struct {
        const char* Name;
        const char* Text;
        std::vector<std::string> Parts; // of the one warning; none: no warning
    } cases[] = {
        {"clean", "[Tablet]\nTabletType=6\nTabletComPort=2\nHidVendorId=0x1234\n", {}},
        {"misspelt_key",
         "[Tablet]\nTabletTyp=5\n",
         {"[Tablet] unknown key TabletTyp", "did you mean TabletType?"}},
        {"nothing_like_it",
         "[Tablet]\nColourOfThePen=3\n",
         {"unknown key ColourOfThePen", "no known key is like it"}},
        {"transport_out_of_range",
         "[Tablet]\nTabletType=9\n",
         {"TabletType=9 is out of range", "the default 0 applies"}},
        {"not_a_number",
         "[Tablet]\nTabletComPort=two\n",
         {"TabletComPort=two is not a whole number"}},
        {"flag_out_of_range", "[Tablet]\nEnableLogging=2\n", {"EnableLogging=2", "0 or 1"}},
        {"wrong_section",
         "[Tablet]\nTabletModel=Wide\n[Wide]\nTabletComPort=3\n",
         {"[Wide] TabletComPort is read from section [Tablet]"}},
        {"missing_model",
         "[Tablet]\nTabletModel=Narrow\n",
         {"TabletModel=Narrow names no section"}},
        {"port_0_of_ttyS",
         "[Tablet]\nTabletComPort=0\n",
         {"TabletComPort=0 is out of range (1 or more)"}},
        {"port_0_after_a_prefix", "[Tablet]\nTabletPortPath=/dev/ttyUSB\nTabletComPort=0\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Made anew in each round, so the environment is restored before the next case.
        ConfigFile config(c.Text);
        TabletParameters p;
        std::vector<std::string> warnings;
        LoadTabletParameters(p, &warnings);
        if (c.Parts.empty()) {
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(warnings.empty()) << warnings.front();
            continue;
        }
        // Stops here unless there is exactly one warning, since the checks below index the first.
        ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
        // rfind with position 0 can match only at the start, so this asks whether the warning
        // begins with the file's path.
        EXPECT_EQ(warnings[0].rfind(config.File().string() + ": ", 0), 0u) << warnings[0];
        for (const std::string& part : c.Parts)
            EXPECT_NE(warnings[0].find(part), std::string::npos) << part << " in " << warnings[0];
        EXPECT_EQ(p.TabletType & 0x0F, 0) << "the transport stays the default";
    }
}

TEST(TabletParametersTest, AMissingOrUnreadableFileNamedBySCRIVEL_INIIsWarned) {
    TestSupport::ScratchDir dir;
    const auto missing = dir / "missing.ini";
    const char* old = std::getenv("SCRIVEL_INI");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    const std::optional<std::string> previous =
        old ? std::optional<std::string>(old) : std::nullopt;
    // One path does not exist; the other is a folder, which exists but cannot be read as a file.
    for (const std::string& path : {missing.string(), dir.path().string()}) {
        setenv("SCRIVEL_INI", path.c_str(), 1);
        TabletParameters p;
        std::vector<std::string> warnings;
        LoadTabletParameters(p, &warnings);
        ASSERT_EQ(warnings.size(), 1u) << path;
        // The open parenthesis begins the system's reason, which differs between the two paths and
        // is not compared.
        EXPECT_EQ(warnings[0].rfind("SCRIVEL_INI names " + path + ", which cannot be read (", 0),
                  0u)
            << warnings[0];
        EXPECT_NE(warnings[0].find("the defaults apply"), std::string::npos);
        EXPECT_EQ(p.TabletComPort, 1);
    }
    // Without SCRIVEL_INI a machine without the file is as meant: no warning.
    unsetenv("SCRIVEL_INI");
    std::vector<std::string> warnings;
    TabletParameters p;
    LoadTabletParameters(p, &warnings);
    // A machine that really has the system-wide file may get warnings from it, so the check
    // applies only where there is none.
    if (!std::filesystem::exists("/etc/scrivel/Scrivel.ini")) {
        EXPECT_TRUE(warnings.empty());
    }
    // If the variable was unset at the start, the unsetenv above has already restored that state.
    if (previous)
        setenv("SCRIVEL_INI", previous->c_str(), 1);
}

// The nearest key is the one a typing slip makes: a letter missing, doubled,
// swapped or of the wrong case; a word far from every key has none.
TEST(TabletParametersTest, NearestKeyFindsTheSlip) {
    // Compares against the real key list, so adding a key close to one of these words can change
    // an expected answer.
    const std::vector<std::string> keys = TabletSectionKeys();
    // An empty second string means no key is near enough. "TabletTyp" lacks one letter of a key,
    // whereas "Tablte" is a slip of "Tablet", which is a section and not a key.
    const std::pair<const char*, const char*> cases[] = {
        {"TabletTyp", "TabletType"},
        {"tablettype", "TabletType"},
        {"TabletComPrt", "TabletComPort"},
        {"HidVendorID", "HidVendorId"},
        {"UsbPipeDevice", "UsbPipeDevices"},
        {"Tablte", ""},
        {"Speed", ""},
    };
    for (const auto& [typed, nearest] : cases)
        EXPECT_EQ(NearestKey(typed, keys), nearest) << typed;
}

} // namespace
} // namespace Orvane
