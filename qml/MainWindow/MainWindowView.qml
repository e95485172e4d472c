import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0

// The main view: the side bar, the central panel with the chat list (its
// width kept by the window) and the conversation workspace.
Page {
    id: view
    objectName: "mainWindowView"
    title: qsTr("Chats")
    background: Rectangle { color: Style.windowBackground }
    Accessible.role: Accessible.Pane
    Accessible.name: title

    readonly property int minimumPanelWidth: 260
    readonly property int minimumWorkspaceWidth: 360
    readonly property var window: ApplicationWindow.window
    readonly property real storedPanelWidth: window && window.centralPanelWidth !== undefined
                                             ? window.centralPanelWidth : 320
    // Within bounds whatever was stored and however narrow the window is.
    readonly property real panelWidth: Math.max(minimumPanelWidth,
        Math.min(storedPanelWidth, width - sideBar.width - minimumWorkspaceWidth))

    function setPanelWidth(value) {
        const widest = Math.max(minimumPanelWidth, width - sideBar.width - minimumWorkspaceWidth)
        if (window && window.centralPanelWidth !== undefined)
            window.centralPanelWidth = Math.round(Math.max(minimumPanelWidth, Math.min(value, widest)))
    }

    Rectangle {
        id: sideBar
        objectName: "sideBar"
        width: Style.controlHeight + 2 * Style.spacingLarge
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        color: Style.panelBackground
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: Style.spacingLarge
            spacing: Style.spacing
            IconButton { objectName: "sideChats"; iconName: "chats_20"; text: qsTr("Chats"); checkable: true; checked: true }
            IconButton { objectName: "sideContacts"; iconName: "contacts_20"; text: qsTr("Contacts") }
            IconButton { objectName: "sideCalls"; iconName: "call_20"; text: qsTr("Calls") }
        }
        IconButton {
            objectName: "sideSettings"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Style.spacingLarge
            iconName: "settings_20"
            text: qsTr("Settings")
        }
    }

    Item {
        id: centralPanel
        objectName: "centralPanel"
        anchors { left: sideBar.right; top: parent.top; bottom: parent.bottom }
        width: view.panelWidth

        PanelHeader {
            id: panelHeader
            anchors { left: parent.left; right: parent.right; top: parent.top }
            title: qsTr("Chats")
            IconButton { objectName: "newChat"; iconName: "add_20"; text: qsTr("New chat") }
        }
        SearchField {
            id: search
            objectName: "chatSearch"
            anchors { left: parent.left; right: parent.right; top: panelHeader.bottom; margins: Style.spacingLarge }
        }
        EmptyState {
            objectName: "chatListPlaceholder"
            anchors { left: parent.left; right: parent.right; margins: Style.marginLarge }
            anchors.verticalCenter: parent.verticalCenter
            image: CustomImages.emptyChats
            title: qsTr("No chats yet")
            text: qsTr("Your conversations appear here.")
        }
    }

    // The edge between the panel and the workspace; dragging it resizes the
    // panel.
    Separator {
        id: edge
        vertical: true
        anchors { left: centralPanel.right; top: parent.top; bottom: parent.bottom }
    }
    MouseArea {
        objectName: "panelResizer"
        anchors { horizontalCenter: edge.horizontalCenter; top: parent.top; bottom: parent.bottom }
        width: Style.spacing
        cursorShape: Qt.SplitHCursor
        property real pressX: 0
        property real pressWidth: 0
        onPressed: function (mouse) { pressX = mapToItem(view, mouse.x, 0).x; pressWidth = view.panelWidth }
        onPositionChanged: function (mouse) {
            if (pressed)
                view.setPanelWidth(pressWidth + mapToItem(view, mouse.x, 0).x - pressX)
        }
    }

    Item {
        id: workspace
        objectName: "workspace"
        anchors { left: edge.right; right: parent.right; top: parent.top; bottom: parent.bottom }
        Column {
            anchors.centerIn: parent
            spacing: Style.marginLarge
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: CustomImages.logo
                sourceSize: CustomImages.logoSize
                Accessible.ignored: true
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Select a chat to start messaging")
                font: Style.subtitleFont
                color: Style.textSecondary
            }
        }
    }
}
