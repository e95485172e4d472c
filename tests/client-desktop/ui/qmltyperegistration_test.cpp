/*
 * Checks the types and singletons that registerQmlTypes() offers to QML by building small pieces
 * of QML text and reading the resulting objects from C++. create() compiles a piece in the
 * fixture's own engine and leaves any message in errors, and evaluate() runs a script expression
 * against an object it made. Most tests that involve the client first look at the state without
 * one, where lookups give null, and then set a service or start the UI service and compare
 * pointers. The numeric enum values and defaults that QML can read are pinned here too.
 */
#include "uiservicetestfixture.h"

#include "imageviewerprovider.h"
#include "services/servicelookup.h"
#include "support/desktop/fakeimagesources.h"

#include <QAbstractItemModel>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include <memory>

namespace {

// Each test builds its QML in an engine of its own.
class QmlTypeRegistrationTest : public UiServiceTestBase
{
protected:
    void SetUp() override
    {
        UiServiceTestBase::SetUp();
        UiService_QML::registerQmlTypes();
    }

    // Returns null when the text does not compile or its type may not be created, with the reason
    // in errors. The caller owns the object and should let it go before the fixture's engine ends;
    // a local variable in the test body does so.
    std::unique_ptr<QObject> create(const QByteArray& qml)
    {
        QQmlComponent component(&engine_);
        component.setData(qml, QUrl(QStringLiteral("qrc:/uitest/inline.qml")));
        std::unique_ptr<QObject> object(component.create());
        // Read after create(), because some errors arise while the object is being built rather
        // than when the text is compiled.
        errors = component.errorString();
        return object;
    }

    // The scope object's properties can be named directly, so "value = -1" writes to the holder. A
    // script error fails the test but still returns, with whatever the evaluation gave.
    QVariant evaluate(QObject* scope, const QString& expression)
    {
        QQmlExpression script(engine_.rootContext(), scope, expression);
        const QVariant result = script.evaluate();
        EXPECT_FALSE(script.hasError()) << script.error().toString().toStdString();
        return result;
    }

    QQmlEngine engine_;
    QString errors;
};

TEST_F(QmlTypeRegistrationTest, NavigationIsNotCreatedInQmlButItsDestinationsAreRead)
{
    EXPECT_EQ(create("import com.desktop.project 1.0\nNavigation {}"), nullptr);
    EXPECT_TRUE(errors.contains(QStringLiteral("The Navigation object is intended to be a single-instance context property")))
        << errors.toStdString();

    // A type that refuses creation still lends its enum to QML, which is how these two values are
    // read.
    const auto object = create("import QtQml 2.15\nimport com.desktop.project 1.0\n"
                               "QtObject { property int main: Navigation.MainWindow;"
                               " property int count: Navigation.DestinationCount }");
    ASSERT_NE(object, nullptr) << errors.toStdString();
    // The numbers are pinned, so a destination inserted before these or a change of order fails
    // here.
    EXPECT_EQ(object->property("main").toInt(), 7);
    EXPECT_EQ(object->property("count").toInt(), 9);
}

TEST_F(QmlTypeRegistrationTest, AnUncreatableEntityGivesItsCannotCreateReason)
{
    EXPECT_EQ(create("import UiTest 1.0\nUiTestEntity {}"), nullptr);
    EXPECT_TRUE(errors.contains(QStringLiteral("Cannot create UiTestEntity in QML"))) << errors.toStdString();
}

TEST_F(QmlTypeRegistrationTest, AnInt64PropertyTakesADecimalTextExactlyAndAnythingElseAsZero)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: through a script number it would
    // come back as 9007199254740992. The smallest 64-bit value is taken from numeric_limits
    // because C++ has no literal for it. "12a" must give 0 and not the 12 at its start.
    const std::pair<const char*, qint64> literals[] = {
        {"9007199254740993", 9007199254740993LL},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"-1", -1},
        {"abc", 0},
        {"12a", 0},
        {"", 0},
    };
    for (const auto& [text, value] : literals) {
        SCOPED_TRACE(text);
        // The quotes make each value a string in QML, so even the digits reach the property as
        // text, and the empty row becomes value: "".
        const auto holder = create(QByteArray("import UiTest 1.0\nInt64Holder { value: \"") + text + "\" }");
        ASSERT_NE(holder, nullptr) << errors.toStdString();
        EXPECT_EQ(static_cast<Int64Holder*>(holder.get())->value().value, value);
    }
}

