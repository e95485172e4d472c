#pragma once

// Values shared by the core's source files. They are built during static
// initialisation and never change; any thread reads them without a lock.

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace CoreApi {

// The logging areas in their fixed order; the area switches of logs.ini and
// the core's log operations walk this list.
inline const QStringList kLogAreas = {
    QStringLiteral("front"), QStringLiteral("smapi"), QStringLiteral("audio"), QStringLiteral("utils"),
    QStringLiteral("accnt"), QStringLiteral("calls"), QStringLiteral("chats"), QStringLiteral("cntcs"),
    QStringLiteral("devcs"), QStringLiteral("files"), QStringLiteral("srinf"), QStringLiteral("stngs"),
    QStringLiteral("state"), QStringLiteral("ucnts"), QStringLiteral("mesgs"), QStringLiteral("other"),
};

// Logging category names, c.<area>.<layer>. Layers: ap server and message
// APIs, cn controllers, md models, st storages, nt network transport, ut
// utilities, cr crypto container; three components use a layer of two blanks.
namespace LogCategory {
inline constexpr char kFrontNt[] = "c.front.nt";
inline constexpr char kSmapiNt[] = "c.smapi.nt";
inline constexpr char kUtilsUt[] = "c.utils.ut";
inline constexpr char kUtilsAp[] = "c.utils.ap";
inline constexpr char kUtilsNt[] = "c.utils.nt";
inline constexpr char kCntcsAp[] = "c.cntcs.ap";
inline constexpr char kChatsAp[] = "c.chats.ap";
inline constexpr char kSrinfAp[] = "c.srinf.ap";
inline constexpr char kCallsAp[] = "c.calls.ap";
inline constexpr char kCallsMd[] = "c.calls.md";
inline constexpr char kCallsCn[] = "c.calls.cn";
inline constexpr char kCallsNt[] = "c.calls.nt";
inline constexpr char kMesgsAp[] = "c.mesgs.ap";
inline constexpr char kFilesAp[] = "c.files.ap";
inline constexpr char kFilesCr[] = "c.files.cr";
inline constexpr char kCntcsSt[] = "c.cntcs.st";
inline constexpr char kMesgsSt[] = "c.mesgs.st";
inline constexpr char kOtherSt[] = "c.other.st";
inline constexpr char kChatsSt[] = "c.chats.st";
inline constexpr char kAccntSt[] = "c.accnt.st";
inline constexpr char kStngsSt[] = "c.stngs.st";
inline constexpr char kCallsSt[] = "c.calls.st";
inline constexpr char kStngsUt[] = "c.stngs.ut";
inline constexpr char kAccntMd[] = "c.accnt.md";
inline constexpr char kCntcsMd[] = "c.cntcs.md";
inline constexpr char kSrinfMd[] = "c.srinf.md";
inline constexpr char kChatsMd[] = "c.chats.md";
inline constexpr char kMesgsMd[] = "c.mesgs.md";
inline constexpr char kAccntCn[] = "c.accnt.cn";
inline constexpr char kDevcsCn[] = "c.devcs.cn";
inline constexpr char kSrinfCn[] = "c.srinf.cn";
inline constexpr char kCntcsCn[] = "c.cntcs.cn";
inline constexpr char kChatsCn[] = "c.chats.cn";
inline constexpr char kAudioCn[] = "c.audio.cn";
inline constexpr char kOtherUt[] = "c.other.ut";
// The core itself and the TLS configuration of the server connections.
inline constexpr char kOther[] = "c.other.  ";
// The container manager.
inline constexpr char kFiles[] = "c.files.  ";
// The state dispatcher.
inline constexpr char kState[] = "c.state.  ";
}  // namespace LogCategory

// Property texts of analytics events, filled with QString::arg.
namespace Analytics {
// Event type 3, a text or file message queued: %1 message type, %2 chat type.
inline const QString kMessageSentProperties = QStringLiteral("{\"Message Type\": \"%1\", \"Chat Type\": \"%2\"}");
inline const QString kMessageTypeText = QStringLiteral("Text");
inline const QString kMessageTypeOther = QStringLiteral("Other");
inline const QString kMessageTypeImage = QStringLiteral("Image");
inline const QString kMessageTypeFile = QStringLiteral("File");
// User properties sent with event type 3, matching the message type.
inline const QString kMessagesSentText =
    QStringLiteral("{\"$add\":{\"Messages Sent Total\":1, \"Messages Sent Text\":1}}");
inline const QString kMessagesSentImage =
    QStringLiteral("{\"$add\":{\"Messages Sent Total\":1, \"Messages Sent Image\":1}}");
inline const QString kMessagesSentFile =
    QStringLiteral("{\"$add\":{\"Messages Sent Total\":1, \"Messages Sent File\":1}}");
inline const QString kMessagesSentOther =
    QStringLiteral("{\"$add\":{\"Messages Sent Total\":1, \"Messages Sent Other\":1}}");
inline const QString kChatTypeGroupSecret = QStringLiteral("Group Secret");
inline const QString kChatTypeGroupComments = QStringLiteral("Group Comments");
inline const QString kChatTypeSavedMessages = QStringLiteral("Saved Messages");
inline const QString kChatTypeSingleSecret = QStringLiteral("Single Secret");
// Event type 11, chat operations: %1 "Single Secret" or "Group Secret".
inline const QString kChatTypeProperties = QStringLiteral("{\"Chat Type\": \"%1\"}");
// Event type 12, a voice call started: %1 "Single" or "Group".
inline const QString kCallTypeProperties = QStringLiteral("{\"Call Type\": \"%1\"}");
inline const QString kCallTypeSingle = QStringLiteral("Single");
inline const QString kCallTypeGroup = QStringLiteral("Group");
// Event type 13, chat messages requested with a channel name: %1 the name.
inline const QString kChannelNameProperties = QStringLiteral("{\"Channel Name\": \"%1\"}");
}  // namespace Analytics

// Sections and keys of the container's key-value settings store.
namespace SettingsKeys {
// Session values of the own account; clearing the section drops them all.
inline const QString kSessionSection = QStringLiteral("Session:UNIQUESESSION");
inline const QString kCurrentCredential = QStringLiteral("CurrentCredential");
inline const QString kCurrentCredentialOrigin = QStringLiteral("CurrentCredentialOrigin");
inline const QString kLastCheckLoginDate = QStringLiteral("LastCheckLoginDateKey");
inline const QString kRegSessionId = QStringLiteral("RegSessionIDKey");
inline const QString kRegSessionTmpPassword = QStringLiteral("RegSessionTmpPasswd");
inline const QString kRegSessionEndDate = QStringLiteral("RegSessionEndDate");
inline const QString kRegSessionCodeValidTill = QStringLiteral("RegSessionCodeValidTill");
inline const QString kRegSessionCodeChangePossibleFrom = QStringLiteral("RegSessionCodeChangePossibleFrom");
inline const QString kRegRepeatAuthorization = QStringLiteral("RegRepeatAutorizKey");
inline const QString kSalt = QStringLiteral("Salt");
inline const QString kTestMark = QStringLiteral("TestMark");
inline const QString kAccountNamePublished = QStringLiteral("__AccountNamePublished");
inline const QString kTlsSessionTicketFrontend = QStringLiteral("TlsSessionTicketFrontend");
inline const QString kTlsSessionTicketFrontendValidTill = QStringLiteral("TlsSessionTicketFrontendValidTill");
inline const QString kTlsSessionTicketSmapi = QStringLiteral("TlsSessionTicketSmapi");
inline const QString kTlsSessionTicketSmapiValidTill = QStringLiteral("TlsSessionTicketSmapiValidTill");

inline const QString kClientSettingsSection = QStringLiteral("ClientSettings");
inline const QString kClientSettingsHash = QStringLiteral("ClientSettingsHash");
inline const QString kClientSettingsValue = QStringLiteral("ClientSettingsValue");
inline const QString kCachedHorizonsSection = QStringLiteral("CachedHorizons");
inline const QString kCachedHorizons = QStringLiteral("CachedHorizons");
inline const QString kNeedCheckPublishMyDataWithCredentialAsName =
    QStringLiteral("__NeedCheckPublishMyDataWithCredentialAsName");
inline const QString kNeedUpdateSelfTag = QStringLiteral("__NeedUpdateSelfTag");
// Followed by the push-token kind as a decimal number.
inline const QString kTokenToUploadPrefix = QStringLiteral("TokenToUpload");
inline const QString kAlreadyUploadedTokenPrefix = QStringLiteral("AlreadyUploadedToken");
}  // namespace SettingsKeys

// Names in the client settings the server sends.
namespace ClientSettings {
inline const QString kSmapiEndpoint = QStringLiteral("smapi.endpoint");
inline const QString kSmapiEndpointTest = QStringLiteral("smapi.endpoint.test");
inline const QString kChannelsToSubscribe = QStringLiteral("channelsToSubscribe");
inline const QString kChannelsToSubscribeTesting = QStringLiteral("channelsToSubscribeTesting");
}  // namespace ClientSettings

// Storage names and SQL.
namespace Storage {
// Key of the container's own schema version in storageMigrationVersionsTable.
inline const QString kContainerVersionKey = QStringLiteral("ContainerVersionKey");
// Replaces every "#" of the container's file path in its SQLite URIs.
inline const QString kEscapedHash = QStringLiteral("%23");
inline const QString kPathSeparator = QStringLiteral("/");
// Marks that the old JSON settings file has been moved into the settings table.
inline const QString kMigrationFromJsonDone = QStringLiteral("MIGRATION_FROM_JSON_FILE_TO_SQLITE_COMPETED");
inline const QString kCreateContactsSyncSessionTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS ContactsSyncSession(id INTEGER PRIMARY KEY NOT NULL, contactsForImportCount "
    "INTEGER, normalizedPhonesCount INTEGER, serverReplyTimestamp INTEGER, importedContactsCount INTEGER);");
inline const QString kCallsTable = QStringLiteral("Calls");
}  // namespace Storage

// A display name with a match holds invalid characters; the sanitiser removes
// all matches.
inline const QRegularExpression kDisplayNameInvalidCharacters{QStringLiteral("\\a|\\f|\\n|\\r|\\t|\\v")};
// The text-entity JSON of an empty entity list.
inline const QByteArray kEmptyTextEntities = QByteArrayLiteral("{}");
// Hash type sent when a file upload is prepared.
inline const QByteArray kFileHashType = QByteArrayLiteral("sha256");
// The message-service access token until a real one is stored.
inline const QByteArray kPlaceholderAccessToken(64, '0');
// Login of the support contact.
inline const QString kSupportLogin = QStringLiteral("support_bot");
// Display name of a contact whose details have not been loaded.
inline const QString kNotLoadedName = QStringLiteral("Not Loaded");

}  // namespace CoreApi
