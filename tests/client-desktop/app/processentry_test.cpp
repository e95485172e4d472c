/*
 * Runs a helper program as a real child process for each case and compares its exit code, the
 * lines it prints and its error text with expected values. A test builds an environment around the
 * fixture's temporary data home, starts the program by constructing an InstanceProgram, calls
 * finish() to close its input and wait for the end, then looks at the collected lines. Many checks
 * compare a whole one-element list, so a report that is absent or printed twice fails just like a
 * wrong value. The cases are independent processes, but those within one test share the data home,
 * so directories made by one run are still there for the next.
 */
#include <gmock/gmock.h>

#include "instanceprogram.h"
#include "appinfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using ::testing::HasSubstr;

class ProcessEntryTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so no program is started with an
    // unusable data home.
    void SetUp() override { ASSERT_TRUE(home_.isValid()); }

    // Adds the startup mode to the common environment. InstanceProgram::environment() has already
    // dropped any inherited mode, so the value set here is the one the child sees.
    QProcessEnvironment startupEnvironment() const
    {
        QProcessEnvironment env = InstanceProgram::environment(home_.path());
        env.insert(QStringLiteral("ZORVEK_PROGRAM_MODE"), QStringLiteral("startup"));
        return env;
    }

    // The variable set to the value, or left out for "<unset>".
    static void setOrUnset(QProcessEnvironment& env, const QString& name, const QString& value)
    {
        // The removal comes first because the environment starts as a copy of the system's: for
        // "<unset>" a value inherited from the shell that runs the tests has to go too.
        env.remove(name);
        if (value != QLatin1String("<unset>"))
            env.insert(name, value);
    }

    // GoogleTest builds a new fixture for each test, so this directory is shared by the runs
    // inside one test and is deleted when that test ends.
    QTemporaryDir home_;
};

TEST_F(ProcessEntryTest, HelpListsTheOptionsInOrderWithTheirTexts)
{
    InstanceProgram program({QStringLiteral("--help")}, startupEnvironment());
    EXPECT_EQ(program.finish(), 0);
    const QStringList lines = program.lines();
    // Option names, then the description text, in the order they must appear.
    const QList<QPair<QString, QString>> expected{
        {"-v, --version", QString()},
        {"-h, --help", QString()},
        {"-p, --profile <path>", "Start with profile at <path>"},
        {"-d, --debug", "Start in debug mode (with enabled logging)"},
        {"--distance-field <mode>", "Specify distance field text rendering mode"},
        {"--high-dpi <enabled>", "Toggle built-in High DPI support"},
    };
    int previous = -1;
    for (const auto& option : expected) {
        int found = -1;
        for (int i = 0; i < lines.size(); ++i) {
            // The line is trimmed before the comparison, so the added space demands some text
            // after the option's name; an option listed without a description would not be found.
            // There is no break, so the last matching line counts.
            if (lines.at(i).trimmed().startsWith(option.first + QLatin1Char(' ')))
                found = i;
        }
        // Has to be fatal: with found still -1, the lines.at(found) below would be out of range.
        ASSERT_GE(found, 0) << option.first.toStdString();
        EXPECT_GT(found, previous) << option.first.toStdString();
        if (!option.second.isEmpty()) {
            // The description must end the very line that names the option, so help text wrapped
            // onto a second line would fail here.
            EXPECT_TRUE(lines.at(found).endsWith(QLatin1Char(' ') + option.second)) << lines.at(found).toStdString();
        }
        previous = found;
    }
    EXPECT_THAT(lines.join('\n').toStdString(), HasSubstr("[options] url"));
}

TEST_F(ProcessEntryTest, VersionPrintsTheApplicationVersion)
{
    InstanceProgram program({QStringLiteral("--version")}, startupEnvironment());
    EXPECT_EQ(program.finish(), 0);
    // contains() on a string list compares whole elements: one line must be exactly the name, a
    // space and the version, while other lines may stand around it.
    EXPECT_TRUE(program.lines().contains(AppInfo::applicationName() + QLatin1Char(' ') + AppInfo::versionString()))
        << program.lines().join('\n').toStdString();
}