TEST_F(QmlTypeRegistrationTest, AnInt64TakesIntsAndTextsFromScriptAndShowsAsDecimalText)
{
    const auto object = create("import UiTest 1.0\nInt64Holder { value: \"9007199254740993\" }");
    ASSERT_NE(object, nullptr) << errors.toStdString();
    auto* holder = static_cast<Int64Holder*>(object.get());

    // Adding to an empty string makes script convert the value to text, and the exact digits show
    // that no double came between.
    EXPECT_EQ(evaluate(holder, QStringLiteral("'' + value")).toString(), QStringLiteral("9007199254740993"));
    // Here script assigns a number, while the next assignment gives a text; both have to convert.
    evaluate(holder, QStringLiteral("value = -1"));
    EXPECT_EQ(holder->value().value, -1);
    evaluate(holder, QStringLiteral("value = '-9007199254740993'"));
    EXPECT_EQ(holder->value().value, -9007199254740993LL);
    // The property holds a large negative value at this point, so the 0 comes from this assignment
    // and not from a fresh default.
    evaluate(holder, QStringLiteral("value = 'abc'"));
    EXPECT_EQ(holder->value().value, 0);
}

TEST_F(QmlTypeRegistrationTest, TheClientsSingletonsAreItsOwnAndOutliveTheEngine)
{
    FakeUiClient& fakeClient = client();
    // The loaded page hands what it sees to the probe, and the load count of 1 makes sure the map
    // comes from this start.
    UiService_QML& service = startService(QStringLiteral("clientsingletons.qml"));
    ASSERT_EQ(UiTestProbe::instance().loadCount, 1);
    const QVariantMap found = UiTestProbe::instance().found;

    // Pointers are compared, so QML has to see the client's very object and not another one of the
    // same type.
    EXPECT_EQ(found.value("settings").value<QObject*>(), fakeClient.applicationSettings());
    EXPECT_EQ(found.value("linkService").value<QObject*>(), fakeClient.appLinkService());
    EXPECT_EQ(found.value("features").value<QObject*>(), fakeClient.features());
    EXPECT_EQ(found.value("properties").value<QObject*>(), fakeClient.properties());
    EXPECT_EQ(found.value("statistics").value<QObject*>(), fakeClient.statisticService());
    EXPECT_EQ(found.value("sharing").value<QObject*>(), fakeClient.shareHelper());
    // Two null pointers would also pass the comparison above, so the service is checked for
    // itself.
    EXPECT_NE(fakeClient.statisticService(), nullptr);
    EXPECT_TRUE(found.contains("registration"));
    EXPECT_EQ(found.value("design").value<QObject*>(), service.design());
    EXPECT_EQ(found.value("tray").value<QObject*>(), service.trayPresenter());
    EXPECT_EQ(found.value("theme").toString(), QStringLiteral("light"));

    // These guarded pointers are taken before stop(), as afterwards they tell which of the two
    // objects was destroyed.
    QPointer<QObject> tray = service.trayPresenter();
    QPointer<QQmlApplicationEngine> engine = service.engine();
    service.stop();

    // The checks that follow mean something only once the engine is gone: a QML engine may delete
    // objects it considers its own, and the client's must not be among them.
    ASSERT_FALSE(engine);
    EXPECT_TRUE(tray);
    EXPECT_NE(fakeClient.applicationSettings(), nullptr);
    EXPECT_NE(fakeClient.appLinkService(), nullptr);
    EXPECT_NE(fakeClient.features(), nullptr);
    EXPECT_NE(fakeClient.properties(), nullptr);
    EXPECT_NE(fakeClient.statisticService(), nullptr);
    EXPECT_NE(fakeClient.shareHelper(), nullptr);
}

TEST_F(QmlTypeRegistrationTest, WithoutAClientItsSingletonsAreNull)
{
    // No client is made in this test. The names still resolve and the QML still loads, but the
    // singletons read as null.
    const auto object = create("import QtQml 2.15\nimport com.desktop.project 1.0\n"
                               "QtObject { property var features: Features; property var design: Design }");
    ASSERT_NE(object, nullptr) << errors.toStdString();
    EXPECT_EQ(object->property("features").value<QObject*>(), nullptr);
    EXPECT_EQ(object->property("design").value<QObject*>(), nullptr);
}

