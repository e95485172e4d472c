/*
 * Checks how LinuxSystemInfo reads the machine id and the distribution name from files below a
 * given root. Each test fills its own temporary root step by step and asks the same object again
 * after each write, so an answer kept from an earlier read would fail.
 */
#include "linuxsysteminfo.h"

#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>

namespace {

class LinuxSystemInfoTest : public ::testing::Test
{
protected:
    // Returns void because gtest's ASSERT macros need that in a helper.
    void write(const QString& relative, const QByteArray& content)
    {
        ASSERT_TRUE(writeTestFile(root_.path(), relative, content));
    }

    QTemporaryDir root_;
};

}  // namespace

TEST_F(LinuxSystemInfoTest, MachineIdFromEtcElseDbus)
{
    LinuxSystemInfo info(root_.path());
    EXPECT_TRUE(info.machineId().isEmpty());
    write("var/lib/dbus/machine-id", "fedcba9876543210fedcba9876543210\n");
    EXPECT_EQ(info.machineId(), "fedcba9876543210fedcba9876543210");
    write("etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(info.machineId(), "0123456789abcdef0123456789abcdef");
    // An empty or malformed /etc/machine-id (first boot) falls through.
    write("etc/machine-id", "uninitialized\n");
    // The D-Bus file written earlier is still there and answers again.
    EXPECT_EQ(info.machineId(), "fedcba9876543210fedcba9876543210");
}

TEST_F(LinuxSystemInfoTest, OsReleaseValues)
{
    struct Case
    {
        const char* text;
        const char* value;
    };
    // The key must match from the start of a line, escapes are undone inside double quotes, and a
    // value lacking its closing quote keeps the opening one.
    const Case cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME=Fedora\n", "Fedora"},
        {"PRETTY_NAME='Single $quoted'\n", "Single $quoted"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$x\"\n", "Say \"hi\" \\ $x"},
        {"NAME=x\nPRETTY_NAME=\"Second line\"\n", "Second line"},
        {"XPRETTY_NAME=wrong\n", ""},
        {"PRETTY_NAME=\"unterminated\n", "\"unterminated"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinuxSystemInfo::osReleaseValue(c.text, "PRETTY_NAME"), QString::fromUtf8(c.value)) << c.text;
}

TEST_F(LinuxSystemInfoTest, DescriptionFromOsReleaseKernelAndHost)
{
    LinuxSystemInfo info(root_.path());
    // Kernel and host come from the running machine, not from root_, so the expected text is
    // computed.
    const QString tail = QSysInfo::kernelVersion() + QLatin1Char(' ') + QSysInfo::machineHostName();
    EXPECT_EQ(info.osDescription(), tail);
    write("usr/lib/os-release", "NAME=\"Arch Linux\"\n");
    EXPECT_EQ(info.osDescription(), "Arch Linux " + tail);
    // The file under etc now wins over the usr/lib one; without PRETTY_NAME, NAME and VERSION are
    // joined by a space.
    write("etc/os-release", "NAME=Debian\nVERSION=\"12 (bookworm)\"\n");
    EXPECT_EQ(info.osName(), "Debian 12 (bookworm)");
    write("etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12\"\nNAME=Debian\n");
    EXPECT_EQ(info.osDescription(), "Debian GNU/Linux 12 " + tail);
}
