/*
 * Walks the compiled-in resources and checks that what the screens rely on is there and loads:
 * module types, style controls, images and sounds. The loading tests wrap a name in a few lines of
 * probe QML, create that on the fixture's engine, let pending events run and then expect the
 * engine's list of warnings to be empty. Names come from the qmldir files, directory listings, QML
 * singletons and the QML sources, so a new type or icon is covered without an edit here. Fixed
 * expectations beside those listings keep an empty one from passing as a success.
 */
#include "qmlscene.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>

namespace {

// The ":/" form is for QFile and QDirIterator; the engine reaches the same tree through its
// "qrc:/qml/imports" import path.
const QString kModulesRoot = QStringLiteral(":/qml/imports/com/desktop");
// Ends in a slash because image names are appended directly.
const QString kTargetImages = QStringLiteral(":/qml/imports/com/desktop/target/images/");

// One type line of a qmldir. The singleton flag decides how a probe may use the type: a singleton
// can only be referred to, not written as an object with braces.
struct DeclaredType
{
    QString module;
    QString name;
    bool singleton = false;
};

// Parses each qmldir below the root, in whatever order the iterator finds them. The resources have
// to be registered first, so it is called from test bodies, after SetUp() has run
// prepareProcess().
std::vector<DeclaredType> declaredTypes()
{
    std::vector<DeclaredType> types;
    QDirIterator it(kModulesRoot, {QStringLiteral("qmldir")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Copied into each entry that follows, so the module line has to come before the type
        // lines of its qmldir.
        QString module;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            // simplified() folds runs of blanks and drops a trailing carriage return, so the
            // number of parts tells the kinds of line apart: "module a.b" has two, "Foo 1.0
            // Foo.qml" three, "singleton Foo 1.0 Foo.qml" four. An empty line gives one empty part
            // and matches no branch.
            const QStringList parts = line.simplified().split(QLatin1Char(' '));
            if (parts.size() == 2 && parts[0] == QLatin1String("module"))
                module = parts[1];
            else if (parts.size() == 4 && parts[0] == QLatin1String("singleton"))
                types.push_back({module, parts[1], true});
            else if (parts.size() == 3 && parts[2].endsWith(QLatin1String(".qml")))
                types.push_back({module, parts[0], false});
        }
    }
    return types;
}

// A file that cannot be opened reads as an empty string, so a check on how the text starts or what
// it contains fails for a missing file too.
QString readResource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Google Test builds a new fixture for each test, so each one has its own engine and an empty list
// of warnings, while the Design and the registered types are shared by the process.
class QmlModulesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before prepareEngine(), which hands the engine the access manager factory
        // made here; until then that pointer is null.
        qmlscene::prepareProcess();
        qmlscene::prepareEngine(&engine);
        // A QML warning does not fail a test by itself. It is only collected here, and the tests
        // have to look at the list.
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& list) {
            for (const auto& error : list)
                warnings << error.toString();
        });
    }

    QQmlEngine engine;
    // Holds what came since the last clear(); the loops clear it after each type so that a warning
    // is reported under the type that caused it.
    QStringList warnings;
};