TEST_F(QmlTypeRegistrationTest, AnotherViewsEngineGetsTheDesignOfTheClientsUiService)
{
    // Makes the client before the service starts, so that the design can be found through it.
    client();
    UiService_QML& service = startService();
    ASSERT_NE(service.design(), nullptr);

    // A popup's engine is not the service's own.
    const auto object = create("import QtQml 2.15\nimport com.desktop.project 1.0\n"
                               "QtObject { property var design: Design; property var tray: TrayPresenter }");
    ASSERT_NE(object, nullptr) << errors.toStdString();
    // The object lives in the fixture's engine, yet it has to get the same design and tray
    // presenter that the service holds.
    EXPECT_EQ(object->property("design").value<QObject*>(), service.design());
    EXPECT_EQ(object->property("tray").value<QObject*>(), service.trayPresenter());
}

TEST_F(QmlTypeRegistrationTest, TheDevicesDialogAndImportScreenTypesAreBuiltFromQmlAndDeviceIsNot)
{
    // Device is there for its enum: creating one is refused, while Device.Ios is read further
    // down.
    EXPECT_EQ(create("import com.desktop.project 1.0\nDevice {}"), nullptr);
    EXPECT_TRUE(errors.contains(QStringLiteral("Cannot create Device in QML"))) << errors.toStdString();

    // Without a client the three find no service and stay empty.
    const auto object = create("import QtQml 2.15\nimport com.desktop.project 1.0\nimport com.desktop.models 1.0\n"
                               "QtObject {\n"
                               "  property var list: DeviceListModel {}\n"
                               "  property var device: DevicePresenter {}\n"
                               "  property var importer: ImportAccountDataPresenter {}\n"
                               "  property int ios: Device.Ios\n"
                               "  property int finished: ImportAccountDataPresenter.ImportFinished\n"
                               "  property int rows: list.count\n"
                               "}");
    ASSERT_NE(object, nullptr) << errors.toStdString();
    EXPECT_EQ(object->property("ios").toInt(), 5);
    EXPECT_EQ(object->property("finished").toInt(), 4);
    // The rows property is bound to the model's count, so this also shows that the binding works
    // on an empty list.
    EXPECT_EQ(object->property("rows").toInt(), 0);
    // With no service to do the work, the presenter must answer a call from script with false
    // rather than raise an error, which evaluate() would report.
    EXPECT_EQ(evaluate(object.get(), QStringLiteral("importer.canImport()")).toBool(), false);
    EXPECT_EQ(evaluate(object.get(), QStringLiteral("importer.state")).toInt(), 0);
}

}  // namespace

namespace {

TEST_F(QmlTypeRegistrationTest, TheChatListsAreCreatedInQmlAndReachTheClientsChatService)
{
    const auto object = create("import com.desktop.models 1.0\nChatListModel {}");
    ASSERT_NE(object, nullptr) << errors.toStdString();
    auto* list = qobject_cast<QAbstractItemModel*>(object.get());
    ASSERT_NE(list, nullptr);
    // The list has one row even though no client or chat service is there yet.
    EXPECT_EQ(list->rowCount(), 1);

    // The lookup gives null before a service is set and must not fail for lack of one; afterwards
    // it has to return the same object the client was given.
    EXPECT_EQ(ChatServiceLookup::current(), nullptr);
    FakeChatService chats;
    client().setChatService(&chats);
    EXPECT_EQ(ChatServiceLookup::current(), &chats);

    // This model is created with the chat service in place, unlike the first list, and has to keep
    // the filter text assigned in QML.
    const auto filtered = create("import com.desktop.models 1.0\nFilteredChatListModel { filterString: \"pri\" }");
    ASSERT_NE(filtered, nullptr) << errors.toStdString();
    EXPECT_EQ(filtered->property("filterString").toString(), QStringLiteral("pri"));
}

TEST_F(QmlTypeRegistrationTest, TheContactTypesAreKnownAndReachTheClientsContactService)
{
    const auto roles = create("import QtQml 2.15\nimport com.desktop.project 1.0\n"
                              "QtObject { property int id: ContactListModelRoles.ContactIdRole;"
                              " property int comment: ContactListModelRoles.CommentRole }");
    ASSERT_NE(roles, nullptr) << errors.toStdString();
    // Both ends of the range in use here are pinned: a role added or removed between the two would
    // shift 563 against 556.
    EXPECT_EQ(roles->property("id").toInt(), 556);
    EXPECT_EQ(roles->property("comment").toInt(), 563);
    EXPECT_EQ(create("import com.desktop.project 1.0\nContactListModelRoles {}"), nullptr);
    EXPECT_TRUE(errors.contains(QStringLiteral("Cannot create ContactListModelRoles in QML"))) << errors.toStdString();

    // These are built while no contact service is set, so each type has to cope with its absence.
    // The last entry also shows that the list type accepts a presenter as a child.
    for (const char* qml : {"import com.desktop.models 1.0\nContactListModel {}",
                            "import com.desktop.models 1.0\nFilteredContactListModel { filterString: \"an\" }",
                            "import com.desktop.models 1.0\nChatAdminListFilterProxyModel {}",
                            "import com.desktop.models 1.0\nContactAndChatListModel {}",
                            "import com.desktop.models 1.0\nContactAndChatListProxyModel {}",
                            "import com.desktop.project 1.0\nChatContactListModel {}",
                            "import com.desktop.project 1.0\nBlockedContactListModel {}",
                            "import com.desktop.project 1.0\nContactDetailsPresenter {}",
                            "import com.desktop.project 1.0\nContactSearchPresenter {}",
                            "import com.desktop.project 1.0\nMessagesSearchPresenter {}",
                            "import com.desktop.project 1.0\nNewChatPresenter {}",
                            "import com.desktop.project 1.0\nChatPresenter {}",
                            "import com.desktop.project 1.0\nContactDetailsPresenterList { ContactDetailsPresenter {} }"}) {
        // The object is destroyed at the end of this statement, so nothing carries over to the
        // next type. The text of the QML in the message tells which one failed.
        EXPECT_NE(create(qml), nullptr) << qml << errors.toStdString();
    }

    EXPECT_EQ(ContactServiceLookup::current(), nullptr);
    FakeContactService contacts;
    client().setContactService(&contacts);
    EXPECT_EQ(ContactServiceLookup::current(), &contacts);
}

} // namespace

