import QtQuick 2.15
import QtQuick.Layouts 1.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0

// Every control of the style in its states: normal, hovered (the test puts
// the pointer on "hoverTarget"), pressed, disabled, focused ("focusTarget"
// gets the keyboard focus) and refused.
Flow {
    spacing: Style.margin

    GalleryCard {
        title: "Buttons"
        RowLayout {
            spacing: Style.spacing
            Button { Layout.fillWidth: true; text: "Send"; highlighted: true; objectName: "primaryButton" }
            Button { Layout.fillWidth: true; text: "Hover"; highlighted: true; objectName: "hoverTarget" }
            Button { Layout.fillWidth: true; text: "Pressed"; highlighted: true; down: true }
        }
        RowLayout {
            spacing: Style.spacing
            Button { Layout.fillWidth: true; text: "Cancel"; objectName: "focusTarget" }
            Button { Layout.fillWidth: true; text: "Pressed"; down: true }
            Button { Layout.fillWidth: true; text: "Disabled"; enabled: false }
        }
        RowLayout {
            spacing: Style.spacing
            Button { Layout.fillWidth: true; text: "Delete"; highlighted: true; destructive: true }
            Button { Layout.fillWidth: true; text: "Leave"; destructive: true }
            Button { Layout.fillWidth: true; text: "Off"; highlighted: true; enabled: false }
        }
        RowLayout {
            spacing: Style.spacing
            Button { text: "Attach"; iconName: "attach_20"; flat: true }
            Button { text: "Flat"; flat: true; down: true }
            Button { Layout.fillWidth: true; text: "A very long label that must elide" }
        }
    }

    GalleryCard {
        title: "Selection"
        RowLayout {
            spacing: Style.margin
            ColumnLayout {
                spacing: 0
                CheckBox { text: "Unchecked" }
                CheckBox { text: "Checked"; checked: true }
                CheckBox { text: "Partial"; tristate: true; checkState: Qt.PartiallyChecked }
                CheckBox { text: "Disabled"; checked: true; enabled: false }
            }
            ColumnLayout {
                spacing: 0
                RadioButton { text: "Light"; checked: true }
                RadioButton { text: "Dark" }
                RadioButton { text: "Pressed"; down: true }
                RadioButton { text: "Disabled"; enabled: false }
            }
        }
        Separator { Layout.fillWidth: true }
        RowLayout {
            spacing: Style.margin
            Switch { text: "On"; checked: true }
            Switch { text: "Off" }
            Switch { text: "Disabled"; enabled: false }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: -Style.spacingLarge
            Layout.rightMargin: -Style.spacingLarge
            spacing: 0
            SwitchDelegate { Layout.fillWidth: true; text: "Show notifications"; checked: true }
            CheckDelegate { Layout.fillWidth: true; text: "Play a sound" }
        }
    }

    GalleryCard {
        title: "Entry"
        TextField { Layout.fillWidth: true; placeholderText: "Placeholder" }
        TextField { Layout.fillWidth: true; placeholderText: "Nickname"; text: "Refused value"; error: true }
        TextField { Layout.fillWidth: true; text: "Disabled"; enabled: false }
        PasswordField { Layout.fillWidth: true; text: "secret" }
        SearchField { Layout.fillWidth: true; text: "Anna" }
        ComboBox { Layout.fillWidth: true; model: ["Small", "Medium", "Large"]; currentIndex: 1 }
    }

    GalleryCard {
        title: "Progress"
        Slider { Layout.fillWidth: true; value: 0.4; Accessible.name: "Volume" }
        Slider { Layout.fillWidth: true; value: 0.7; enabled: false; Accessible.name: "Balance" }
        ProgressBar { Layout.fillWidth: true; value: 0.6 }
        RowLayout {
            spacing: Style.margin
            LoadIndicator { progress: 0.25 }
            LoadIndicator { progress: 0.75 }
            LoadIndicator { progress: 1 }
            BusyIndicator { running: true }
        }
    }

    GalleryCard {
        title: "Tabs and tools"
        TabBar {
            Layout.fillWidth: true
            TabButton { text: "Chats" }
            TabButton { text: "Contacts" }
            TabButton { text: "Calls"; enabled: false }
        }
        RowLayout {
            spacing: Style.spacingSmall
            IconButton { iconName: "search_20"; text: "Search" }
            IconButton { iconName: "settings_20"; text: "Settings"; checkable: true; checked: true }
            IconButton { iconName: "more_20"; text: "More"; down: true }
            IconButton { iconName: "delete_20"; text: "Delete"; enabled: false }
            ToolSeparator {}
            RoundButton { iconName: "call_20"; text: "Call" }
            FloatingIconButton { text: "New conversation" }
        }
    }

    GalleryCard {
        title: "Menu"
        PopupBackground {
            Layout.fillWidth: true
            implicitHeight: menuColumn.implicitHeight + 2 * Style.spacingSmall
            Column {
                id: menuColumn
                x: Style.spacingSmall; y: Style.spacingSmall
                width: parent.width - 2 * Style.spacingSmall
                MenuItem { width: parent.width; text: "Reply"; iconName: "back_20" }
                MenuItem { width: parent.width; text: "Copy"; iconName: "copy_20"; highlighted: true }
                MenuItem { width: parent.width; text: "Pinned"; checkable: true; checked: true }
                MenuSeparator { width: parent.width }
                MenuItem { width: parent.width; text: "Forward"; enabled: false }
                MenuItem { width: parent.width; text: "Delete"; iconName: "delete_20"; destructive: true }
            }
        }
    }
}
