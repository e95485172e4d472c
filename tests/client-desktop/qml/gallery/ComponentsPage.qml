import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0

// The common components and the themed ones, as a screen puts them together.
Flow {
    spacing: Style.margin

    GalleryCard {
        title: "Chats"
        PanelHeader {
            Layout.fillWidth: true
            Layout.leftMargin: -Style.margin
            Layout.rightMargin: -Style.margin
            title: "Conversations"
            subtitle: "3 unread"
            backVisible: true
            IconButton { iconName: "add_20"; text: "New" }
        }
        SearchField { Layout.fillWidth: true }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: -Style.margin
            Layout.rightMargin: -Style.margin
            spacing: 0
            ChatDelegate {
                Layout.fillWidth: true
                title: "Anna Schmidt"; subtitle: "See you tomorrow at the station!"
                time: "12:40"; unreadCount: 3; pinned: true
            }
            ChatDelegate {
                Layout.fillWidth: true; selected: true
                title: "Project team with a name too long to be shown"; subtitle: "Boris: the build is green again"
                time: "11:02"; unreadCount: 1500; mentioned: true
            }
            ChatDelegate {
                Layout.fillWidth: true; objectName: "delegateHover"
                title: "Chen Wei"; subtitle: "Voice message"; time: "Mon"; muted: true; unreadCount: 42
            }
            ContactDelegate {
                Layout.fillWidth: true; enabled: false
                title: "Dmitri Ivanov"; subtitle: "last seen recently"
            }
        }
    }

    GalleryCard {
        title: "Messages"
        Item {
            Layout.fillWidth: true
            implicitHeight: other.height
            MessageBubbleBackground {
                id: other
                width: parent.width - 40
                height: otherColumn.implicitHeight + 2 * Style.spacing
                Column {
                    id: otherColumn
                    x: Style.spacingLarge; y: Style.spacing
                    width: parent.width - 2 * Style.spacingLarge
                    spacing: Style.spacingSmall
                    MessageHeader { width: parent.width; author: "Anna Schmidt"; time: "12:38" }
                    MessageText { width: parent.width; text: "Is the train still at nine? I'd rather take the earlier one." }
                }
            }
        }
        Item {
            Layout.fillWidth: true
            implicitHeight: own.height
            MessageBubbleBackground {
                id: own
                own: true
                anchors.right: parent.right
                width: parent.width - 80
                height: ownColumn.implicitHeight + 2 * Style.spacing
                Column {
                    id: ownColumn
                    x: Style.spacingLarge; y: Style.spacing
                    width: parent.width - 2 * Style.spacingLarge
                    spacing: Style.spacingSmall
                    MessageText { width: parent.width; text: "Nine is fine, see you there." }
                    MessageHeader { width: parent.width; time: "12:40"; own: true; status: DeliveryIndicator.Status.Read }
                }
            }
        }
        RowLayout {
            spacing: Style.spacing
            DeliveryIndicator { status: DeliveryIndicator.Status.Pending }
            DeliveryIndicator { status: DeliveryIndicator.Status.Sent }
            DeliveryIndicator { status: DeliveryIndicator.Status.Delivered }
            DeliveryIndicator { status: DeliveryIndicator.Status.Read }
            DeliveryIndicator { status: DeliveryIndicator.Status.Failed }
            Item { Layout.fillWidth: true }
            UnreadIndicator { count: 7 }
            UnreadIndicator { count: 128; muted: true }
            MentionIndicator {}
        }
        RowLayout {
            spacing: Style.spacing
            Avatar { name: "Anna Schmidt"; size: Style.avatarSizeSmall }
            Avatar { name: "boris" }
            Avatar { name: "Élodie Ørsted" }
            Avatar { name: "Чен Вэй" }
            Avatar { name: "  " }
        }
    }

    GalleryCard {
        title: "Forms"
        EntryField { Layout.fillWidth: true; label: "Name"; text: "Anna" }
        EntryField { Layout.fillWidth: true; label: "Phone"; text: "12"; errorText: "The number is too short." }
        ExtendedTextField { Layout.fillWidth: true; placeholderText: "Phone number"; prefix: "+49"; text: "30 1234567"; maximumLength: 15 }
        // Wrapped texts beside a layout: the toasts size themselves from the
        // width they are given, outside the layout's own pass.
        Item {
            Layout.fillWidth: true
            implicitHeight: toasts.height
            Column {
                id: toasts
                width: parent.width
                spacing: Style.spacing
                Toast { width: parent.width; text: "Link copied" }
                Toast { width: parent.width; text: "No connection"; error: true; actionText: "Retry" }
            }
        }
    }

    GalleryCard {
        title: "Country"
        CountryCodePicker { Layout.fillWidth: true; implicitHeight: 200; objectName: "galleryPicker" }
    }

    GalleryCard {
        title: "Empty"
        Item {
            Layout.fillWidth: true
            implicitHeight: empty.height
            EmptyState {
                id: empty
                width: 248
                anchors.horizontalCenter: parent.horizontalCenter
                title: "No conversations yet"
                text: "Start one with a contact from your list."
            }
        }
    }

    GalleryCard {
        title: "Call and header"
        CallBackground {
            Layout.fillWidth: true
            implicitHeight: 96
            radius: Style.radius
            Column {
                anchors.centerIn: parent
                spacing: Style.spacingSmall
                Avatar { anchors.horizontalCenter: parent.horizontalCenter; name: "Chen Wei" }
                Text { text: "01:24"; color: "#ffffff"; font: Style.bodyFont; anchors.horizontalCenter: parent.horizontalCenter }
            }
        }
        WorkspaceHeaderBackground {
            Layout.fillWidth: true
            implicitHeight: Style.headerHeight
            Text { x: Style.margin; anchors.verticalCenter: parent.verticalCenter; text: "Anna Schmidt"; font: Style.subtitleFont; color: Style.textTitle }
        }
    }
}