TEST_F(QmlModulesTest, EveryDeclaredTypeOfEveryModuleInstantiatesWithoutWarnings)
{
    const auto types = declaredTypes();
    QStringList modules;
    for (const auto& type : types)
        modules << type.module;
    // Each type added its module's name, and the order of the directory walk is not fixed; without
    // duplicates and sorted, the list can be compared exactly.
    modules.removeDuplicates();
    modules.sort();
    // Also guards the loop below, which would pass without checking anything if no qmldir were
    // found. A new module has to be added to this list.
    ASSERT_EQ(modules, QStringList({"com.desktop.common", "com.desktop.controls", "com.desktop.target"}));

    for (const auto& type : types) {
        SCOPED_TRACE(qPrintable(type.module + QLatin1Char(' ') + type.name));
        // Reading a singleton into a property is enough to have it created. Other types become a
        // child of an Item with a real size, so their layout is worked out against something other
        // than zero.
        const QString body = type.singleton
            ? QStringLiteral("Item { property var probe: %1 }").arg(type.name)
            : QStringLiteral("Item { width: 400; height: 300; %1 {} }").arg(type.name);
        // The two-argument arg() fills both places in one pass, so a percent sign inside the body
        // would not be taken for a placeholder.
        const QByteArray source = QStringLiteral("import QtQuick 2.15\nimport %1 1.0\n%2\n")
                                      .arg(type.module, body)
                                      .toUtf8();
        QQmlComponent component(&engine);
        // No such file is needed: the URL names the source in error messages and is the base for
        // relative addresses.
        component.setData(source, QUrl(QStringLiteral("qrc:/probe.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << qPrintable(component.errorString());
        if (type.singleton) {
            EXPECT_TRUE(object->property("probe").value<QObject*>() != nullptr);
        }
        // Work that was put off during creation runs now, so its warnings are in the list before
        // the check and count for this type.
        QCoreApplication::processEvents();
        EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(QLatin1Char('\n')));
        warnings.clear();
    }
}

// The style's own files replace Qt's controls of the same name: each of them
// loads through QtQuick.Controls as a screen uses it.
TEST_F(QmlModulesTest, EveryControlOfTheStyleInstantiatesWithoutWarnings)
{
    // Types named in a qmldir are covered by the test above; what remains in the style's folder
    // are the files that stand in for Qt's controls.
    const QStringList declared = [] {
        QStringList names;
        for (const auto& type : declaredTypes())
            names << type.name;
        return names;
    }();
    QStringList controls;
    QDirIterator it(QStringLiteral(":/qml/imports/com/desktop/controls"), {QStringLiteral("*.qml")}, QDir::Files);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).baseName();
        if (!declared.contains(name))
            controls << name;
    }
    controls.sort();
    // The loop below only sees files that exist. If one of these were gone, screens would quietly
    // get another look for that control, so the names are demanded here.
    for (const char* expected : {"ApplicationWindow", "Button", "CheckBox", "ComboBox", "Dialog", "Menu", "MenuItem",
                                 "Popup", "RadioButton", "ScrollBar", "ScrollView", "Slider", "Switch", "TabBar",
                                 "TabButton", "TextArea", "TextField", "ToolTip"})
        EXPECT_TRUE(controls.contains(QLatin1String(expected))) << expected;

    for (const QString& name : controls) {
        SCOPED_TRACE(qPrintable(name));
        // A window is the root object and its own probe. The others are handed out through a
        // property, which also works for popups, as they are not items.
        const bool window = name == QLatin1String("ApplicationWindow");
        const QByteArray source = (QStringLiteral("import QtQuick 2.15\nimport QtQuick.Controls 2.15\n")
                                   + (window ? QStringLiteral("ApplicationWindow { }\n")
                                             : QStringLiteral("Item { width: 400; height: 300; %1 { id: probe } "
                                                              "property QtObject probeObject: probe }\n")
                                                   .arg(name)))
                                      .toUtf8();
        QQmlComponent component(&engine);
        component.setData(source, QUrl(QStringLiteral("qrc:/probe.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << qPrintable(component.errorString());
        // The type comes from the style's file, not from Qt's default look.
        QObject* probe = window ? object.get() : object->property("probeObject").value<QObject*>();
        ASSERT_TRUE(probe);
        // A type defined in a QML file gets a class name like "Menu_QMLTYPE_7", while Qt's C++
        // classes start with "QQuick". The underscore keeps "Menu" from matching
        // "MenuItem_QMLTYPE_7".
        EXPECT_TRUE(QString::fromLatin1(probe->metaObject()->className()).startsWith(name + QLatin1Char('_')))
            << probe->metaObject()->className();
        QCoreApplication::processEvents();
        EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(QLatin1Char('\n')));
        warnings.clear();
    }
}

// A dialog declared in another one hangs from that one's narrow content until
// the window's overlay is known: moved to the full width, it keeps its width,
// and its wrapped title and text are not rewrapped while its height is worked
// out.
TEST_F(QmlModulesTest, ADialogThatMovesToTheOverlayKeepsItsWidthAndNeedsNoBindingLoop)
{
    const QByteArray source = "import QtQuick 2.15\nimport QtQuick.Controls 2.15\nimport com.desktop.common 1.0\n"
                              "Item { width: 1000; height: 750\n"
                              "  property QtObject probeObject: probe\n"
                              "  Item { id: narrow; width: 376; height: 600 }\n"
                              "  ConfirmationDialog { id: probe; parent: narrow; title: \"Delete the chat?\"\n"
                              "    text: \"The chat and its messages are deleted from this device.\" } }\n";
    // Declared before the object, so it is destroyed after it: the root item leaves while its
    // visual parent still exists.
    QQuickWindow window;
    window.resize(1000, 750);
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("qrc:/probe.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << qPrintable(component.errorString());
    auto* root = qobject_cast<QQuickItem*>(object.get());
    ASSERT_TRUE(root);
    // Sets the visual parent only; the unique_ptr remains the owner.
    root->setParentItem(window.contentItem());
    QObject* probe = object->property("probeObject").value<QObject*>();
    ASSERT_TRUE(probe);
    QCoreApplication::processEvents();
    // Taken while the dialog still hangs from the 376 wide item. The new parent is 1000 wide, so a
    // width derived from the parent would show as a difference.
    const qreal width = probe->property("width").toReal();
    probe->setProperty("parent", QVariant::fromValue<QQuickItem*>(root));
    QCoreApplication::processEvents();
    EXPECT_EQ(probe->property("width").toReal(), width);
    // The engine reports a binding loop as a warning, so the empty list is what proves there was
    // none.
    EXPECT_TRUE(warnings.isEmpty()) << qPrintable(warnings.join(QLatin1Char('\n')));
}

TEST_F(QmlModulesTest, EveryImageNameOfTheThemeAndTheProductImagesIsAResource)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nimport com.desktop.target 1.0\n"
                      "QtObject { property var themed: Theme.imageNames; property var own: CustomImages.imageNames }",
                      QUrl(QStringLiteral("qrc:/probe.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << qPrintable(component.errorString());
    const QStringList themed = object->property("themed").toStringList();
    const QStringList own = object->property("own").toStringList();
    ASSERT_FALSE(themed.isEmpty());
    for (const QString& name : themed + own) {
        // The name "chats_20", for example, has to lead to "chats_20.svg" in the images folder.
        const QString svg = readResource(kTargetImages + name + QLatin1String(".svg"));
        EXPECT_TRUE(svg.startsWith(QLatin1String("<svg"))) << qPrintable(name);
    }
    // The copies of the icon theme paint in the grey the themed access
    // recolours, and the theme's licence is shipped beside them.
    for (const QString& name : themed)
        EXPECT_TRUE(readResource(kTargetImages + name + QLatin1String(".svg")).contains(QLatin1String("#9598B0")))
            << qPrintable(name);
    EXPECT_TRUE(readResource(kTargetImages + QLatin1String("LICENSE.breeze")).contains(QLatin1String("LGPL")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/qml/imports/com/desktop/controls/images/LICENSE.breeze")));
}

TEST_F(QmlModulesTest, TheSoundsOfCallsAndNotificationsAreWaveFiles)
{
    for (const char* name : {"notification", "dialing", "ringing", "busy", "ending", "reconnecting"}) {
        QFile file(QStringLiteral(":/qml/imports/com/desktop/target/sounds/%1.wav").arg(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        const QByteArray header = file.read(44);
        // A RIFF file has its length in bytes 4 to 7, which differs from file to file, so only the
        // marks before and after it are compared.
        EXPECT_TRUE(header.startsWith("RIFF") && header.mid(8, 8) == "WAVEfmt ") << name;
        EXPECT_GT(file.size(), 1000) << name;
    }
}

// Names written in the QML sources themselves: an icon name the theme does
// not list, or an image path beside a file that is not in the resources,
// shows as an empty square on some screen.
TEST_F(QmlModulesTest, EveryImageTheSourcesNameExists)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nimport com.desktop.target 1.0\nQtObject { property var names: Theme.imageNames }",
                      QUrl(QStringLiteral("qrc:/probe.qml")));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object);
    const QStringList themed = object->property("names").toStringList();

    const QRegularExpression iconName(QStringLiteral(R"re(\b(?:name|iconName)\s*:\s*"([a-z_]+_(?:16|20))")re"));
    // Finds names outside a plain binding, such as both branches of a condition. It allows no
    // underscore before the size, so "arrow_left_16" is caught by the first pattern only, and
    // there only after "name:" or "iconName:".
    const QRegularExpression iconList(QStringLiteral(R"re("([a-z]+_(?:16|20))")re"));
    const QRegularExpression relative(QStringLiteral(R"re(resolvedUrl\(\s*"(images/[^"]+)")re"));
    int files = 0;
    QDirIterator it(kModulesRoot, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString source = readResource(path);
        ++files;
        for (const auto& re : {iconName, iconList}) {
            for (auto match = re.globalMatch(source); match.hasNext();) {
                const QString name = match.next().captured(1);
                EXPECT_TRUE(themed.contains(name)) << qPrintable(path + ": " + name);
            }
        }
        // Qt.resolvedUrl() works from the folder of the file that calls it, so the image is looked
        // for beside that file.
        const QString dir = QFileInfo(path).path();
        for (auto match = relative.globalMatch(source); match.hasNext();) {
            const QString file = match.next().captured(1);
            if (!file.contains(QLatin1Char('"')) && !file.contains(QLatin1Char('+'))) {
                EXPECT_TRUE(QFile::exists(dir + QLatin1Char('/') + file)) << qPrintable(path + ": " + file);
            }
        }
    }
    // Without this, a wrong root folder would find no sources and the test would pass.
    EXPECT_GT(files, 40);
}

}  // namespace