TEST_F(ProcessEntryTest, DistanceFieldModeSetsTheSceneGraphEnvironmentOrEndsBeforeTheApplication)
{
    struct Case
    {
        QStringList arguments;
        int exitCode;
        // Expected reports for the two variables, where "<unset>" is the text the program prints
        // for a variable that is not there. Cases with exit code 1 leave both blank, as they are
        // not compared.
        QString disable;
        QString antialiasing;
    };
    // The mode is matched without regard to case and reported in lower case, so "Gray" gives
    // "gray"; it is not trimmed, so "gray " is refused. "disabled" goes to the other variable as
    // "1" and leaves the antialiasing one unset.
    const Case cases[] = {
        {{}, 0, "<unset>", "<unset>"},
        {{"--distance-field", "Gray"}, 0, "<unset>", "gray"},
        {{"--distance-field", "subpixel"}, 0, "<unset>", "subpixel"},
        {{"--distance-field=SUBPIXEL-LOWQ"}, 0, "<unset>", "subpixel-lowq"},
        {{"--distance-field", "disabled"}, 0, "1", "<unset>"},
        {{"--distance-field", "Disabled"}, 0, "1", "<unset>"},
        {{"--distance-field", "foo"}, 1, {}, {}},
        {{"--distance-field", "gray "}, 1, {}, {}},
        {{"--distance-field="}, 1, {}, {}},
    };
    for (const Case& c : cases) {
        const std::string name = c.arguments.join(' ').toStdString();
        InstanceProgram program(c.arguments, startupEnvironment());
        EXPECT_EQ(program.finish(), c.exitCode) << name;
        if (c.exitCode == 1) {
            // Nothing was made: the application object (and so any window) never existed.
            EXPECT_FALSE(program.lines().contains("application")) << name;
            EXPECT_THAT(program.standardError().toStdString(), HasSubstr("Unrecognized distance field option")) << name;
            continue;
        }
        EXPECT_EQ(program.linesStartingWith("QML_DISABLE_DISTANCEFIELD="), QStringList{c.disable}) << name;
        EXPECT_EQ(program.linesStartingWith("QSG_DISTANCEFIELD_ANTIALIASING="), QStringList{c.antialiasing}) << name;
    }
}

// The tests' display is Xvfb, whose GL is Mesa's software rasteriser. The
// choice is in the environment before the program starts any thread or window.
TEST_F(ProcessEntryTest, SoftwareRasteriserKeepsGlyphCacheImagesUnlessTheUserChose)
{
    // Each pair is the value given to the program and the value it must report. The default "1"
    // appears only for "<unset>"; a user's "0" stays "0".
    const QList<QPair<QString, QString>> cases{
        {"<unset>", "1"},
        {"0", "0"},
        {"1", "1"},
        {"", ""},
    };
    for (const auto& c : cases) {
        QProcessEnvironment env = startupEnvironment();
        // The common environment leaves this variable alone, so without this call an inherited
        // value would decide the "<unset>" case.
        setOrUnset(env, QStringLiteral("QML_USE_GLYPHCACHE_WORKAROUND"), c.first);
        InstanceProgram program({}, env);
        EXPECT_EQ(program.finish(), 0) << c.first.toStdString();
        EXPECT_EQ(program.linesStartingWith("QML_USE_GLYPHCACHE_WORKAROUND="), QStringList{c.second})
            << c.first.toStdString();
    }
}

