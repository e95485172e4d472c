pragma Singleton
import QtQuick 2.15

// The product's own pictures: the logo and the empty-state drawings, with
// the sizes they are drawn at.
QtObject {
    readonly property url logo: Qt.resolvedUrl("images/logo.svg")
    readonly property size logoSize: Qt.size(96, 96)
    readonly property url trayIcon: Qt.resolvedUrl("images/linux-tray-icon.svg")
    readonly property url emptyChats: Qt.resolvedUrl("images/empty_chats.svg")
    readonly property url emptySearch: Qt.resolvedUrl("images/empty_search.svg")
    readonly property size emptyStateSize: Qt.size(160, 120)

    readonly property var imageNames: ["logo", "linux-tray-icon", "empty_chats", "empty_search", "app_icon"]
}
