// What QML knows of the program: the Int64 conversions, then the types of the
// three modules in their fixed order. A class not yet in the program keeps its
// place as a comment; its line goes there when the class arrives.

#include "applicationsettings.h"
#include "services/applinkservice.h"
#include "apputils.h"
#include "audiowave.h"
#include "clientfeatures.h"
#include "clipboard.h"
#include "clientproperties.h"
#include "cursorshapesetter.h"
#include "design.h"
#include "donutprogressbar.h"
#include "formatutils.h"
#include "imageutils.h"
#include "imageviewerprovider.h"
#include "inputvalidator.h"
#include "int64conversions.h"
#include "ioutils.h"
#include "itraypresenter.h"
#include "models/blockedcontactlistmodel.h"
#include "models/calllistmodel.h"
#include "models/chatadminlistfilterproxymodel.h"
#include "models/chatcontactlistmodel.h"
#include "models/chatlistmodel.h"
#include "models/contactandchatlistmodel.h"
#include "models/contactandchatlistproxymodel.h"
#include "models/contactlistmodel.h"
#include "models/contactlistmodelroles.h"
#include "models/chatmessagemodel.h"
#include "models/devicelistmodel.h"
#include "models/fileinfolistmodel.h"
#include "models/filelistmodel.h"
#include "models/filteredchatlistmodel.h"
#include "models/filteredfileinfolistmodel.h"
#include "models/technicalinfomodel.h"
#include "models/filteredcontactlistmodel.h"
#include "navigation.h"
#include "notificationpresenter.h"
#include "presenters/callpresenter.h"
#include "presenters/chatpresenter.h"
#include "presenters/contactdetailspresenter.h"
#include "presenters/contactdetailspresenterlist.h"
#include "presenters/contactsearchpresenter.h"
#include "presenters/devicepresenter.h"
#include "presenters/exportfilepresenter.h"
#include "presenters/importaccountdatapresenter.h"
#include "presenters/importfilepresenter.h"
#include "presenters/profilepresenter.h"
#include "presenters/messagessearchpresenter.h"
#include "presenters/multimediapresenter.h"
#include "presenters/newchatpresenter.h"
#include "services/coreservice.h"
#include "services/servicelookup.h"
#include "services/icontainerfileservice.h"
#include "services/device.h"
#include "services/registrationservice.h"
#include "services/statisticservice.h"
#include "qmlcontainertypes.h"
#include "qmltextdocumentextension.h"
#include "qmlregistration.h"
#include "sharehelper.h"
#include "textarealimiter.h"
#include "textmetrics.h"
#include "traypresenter.h"
#include "updateschecker.h"
#include "uiservice_qml.h"

#include <QSortFilterProxyModel>

