pragma Singleton
import QtQuick 2.15

// The product texts: the onboarding pages and the update view.
QtObject {
    readonly property string productName: qsTr("Zorvek")
    readonly property var onboardingPages: [
        { title: qsTr("Private by design"),
          text: qsTr("Every message and call is end-to-end encrypted. Only you and the people you talk to can read them.") },
        { title: qsTr("All your devices"),
          text: qsTr("Link your phone and this computer: your conversations follow you.") },
        { title: qsTr("Free of ads"),
          text: qsTr("No advertising and no tracking, now and later.") }
    ]
    readonly property string updateTitle: qsTr("A new version is available")
    readonly property string updateText: qsTr("Install the update to keep your messages safe and get the latest features.")
    readonly property string updateButton: qsTr("Update now")
}
