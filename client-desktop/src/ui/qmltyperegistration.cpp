// What QML knows of the program: the Int64 conversions, then the types of the
// three modules in their fixed order. A class not yet in the program keeps its
// place as a comment; its line goes there when the class arrives.

#include "applicationsettings.h"
#include "applinkservice.h"
#include "apputils.h"
#include "clientfeatures.h"
#include "clientproperties.h"
#include "design.h"
#include "imageutils.h"
#include "int64conversions.h"
#include "ioutils.h"
#include "itraypresenter.h"
#include "navigation.h"
#include "notificationpresenter.h"
#include "services/registrationservice.h"
#include "services/statisticservice.h"
#include "qmlregistration.h"
#include "sharehelper.h"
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
    for (QObject* object = engine; object; object = object->parent()) {
        if (auto* service = qobject_cast<UiService_QML*>(object))
            return service;
    }
    IUiClient* client = IUiClient::instance();
    return client ? qobject_cast<UiService_QML*>(client->uiService()) : nullptr;
}

QObject* designProvider(QQmlEngine* engine, QJSEngine*)
{
    UiService_QML* service = uiServiceOf(engine);
    return service ? programOwned(service->design()) : nullptr;
}

QObject* trayPresenterProvider(QQmlEngine* engine, QJSEngine*)
{
    UiService_QML* service = uiServiceOf(engine);
    return service ? programOwned(service->trayPresenter()) : nullptr;
}

const QString kNavigationReason =
    QStringLiteral("The Navigation object is intended to be a single-instance context property");

void registerTypes()
{
    const char* P = kProjectUri;
    // kProjectModelsUri and kModelsUri join with their first classes.

    // InputFeedback: its meta type, then uncreatable in P
    singleton<AppUtils>(P, "AppUtils", &newInstance<AppUtils>);
    // CssUtils: singleton in P, newInstance
    // FormatUtils: singleton in P, newInstance
    singleton<ImageUtils>(P, "ImageUtils", &newInstance<ImageUtils>);
    singleton<IoUtils>(P, "IoUtils", &newInstance<IoUtils>);
    creatable<QSortFilterProxyModel>(P, "SortFilterProxyModel");
    // BlockedContactListModel: creatable in P
    // TextMetrics: creatable in P
    // ContainerPresenter: creatable in P
    // OpenContainerModel: creatable in P
    // ContactDetailsPresenterList: creatable in P
    // ContactDetailsPresenter: creatable in P
    // NewChatPresenter: creatable in P
    // ProfilePresenter: singleton in P, newEngineChild
    // MultimediaPresenter: creatable in P
    // ImportFilePresenter: creatable in P
    // ImportAccountDataPresenter: creatable in P
    // Clipboard: singleton in P, newEngineChild
    // AudioWave: creatable in P
    // DonutProgressBar: creatable in P
    creatable<UpdatesChecker>(P, "UpdatesChecker");
    // CursorShapeSetter: creatable in P
    // ChatMessageModel: creatable in kProjectModelsUri
    // TechnicalInfoModel: creatable in kProjectModelsUri
    // ChatContactListModel: creatable in P
    // ContactListModelRoles: enumsOnly in P
    // MessageEntry: uncreatable in P
    // VoiceMessageEntry: uncreatable in P
    // CallMessageEntry: uncreatable in P
    // ReplyMarkup: uncreatable in P
    uncreatable<Navigation>(P, "Navigation", kNavigationReason);
    // Device: uncreatable in P
    // Chat: uncreatable in P
    // ChatListModel: creatable in kModelsUri
    // FilteredChatListModel: creatable in kModelsUri
    // ContactAndChatListModel: creatable in kModelsUri
    // ContactAndChatListProxyModel: creatable in kModelsUri
    // ContactListModel: creatable in kModelsUri
    // ChatAdminListFilterProxyModel: creatable in kModelsUri
    // DeviceListModel: creatable in kModelsUri
    // FilteredContactListModel: creatable in kModelsUri
    // FileInfoListModel: creatable in kModelsUri
    // FilteredFileInfoListModel: creatable in kModelsUri
    // FileListModel: creatable in kModelsUri
    // CallListModel: creatable in kModelsUri
    // ExportFilePresenter: creatable in P
    // ChatPresenter: creatable in P
    // CallPresenter: creatable in P
    // ContactSearchPresenter: creatable in P
    // DevicePresenter: creatable in P
    // MessagesSearchPresenter: creatable in P
    creatable<NotificationPresenter>(P, "NotificationPresenter");
    // TextAreaLimiter: creatable in P
    // TextDocumentExtension (QmlTextDocumentExtension): creatable in P
    // InputValidator: creatable in P
    singleton<Design>(P, "Design", &designProvider);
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
        registerInt64Conversions();
        registerTypes();
        return true;
    }();
    Q_UNUSED(registered)
}