namespace {

using namespace QmlRegistration;

// The UI service of the engine: its parent, or the Client's for the engines
// of other views (the popups).
UiService_QML* uiServiceOf(QQmlEngine* engine)
{
    // The search starts at the engine itself, where the cast fails, and climbs through parent()
    // until an object is a UiService_QML; the nearest one wins. A null engine skips the loop and
    // goes straight to the client.
    for (QObject* object = engine; object; object = object->parent()) {
        if (auto* service = qobject_cast<UiService_QML*>(object))
            return service;
    }
    IUiClient* client = IUiClient::instance();
    // Null comes back without a client, and also when the client's UI service is of another class,
    // so both providers below test the result before they use it.
    return client ? qobject_cast<UiService_QML*>(client->uiService()) : nullptr;
}

// Takes the engine's own service where it has one, so the design belongs to the UI that shows it.
// The object is the service's, and programOwned must mark it so: QML otherwise takes ownership of
// what a singleton provider returns and would delete it with the engine.
QObject* designProvider(QQmlEngine* engine, QJSEngine*)
{
    UiService_QML* service = uiServiceOf(engine);
    return service ? programOwned(service->design()) : nullptr;
}

// Goes the same way as designProvider, for the same reason: the presenter comes from the engine's
// UI service and has to outlive the engine that asked for it.
QObject* trayPresenterProvider(QQmlEngine* engine, QJSEngine*)
{
    UiService_QML* service = uiServiceOf(engine);
    return service ? programOwned(service->trayPresenter()) : nullptr;
}

// One presenter per engine, over the running client's services.
QObject* profilePresenterProvider(QQmlEngine* engine, QJSEngine*)
{
    IUiClient* client = IUiClient::instance();
    // Without a client QML still gets a presenter, built over three null services, and not a null
    // singleton. In both cases the engine is the parent, so the presenter goes when the engine
    // goes.
    if (!client)
        return new ProfilePresenter(nullptr, nullptr, nullptr, engine);
    return new ProfilePresenter(client->coreService(), client->contactService(), client->accountService(), engine);
}

// QML reports this text when a document tries to build a Navigation. It takes the place of the
// general sentence that cannotCreateReason would make.
const QString kNavigationReason =
    QStringLiteral("The Navigation object is intended to be a single-instance context property");

// Works in two stages. First it hands out lambdas through which classes find the client's
// services, then it registers the types. The lookups come first so that they are in place before
// QML can build any object through these registrations, since QML builds with no arguments and
// cannot pass a service in.
void registerTypes()
{
    const char* P = kProjectUri;
    // The lambda captures nothing and asks for the client whenever it runs, so it may be set
    // before a client exists and holds no pointer to one that has gone. The other lookups below
    // follow the same pattern and give null without a client.
    ChatServiceLookup::set([]() -> IChatService* {
        IUiClient* client = IUiClient::instance();
        return client ? client->chatService() : nullptr;
    });
    // Hands out the shared pointer itself, so whoever calls it keeps the core service alive while
    // holding the result; without a client the pointer is empty.
    TechnicalInfoModel::setCoreServiceSource([]() -> std::shared_ptr<CoreService> {
        IUiClient* client = IUiClient::instance();
        return client ? client->coreService() : nullptr;
    });
    CallPresenter::setOnlineStatusSource([] {
        IUiClient* client = IUiClient::instance();
        // The local shared pointer keeps the core service alive during the onlineStatus() call. A
        // missing client and a missing core service both count as Offline, so the caller gets a
        // valid status either way.
        const std::shared_ptr<CoreService> core = client ? client->coreService() : nullptr;
        return core ? core->onlineStatus() : CoreApi::OnlineStatus::Offline;
    });
    ContactServiceLookup::set([]() -> IContactService* {
        IUiClient* client = IUiClient::instance();
        return client ? client->contactService() : nullptr;
    });
    ContainerFileServiceLookup::set([]() -> IContainerFileService* {
        IUiClient* client = IUiClient::instance();
        return client ? client->containerFileService() : nullptr;
    });
    AppLinkServiceLookup::set([]() -> AppLinkService* {
        IUiClient* client = IUiClient::instance();
        return client ? client->appLinkService() : nullptr;
    });
    ApplicationSettingsLookup::set([]() -> ApplicationSettings* {
        IUiClient* client = IUiClient::instance();
        return client ? client->applicationSettings() : nullptr;
    });
    ImageViewerProviderLookup::set([]() -> ImageViewerProvider* {
        IUiClient* client = IUiClient::instance();
        UiServiceInterface* ui = client ? client->uiService() : nullptr;
        // The dynamic_cast gives null when the UI service has no image provider or has one of
        // another class, so users of the lookup must expect null even while a client runs.
        return ui ? dynamic_cast<ImageViewerProvider*>(ui->imageViewerProvider()) : nullptr;
    });
    // kProjectModelsUri and kModelsUri join with their first classes.

    // InputFeedback: its meta type, then uncreatable in P
    singleton<AppUtils>(P, "AppUtils", &newInstance<AppUtils>);
    // CssUtils: singleton in P, newInstance
    singleton<FormatUtils>(P, "FormatUtils", &newInstance<FormatUtils>);
    singleton<ImageUtils>(P, "ImageUtils", &newInstance<ImageUtils>);
    singleton<IoUtils>(P, "IoUtils", &newInstance<IoUtils>);
    // Qt's own class, registered under a name without the Q; QML documents must use that name.
    creatable<QSortFilterProxyModel>(P, "SortFilterProxyModel");
    creatable<BlockedContactListModel>(P, "BlockedContactListModel");
    creatable<TextMetrics>(P, "TextMetrics");
    // The registered class is the Qml wrapper, because QML needs a constructor without arguments;
    // the wrapper fetches the container and core services itself. QML sees the name without the
    // prefix, and the same goes for OpenContainerModel below.
    creatable<QmlContainerPresenter>(P, "ContainerPresenter");
    creatable<QmlOpenContainerModel>(P, "OpenContainerModel");
    creatable<ContactDetailsPresenterList>(P, "ContactDetailsPresenterList");
    creatable<ContactDetailsPresenter>(P, "ContactDetailsPresenter");
    creatable<NewChatPresenter>(P, "NewChatPresenter");
    // Needs a provider of its own, as its constructor takes three services besides the parent,
    // which newInstance and newEngineChild cannot supply.
    singleton<ProfilePresenter>(P, "ProfilePresenter", &profilePresenterProvider);
    creatable<MultimediaPresenter>(P, "MultimediaPresenter");
    creatable<ImportFilePresenter>(P, "ImportFilePresenter");
    creatable<ImportAccountDataPresenter>(P, "ImportAccountDataPresenter");
    // Built with the engine as its parent, unlike the utility singletons above, which are built
    // without one.
    singleton<Clipboard>(P, "Clipboard", &newEngineChild<Clipboard>);
    creatable<AudioWave>(P, "AudioWave");
    creatable<DonutProgressBar>(P, "DonutProgressBar");
    creatable<UpdatesChecker>(P, "UpdatesChecker");
    creatable<CursorShapeSetter>(P, "CursorShapeSetter");
    // This model and the next go into com.desktop.project.models, so a document that imports just
    // com.desktop.project does not find them.
    creatable<ChatMessageModel>(kProjectModelsUri, "ChatMessageModel");
    creatable<TechnicalInfoModel>(kProjectModelsUri, "TechnicalInfoModel");
    creatable<ChatContactListModel>(P, "ChatContactListModel");
    enumsOnly(ContactListModelRoles::staticMetaObject, P, "ContactListModelRoles");
    // MessageEntry: uncreatable in P
    // VoiceMessageEntry: uncreatable in P
    // CallMessageEntry: uncreatable in P
    // ReplyMarkup: uncreatable in P
    uncreatable<Navigation>(P, "Navigation", kNavigationReason);
    // Hands over the meta-object alone, so QML can read values such as those of Device's enums. An
    // attempt to build one fails with "Cannot create Device in QML", the text cannotCreateReason
    // makes from the name.
    enumsOnly(Device::staticMetaObject, P, "Device");
    // Chat: uncreatable in P (once the entity is a QObject)
    creatable<ChatListModel>(kModelsUri, "ChatListModel");
    // The list models here belong to com.desktop.models, a module separate from
    // com.desktop.project.models; moving one between them breaks the documents that import it.
    creatable<FilteredChatListModel>(kModelsUri, "FilteredChatListModel");
    creatable<ContactAndChatListModel>(kModelsUri, "ContactAndChatListModel");
    creatable<ContactAndChatListProxyModel>(kModelsUri, "ContactAndChatListProxyModel");
    creatable<ContactListModel>(kModelsUri, "ContactListModel");
    creatable<ChatAdminListFilterProxyModel>(kModelsUri, "ChatAdminListFilterProxyModel");
    creatable<DeviceListModel>(kModelsUri, "DeviceListModel");
    creatable<FilteredContactListModel>(kModelsUri, "FilteredContactListModel");
    creatable<FileInfoListModel>(kModelsUri, "FileInfoListModel");
    creatable<FilteredFileInfoListModel>(kModelsUri, "FilteredFileInfoListModel");
    creatable<FileListModel>(kModelsUri, "FileListModel");
    creatable<CallListModel>(kModelsUri, "CallListModel");
    creatable<ExportFilePresenter>(P, "ExportFilePresenter");
    creatable<ChatPresenter>(P, "ChatPresenter");
    // Built by QML without services; its online status comes through the source set at the top of
    // this function.
    creatable<CallPresenter>(P, "CallPresenter");
    creatable<ContactSearchPresenter>(P, "ContactSearchPresenter");
    creatable<DevicePresenter>(P, "DevicePresenter");
    creatable<MessagesSearchPresenter>(P, "MessagesSearchPresenter");
    creatable<NotificationPresenter>(P, "NotificationPresenter");
    creatable<TextAreaLimiter>(P, "TextAreaLimiter");
    creatable<QmlTextDocumentExtension>(P, "TextDocumentExtension");
    creatable<InputValidator>(P, "InputValidator");
    // Uses designProvider and not clientObject, because the design hangs on the UI service of the
    // asking engine and not on the client.
    singleton<Design>(P, "Design", &designProvider);
    // The accessor is a template argument, so the compiler makes a plain function for each
    // service, which fits the Provider pointer with no captured state. The accessor has to return
    // exactly a pointer to the registered class, or the line does not compile.
    singleton<RegistrationService>(P, "RegistrationService",
                                   &clientObject<RegistrationService, &IUiClient::registrationService>);
    singleton<AppLinkService>(P, "AppLinkService", &clientObject<AppLinkService, &IUiClient::appLinkService>);
    singleton<ClientFeatures>(P, "Features", &clientObject<ClientFeatures, &IUiClient::features>);
    singleton<ClientProperties>(P, "ClientProperties", &clientObject<ClientProperties, &IUiClient::properties>);
    singleton<StatisticService>(P, "StatisticService", &clientObject<StatisticService, &IUiClient::statisticService>);
    singleton<ShareHelper>(P, "ShareHelper", &clientObject<ShareHelper, &IUiClient::shareHelper>);
    singleton<TrayPresenter>(P, "TrayPresenter", &trayPresenterProvider);
    singleton<ApplicationSettings>(P, "ApplicationSettings",
                                   &clientObject<ApplicationSettings, &IUiClient::applicationSettings>);
}

}  // namespace

void UiService_QML::registerQmlTypes()
{
    // The registrations hold for the process: a second start finds them made.
    static const bool registered = [] {
        // The conversions are registered ahead of the types, so they exist before a registered
        // type can be used from QML.
        registerInt64Conversions();
        registerTypes();
        // The value itself means nothing; it gives the static something to hold. The language runs
        // the initialiser once, and a second thread arriving meanwhile waits until it is done.
        return true;
    }();
    Q_UNUSED(registered)
}