// On the same rasteriser the image atlas is 512 x 512, each side unless the
// user set it.
TEST_F(ProcessEntryTest, SoftwareRasteriserTakesASmallImageAtlasUnlessTheUserChose)
{
    struct Case
    {
        QString width;
        QString height;
        QString expectedWidth;
        QString expectedHeight;
    };
    // Each side is settled on its own: a width of 2048 with no height gives 2048 and 512, and a
    // height of 256 with no width gives 512 and 256.
    const Case cases[] = {
        {"<unset>", "<unset>", "512", "512"},
        {"2048", "<unset>", "2048", "512"},
        {"<unset>", "256", "512", "256"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        const std::string name = (c.width + QLatin1Char('x') + c.height).toStdString();
        QProcessEnvironment env = startupEnvironment();
        setOrUnset(env, QStringLiteral("QSG_ATLAS_WIDTH"), c.width);
        setOrUnset(env, QStringLiteral("QSG_ATLAS_HEIGHT"), c.height);
        InstanceProgram program({}, env);
        EXPECT_EQ(program.finish(), 0) << name;
        EXPECT_EQ(program.linesStartingWith("QSG_ATLAS_WIDTH="), QStringList{c.expectedWidth}) << name;
        EXPECT_EQ(program.linesStartingWith("QSG_ATLAS_HEIGHT="), QStringList{c.expectedHeight}) << name;
    }
}

TEST_F(ProcessEntryTest, HighDpiScalingIsOnUnlessTheOptionSaysOtherThanExactlyEnabled)
{
    // Unlike the distance field mode, this value is compared with its case, so "Enabled" turns
    // scaling off. An unknown value is no error either: the run still ends with 0.
    const QList<QPair<QStringList, QString>> cases{
        {{}, "1"},
        {{"--high-dpi", "enabled"}, "1"},
        {{"--high-dpi", "Enabled"}, "0"},
        {{"--high-dpi", "disabled"}, "0"},
        {{"--high-dpi="}, "0"},
    };
    for (const auto& c : cases) {
        InstanceProgram program(c.first, startupEnvironment());
        EXPECT_EQ(program.finish(), 0) << c.first.join(' ').toStdString();
        EXPECT_EQ(program.linesStartingWith("highdpi "), QStringList{c.second}) << c.first.join(' ').toStdString();
    }
}

TEST_F(ProcessEntryTest, ApplicationKeepsRunningWithoutWindowsAndSharesGlContexts)
{
    InstanceProgram program({}, startupEnvironment());
    EXPECT_EQ(program.finish(), 0);
    EXPECT_EQ(program.linesStartingWith("quitonlastwindowclosed "), QStringList{"0"});
    EXPECT_EQ(program.linesStartingWith("sharecontexts "), QStringList{"1"});
}

TEST_F(ProcessEntryTest, ProfileOptionSetsTheDataRootAndAnEmptyOneIsIgnored)
{
    // The fixture's directory is the run's XDG_DATA_HOME, so the default root is that path
    // followed by the organization and application names.
    const QString defaultRoot =
        home_.path() + QLatin1Char('/') + AppInfo::organizationName() + QLatin1Char('/') + AppInfo::applicationName();
    // The space in the name checks that the path stays one argument from the command line to the
    // reported root.
    const QString profile = home_.path() + QStringLiteral("/profile one");
    const QList<QPair<QStringList, QString>> cases{
        {{}, defaultRoot},
        {{"--profile", ""}, defaultRoot},
        {{"-p", ""}, defaultRoot},
        {{"--profile", profile}, profile},
        {{"-p", profile, "zorvek://x"}, profile},
    };
    for (const auto& c : cases) {
        InstanceProgram program(c.first, startupEnvironment());
        EXPECT_EQ(program.finish(), 0) << c.first.join(' ').toStdString();
        EXPECT_EQ(program.linesStartingWith("dataroot "), QStringList{c.second}) << c.first.join(' ').toStdString();
        // The test makes none of these directories itself, so the program must have done it; later
        // cases with the same root find it already there.
        EXPECT_TRUE(QDir(c.second).exists());
    }
}

// A profile that cannot be a directory of this user's (a file, a place no
// directory can be made) ends the start with a clear line, before any window,
// core or instance lock: nothing could be kept there.
TEST_F(ProcessEntryTest, AProfileThatCannotBeMadeEndsTheStartSayingSo)
{
    const QString file = home_.path() + QStringLiteral("/a file");
    // Opening for writing creates the file, which then stands where the first profile directory
    // would go and blocks the path below it for the second.
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& profile : {file, file + QStringLiteral("/below"), QStringLiteral("/proc/zorvek-profile")}) {
        InstanceProgram program({QStringLiteral("-p"), profile}, startupEnvironment());
        EXPECT_EQ(program.finish(), 1) << profile.toStdString();
        // A run that reports no data root has ended before it got that far.
        EXPECT_TRUE(program.linesStartingWith("dataroot ").isEmpty()) << profile.toStdString();
        EXPECT_THAT(program.standardError().toStdString(),
                    HasSubstr("Cannot use the profile directory \"" + profile.toStdString() + "\""));
    }
}

