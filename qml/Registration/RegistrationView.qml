import QtQuick 2.15
import QtQuick.Controls 2.15
import com.desktop.project 1.0
import com.desktop.controls 1.0
import com.desktop.target 1.0

// Signing in and registering, one step at a time: the registration service
// decides each next step through its signals and tells each failure as a
// text, shown on the step where it happened.
Page {
    id: view
    objectName: "registrationView"
    title: currentPage ? currentPage.title : ""
    background: Rectangle { color: Style.windowBackground }
    Accessible.role: Accessible.Pane
    Accessible.name: title

    // The step shown: the objectName of its page.
    property string step: "registrationStart"
    readonly property var pages: [startPage, signInPage, emailPage, phonePage, codePage, twoFactorPage,
                                  loginPage, passwordPage, profilePage]
    readonly property Item currentPage: {
        for (let i = 0; i < pages.length; ++i) {
            if (pages[i].objectName === step)
                return pages[i]
        }
        return startPage
    }

    function show(name) {
        for (let i = 0; i < pages.length; ++i)
            pages[i].reset()
        step = name
        currentPage.refocus()
    }

    // Each time the view takes the focus the container is made and opened
    // if it is missing (it may have been deleted meanwhile) before anything
    // reaches the account, and an account half way through goes on where it
    // stopped. A singleton whose object is missing reads as an empty object.
    onActiveFocusChanged: {
        if (!activeFocus)
            return
        if (typeof RegistrationService.activate === "function")
            RegistrationService.activate()
        currentPage.refocus()
    }

    Connections {
        target: RegistrationService
        ignoreUnknownSignals: true
        function onErrorOccurred(details) {
            view.currentPage.showError(details.text !== undefined ? String(details.text) : qsTr("Unknown error"))
            if (view.currentPage === twoFactorPage)
                twoFactorPage.clear()
        }
        function onEmailAuthCodeRequested() {
            codePage.byPhone = false
            codePage.destination = emailPage.address
            codePage.clear()
            view.show("code")
        }
        function onPhoneAuthCodeRequested() {
            codePage.byPhone = true
            codePage.destination = phonePage.number
            codePage.clear()
            view.show("code")
        }
        function onTwoFARequested() {
            twoFactorPage.clear()
            view.show("twoFactor")
        }
        // Told again at each return of the focus: what is typed stays.
        function onProfileSetupRequired() {
            if (view.step !== "profile")
                view.show("profile")
        }
        function onLoginFree() {
            passwordPage.login = loginPage.login
            view.show("newPassword")
        }
        function onLoginTaken() { loginPage.showError(qsTr("This login is already taken. Choose another one.")) }
    }

    Item {
        id: stack
        anchors.fill: parent
        StartPage {
            id: startPage
            anchors.fill: parent
            visible: view.currentPage === this
            focus: visible
            onChosen: view.show(step)
        }
        SignInPage {
            id: signInPage
            anchors.fill: parent
            visible: view.currentPage === this
            focus: visible
            onBack: view.show("registrationStart")
        }
        EmailPage {
            id: emailPage
            anchors.fill: parent
            visible: view.currentPage === this
            focus: visible
            onBack: view.show("registrationStart")
        }
        PhonePage {
            id: phonePage
            anchors.fill: parent
            visible: view.currentPage === this
            focus: visible
            onBack: view.show("registrationStart")
        }
        CodePage {
            id: codePage
            anchors.fill: parent
            visible: view.currentPage === this
            focus: visible
            onBack: view.show(byPhone ? "phone" : "email")
        }
        TwoFactorPage {
            id: twoFactorPage
            anchors.fill: parent
            visible: view.currentPage === this
            focus: visible
            onBack: view.show("signIn")
        }
        LoginPage {
            id: loginPage
            anchors.fill: parent
            visible: view.currentPage === this
            focus: visible
            onBack: view.show("registrationStart")
        }
        PasswordPage {
            id: passwordPage
            anchors.fill: parent
            visible: view.currentPage === this
            focus: visible
            onBack: view.show("newLogin")
        }
        ProfilePage {
            id: profilePage
            anchors.fill: parent
            visible: view.currentPage === this
            focus: visible
        }
    }
}
