#pragma once

#include "applinkurls.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

// Process-wide constants and tables of the desktop side.
namespace GlobalConstants {

// Single-instance messages.
extern const QString kActivationMessage;
extern const QString kOpenUrlMessagePrefix;

// Keys of the application settings.
namespace SettingsKeys {
extern const QString kAutoDownloadFiles;
extern const QString kAutoDownloadFilesMb;
extern const QString kAutoDownloadImages;
extern const QString kFontSize;
extern const QString kNotificationCount;
extern const QString kNotificationPlacement;
extern const QString kPlayNotificationSound;
extern const QString kShowAuthorInNotification;
extern const QString kShowNotificationInTray;
extern const QString kShowNotifications;
extern const QString kShowPreviewInNotification;
extern const QString kStayInTray;
extern const QString kTheme;
}  // namespace SettingsKeys

// The first is the default.
extern const QStringList kThemeNames;

extern const QString kInternalUrlScheme;
// Host name -> link type, built from AppLinkUrls::AppUrlType's key names:
// "ResendPhoneCode" -> "resend-phone-code".
const QHash<QString, AppLinkUrls::AppUrlType>& internalUrlHosts();

// Known once the core reports it; 0 until then.
extern std::atomic<qint64> deviceBotChatId;

extern const int kContainerFileBlockSize;
extern const QLocale kDefaultLocale;

// Shared by every chat presenter (GUI thread only).
extern QString lastAttachFolder;

extern const QString kWebViewStyleSheetTemplate;
extern const QString kFontFileSuffix;
extern const QString kFontDirectory;
extern const QString kThemedResourceScheme;
// %1 the gradient's identifier, %2 its colour.
extern const QString kSvgGradientTemplate;

// Lower-case file name suffixes without the dot, one list per file kind.
extern const QStringList kAudioExtensions;
extern const QStringList kDocumentExtensions;
extern const QStringList kImageExtensions;
extern const QStringList kTextExtensions;
extern const QStringList kVideoExtensions;
// The kinds in classification order: text 0, video 1, audio 2, image 3,
// document 4 (a suffix in none of them is kind 5).
extern const QVector<QStringList> kFileKindExtensions;

}  // namespace GlobalConstants
