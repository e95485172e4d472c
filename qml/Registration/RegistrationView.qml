import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.controls 1.0
import com.desktop.target 1.0
import ".."

// Signing in and registering: phone, code, two-factor code, login and profile.
TopLevelPage {
    id: view
    objectName: "registrationView"
    title: qsTr("Sign in or create an account")
    text: qsTr("Sign in with your phone number, e-mail address or login, or create a new account.")
    image: Theme.icon("user_20", "accent")
    imageSize: Qt.size(64, 64)
}