TEST_F(ProcessEntryTest, UrlsAreThePositionalArgumentsInOrderAsTyped)
{
    // The space in one entry and the non-ASCII letter in another check that the arguments come
    // back unaltered. Comparing the whole list covers order and number, and shows that -p and its
    // value are not counted as URLs.
    const QStringList urls{"zorvek://chat?id=1", "a b:c", "", "https://example.org/ü"};
    InstanceProgram program(QStringList{"-p", home_.path() + "/p"} + urls, startupEnvironment());
    EXPECT_EQ(program.finish(), 0);
    EXPECT_EQ(program.linesStartingWith("url "), urls);
}

TEST_F(ProcessEntryTest, BadOptionOrMissingValueEndsWithTheParsersFailure)
{
    // An unknown long option, a known option without its value, and an unknown short option.
    for (const QStringList& arguments : {QStringList{"--bogus"}, QStringList{"--profile"}, QStringList{"-x"}}) {
        InstanceProgram program(arguments, startupEnvironment());
        EXPECT_EQ(program.finish(), 1) << arguments.join(' ').toStdString();
        EXPECT_TRUE(program.linesStartingWith("dataroot ").isEmpty());
        // The wording is left open; the test only asks that something was written to the standard
        // error.
        EXPECT_FALSE(program.standardError().isEmpty());
    }
}

// With a logs.ini that switches the core's utils area on, the core's first
// line is the debug tools' "BreakPad: checkCrashes".
TEST_F(ProcessEntryTest, DebugLogsTheCoresFirstLinesToTheFileAndLowersTheVerbosityAfterTheCore)
{
    for (bool debug : {true, false}) {
        // A new profile for each run, since a debug.log left by the debug run would make the check
        // for its absence fail in the other. It is declared before the program, so the process is
        // gone before the directory is deleted.
        QTemporaryDir profile;
        ASSERT_TRUE(QDir().mkpath(profile.path() + "/logs"));
        QFile ini(profile.path() + "/logs/logs.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[General]\ncategory_utils=1\n");
        // Closing writes the buffered text out, which must happen before the program starts and
        // reads the file.
        ini.close();

        // Not startupEnvironment(): here the mode stays unset and the core variable is set
        // instead.
        QProcessEnvironment env = InstanceProgram::environment(home_.path());
        env.insert(QStringLiteral("ZORVEK_PROGRAM_CORE"), QStringLiteral("1"));
        QStringList arguments{"-p", profile.path()};
        if (debug)
            arguments << "--debug";
        InstanceProgram program(arguments, env);
        // The wait must come before finish(), which closes the input and so lets the event loop
        // end. If the process ends without the line, the wait stops early and the test fails.
        ASSERT_TRUE(program.waitForLine(debug ? "verbosity 1" : "verbosity 2")) << debug;
        EXPECT_EQ(program.finish(), 0) << debug;

        QFile log(profile.path() + "/logs/debug.log");
        if (debug) {
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            const QString firstLine = QString::fromUtf8(log.readLine()).trimmed();
            // Only the end of the line is compared, so whatever the log puts before the category
            // does not matter.
            EXPECT_TRUE(firstLine.endsWith(" c.utils.ut BreakPad: checkCrashes")) << firstLine.toStdString();
        } else {
            // The same logs.ini was in place for this run, so the file depends on --debug and not
            // on the category setting alone.
            EXPECT_FALSE(log.exists());
        }
    }
}

}  // namespace
