import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// The settings over the main view: the list of pages on the left, the chosen
// page on the right. Every change takes effect at once; there is nothing to
// save.
Dialog {
    id: dialog
    objectName: "settingsDialog"
    title: qsTr("Settings")
    parent: Overlay.overlay
    width: parent ? Math.min(880, parent.width - 2 * Style.adaptiveMargin) : 880
    height: parent ? Math.min(640, parent.height - 2 * Style.adaptiveMargin) : 640
    padding: 0
    topPadding: Style.spacing

    readonly property var pages: [
        { name: "profile", title: qsTr("Profile"), icon: "user_20" },
        { name: "notifications", title: qsTr("Notifications"), icon: "notifications_20" },
        { name: "downloads", title: qsTr("Automatic downloads"), icon: "download_20" },
        { name: "appearance", title: qsTr("Fonts and theme"), icon: "edit_20" },
        { name: "container", title: qsTr("Data on this computer"), icon: "lock_20" },
        { name: "devices", title: qsTr("Devices"), icon: "chats_20" },
        { name: "technical", title: qsTr("Technical information"), icon: "file_20" },
        { name: "blocked", title: qsTr("Blocked contacts"), icon: "contacts_20" }
    ]
    property int currentPage: 0

    function pageLoaded(item, page) {
        item.objectName = pages[page].name + "SettingsPage"
        item.toasts = toasts
        item.pageRequested.connect(showPage)
    }

    function showPage(name) {
        for (let i = 0; i < pages.length; ++i) {
            if (pages[i].name === name)
                currentPage = i
        }
        open()
    }
    onOpened: pageList.forceActiveFocus(Qt.TabFocusReason)

    contentItem: Item {
        ListView {
            id: pageList
            objectName: "settingsPages"
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: 260
            clip: true
            model: dialog.pages
            currentIndex: dialog.currentPage
            activeFocusOnTab: true
            keyNavigationEnabled: true
            boundsBehavior: Flickable.StopAtBounds
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Settings pages")
            onCurrentIndexChanged: dialog.currentPage = currentIndex
            // The list holds the keys, not its entries: it is one stop for
            // Tab, the arrows choose the page, and the chosen one shows the
            // ring while the keys are there from the keyboard.
            property bool keyed: true
            Keys.onPressed: function (event) { keyed = true; event.accepted = false }
            onActiveFocusChanged: if (!activeFocus) keyed = true
            delegate: ItemDelegate {
                id: entry
                objectName: "settingsPage:" + modelData.name
                width: ListView.view.width
                text: modelData.title
                highlighted: index === dialog.currentPage
                focusPolicy: Qt.NoFocus
                Accessible.role: Accessible.PageTab
                // The keys leave the page that goes, for the list.
                onClicked: {
                    pageList.keyed = false
                    pageList.forceActiveFocus(Qt.MouseFocusReason)
                    dialog.currentPage = index
                }
                FocusRing {
                    objectName: "settingsPageFocusRing"
                    parent: entry.background
                    control: null
                    shown: entry.ListView.isCurrentItem && pageList.activeFocus && pageList.keyed
                    radius2: Style.radiusSmall
                    anchors.margins: 0
                }
                contentItem: Row {
                    spacing: Style.spacingLarge
                    IconImage {
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.icon
                        tint: entry.highlighted ? "accent" : "normal"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: entry.availableWidth - Style.iconSize - parent.spacing
                        text: entry.text
                        textFormat: Text.PlainText
                        font: entry.highlighted ? Style.bodyMediumFont : Style.bodyFont
                        color: entry.highlighted ? Style.accentText : Style.textPrimary
                        elide: Text.ElideRight
                    }
                }
            }
        }
        Separator {
            id: edge
            vertical: true
            anchors { left: pageList.right; top: parent.top; bottom: parent.bottom }
        }
        StackLayout {
            id: stack
            anchors { left: edge.right; right: parent.right; top: parent.top; bottom: parent.bottom }
            currentIndex: dialog.currentPage
            // Built when first shown: a page's models read when they are
            // made. Declared one by one, so that the dialogs of a page stay
            // in the object tree of the window.
            Loader { active: 0 === dialog.currentPage || item !== null; source: "ProfilePage.qml"
                     onLoaded: dialog.pageLoaded(item, 0) }
            Loader { active: 1 === dialog.currentPage || item !== null; source: "NotificationsPage.qml"
                     onLoaded: dialog.pageLoaded(item, 1) }
            Loader { active: 2 === dialog.currentPage || item !== null; source: "DownloadsPage.qml"
                     onLoaded: dialog.pageLoaded(item, 2) }
            Loader { active: 3 === dialog.currentPage || item !== null; source: "AppearancePage.qml"
                     onLoaded: dialog.pageLoaded(item, 3) }
            Loader { active: 4 === dialog.currentPage || item !== null; source: "ContainerPage.qml"
                     onLoaded: dialog.pageLoaded(item, 4) }
            Loader { active: 5 === dialog.currentPage || item !== null; source: "DevicesPage.qml"
                     onLoaded: dialog.pageLoaded(item, 5) }
            Loader { active: 6 === dialog.currentPage || item !== null; source: "TechnicalInfoPage.qml"
                     onLoaded: dialog.pageLoaded(item, 6) }
            Loader { active: 7 === dialog.currentPage || item !== null; source: "BlockedContactsPage.qml"
                     onLoaded: dialog.pageLoaded(item, 7) }
        }
        ToastManager {
            id: toasts
            objectName: "settingsToasts"
            anchors { horizontalCenter: stack.horizontalCenter; bottom: parent.bottom; bottomMargin: Style.margin }
            maximumWidth: stack.width - 2 * Style.margin
            z: 1
        }
    }
    footer: DialogFooter {
        Button { objectName: "settingsClose"; text: qsTr("Close"); onClicked: dialog.close() }
    }
}
