// The landed classes of the type table, as QML reaches them.
#include "ui/uiservice_qml.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>

namespace {

// Builds one QML scene that uses the types by name, then checks from C++ what came out. A name the
// module does not offer makes create() return null, and the assertion prints the QML error. The
// scene picks the objectName values itself, so the C++ class is proven by the meta-object's
// className.
TEST(RegisteredTypesTest, ThePaintedItemsAndTextHelpersAreCreatableInTheProjectModule)
{
    // Must come before setData(), which resolves the import of com.desktop.project.
    UiService_QML::registerQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nimport com.desktop.project 1.0\n"
                      "Item {\n"
                      "  AudioWave { objectName: \"AudioWave\" }\n"
                      "  DonutProgressBar { objectName: \"DonutProgressBar\" }\n"
                      "  property QtObject cursor: CursorShapeSetter { objectName: \"CursorShapeSetter\" }\n"
                      "  property QtObject metrics: TextMetrics { objectName: \"TextMetrics\" }\n"
                      "  property QtObject limiter: TextAreaLimiter { objectName: \"TextAreaLimiter\" }\n"
                      "  property QtObject validator: InputValidator { objectName: \"InputValidator\" }\n"
                      "  property string initials: FormatUtils.getInitialLetters(\"Ada Lovelace\", 2)\n"
                      "  property QtObject format: FormatUtils\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/uitest/registeredtypes.qml")));
    // Declared after the engine and the component, so it is destroyed before them.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    for (const char* name :
         {"AudioWave", "DonutProgressBar", "CursorShapeSetter", "TextMetrics", "TextAreaLimiter", "InputValidator"}) {
        QObject* object = root->findChild<QObject*>(QLatin1String(name));
        if (!object) {
            // If the child search finds nothing, the object may still be the value of one of the
            // four properties. Matching by objectName picks the right one.
            for (const char* property : {"cursor", "metrics", "limiter", "validator"}) {
                QObject* candidate = root->property(property).value<QObject*>();
                if (candidate && candidate->objectName() == QLatin1String(name))
                    object = candidate;
            }
        }
        ASSERT_TRUE(object) << name;
        EXPECT_STREQ(object->metaObject()->className(), name);
    }
    EXPECT_EQ(root->property("initials").toString(), QStringLiteral("AL"));
    // A bare type name used as a value gives the singleton instance, so a non-null object here
    // shows that FormatUtils is registered as one.
    QObject* format = root->property("format").value<QObject*>();
    ASSERT_TRUE(format);
    EXPECT_STREQ(format->metaObject()->className(), "FormatUtils");
}

}  // namespace