namespace {

TEST_F(QmlTypeRegistrationTest, TheConversationModelIsCreatedInQmlAndEntriesReachTheContainerFileService)
{
    const auto object = create("import com.desktop.project.models 1.0\nChatMessageModel { fetchPortion: 50 }");
    ASSERT_NE(object, nullptr) << errors.toStdString();
    // 50 is the value assigned in QML; the count of 0 and the idle state are what a model shows
    // before it has been given a chat.
    EXPECT_EQ(object->property("fetchPortion").toInt(), 50);
    EXPECT_EQ(object->property("count").toInt(), 0);
    EXPECT_FALSE(object->property("busy").toBool());

    // Read before the service is handed over, so the match below comes from
    // setContainerFileService() and not from something left by an earlier test.
    EXPECT_EQ(ContainerFileServiceLookup::current(), nullptr);
    FakeContainerFileService files;
    client().setContainerFileService(&files);
    EXPECT_EQ(ContainerFileServiceLookup::current(), &files);
}

TEST_F(QmlTypeRegistrationTest, TheChatPresenterReachesTheClientsLinkServiceAndSettings)
{
    const auto object = create("import com.desktop.project 1.0\nChatPresenter {}");
    ASSERT_NE(object, nullptr) << errors.toStdString();
    // Holds for a presenter that has been given no chat.
    EXPECT_TRUE(object->property("canOpenDetails").toBool());
    EXPECT_EQ(AppLinkServiceLookup::current(), client().appLinkService());
    EXPECT_EQ(ApplicationSettingsLookup::current(), client().applicationSettings());
    // Needed beside the comparison above, which two null pointers would pass as well.
    EXPECT_NE(ApplicationSettingsLookup::current(), nullptr);
}

TEST_F(QmlTypeRegistrationTest, TheMediaViewersTypesAreCreatedInQmlAndReachTheEnginesImageViewerProvider)
{
    const auto presenter = create("import com.desktop.project 1.0\nMultimediaPresenter {}");
    ASSERT_NE(presenter, nullptr) << errors.toStdString();
    // This is the presenter's own default, as the QML sets nothing, whereas the filter of 2 below
    // is read back after being assigned.
    EXPECT_EQ(presenter->property("multimediaRewindStep").toInt(), 15000);
    const auto files = create("import com.desktop.models 1.0\nFileListModel { filter: 2 }");
    ASSERT_NE(files, nullptr) << errors.toStdString();
    EXPECT_EQ(files->property("filter").toInt(), 2);

    // No provider is found until a client exists and its service has been started.
    EXPECT_EQ(ImageViewerProviderLookup::current(), nullptr);
    client();
    UiService_QML& service = startService();
    // The service returns the provider under another type. The cast has to succeed before the
    // comparison, since a null viewer would match a lookup that found nothing.
    auto* viewer = dynamic_cast<ImageViewerProvider*>(service.imageViewerProvider());
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(ImageViewerProviderLookup::current(), viewer);
}

} // namespace
