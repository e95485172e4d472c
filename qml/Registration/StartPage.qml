import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import com.desktop.controls 1.0
import com.desktop.target 1.0

// The way in: signing in to an account, or one of the ways to make one.
RegistrationPage {
    id: page
    objectName: "registrationStart"
    title: qsTr("Sign in or create an account")
    text: qsTr("Sign in with your login and password, or create a new account with your e-mail address, your phone number or a login of your choice.")
    showSubmit: false
    canGoBack: false
    firstField: signIn
    image: CustomImages.logo
    imageSize: CustomImages.logoSize

    signal chosen(string step)

    Button {
        id: signIn
        objectName: "startSignIn"
        Layout.fillWidth: true
        highlighted: true
        focus: true
        text: qsTr("Sign in")
        onClicked: page.chosen("signIn")
    }
    Button {
        objectName: "startEmail"
        Layout.fillWidth: true
        text: qsTr("Create an account with e-mail")
        onClicked: page.chosen("email")
    }
    Button {
        objectName: "startPhone"
        Layout.fillWidth: true
        text: qsTr("Create an account with a phone number")
        onClicked: page.chosen("phone")
    }
    Button {
        objectName: "startLogin"
        Layout.fillWidth: true
        flat: true
        text: qsTr("Create an account with a login")
        onClicked: page.chosen("newLogin")
    }
}
