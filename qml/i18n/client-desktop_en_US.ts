<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en_US">
<context>
    <name>AccountService</name>
    <message>
        <source>Invalid code. Try again.</source>
        <translation>Invalid code. Try again.</translation>
    </message>
    <message>
        <source>Internal error.</source>
        <translation>Internal error.</translation>
    </message>
    <message>
        <source>Network error.</source>
        <translation>Network error.</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Unknown error.</translation>
    </message>
</context>
<context>
    <name>Application</name>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Exit</translation>
    </message>
</context>
<context>
    <name>ApplicationSettings</name>
    <message>
        <source>Small</source>
        <translation>Small</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Medium</translation>
    </message>
    <message>
        <source>Large</source>
        <translation>Large</translation>
    </message>
    <message>
        <source>Invalid</source>
        <translation>Invalid</translation>
    </message>
</context>
<context>
    <name>Chat</name>
    <message>
        <source>Private messages</source>
        <translation>Private messages</translation>
    </message>
</context>
<context>
    <name>ContainerPresenter</name>
    <message>
        <source>File error.</source>
        <translation>File error.</translation>
    </message>
</context>
<context>
    <name>ContainerService</name>
    <message>
        <source>Internal error.</source>
        <translation>Internal error.</translation>
    </message>
    <message>
        <source>Password isn't match.</source>
        <translation>Password isn't match.</translation>
    </message>
    <message>
        <source>Version isn't supported.</source>
        <translation>Version isn't supported.</translation>
    </message>
    <message>
        <source>Account isn't match.</source>
        <translation>Account isn't match.</translation>
    </message>
    <message>
        <source>Data is corrupted.</source>
        <translation>Data is corrupted.</translation>
    </message>
</context>
<context>
    <name>Design</name>
    <message>
        <source>Light</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>Dark</source>
        <translation>Dark</translation>
    </message>
    <message>
        <source>Invalid</source>
        <translation>Invalid</translation>
    </message>
</context>
<context>
    <name>FormatUtils</name>
    <message>
        <source>Invalid</source>
        <translation>Invalid</translation>
    </message>
    <message>
        <source>%1 B</source>
        <translation>%1 B</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Yesterday</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Today</translation>
    </message>
    <message numerus="yes">
        <source>%n secs</source>
        <comment>duration</comment>
        <translation>
            <numerusform>%n secs</numerusform><numerusform>%n secs</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n mins</source>
        <comment>duration</comment>
        <translation>
            <numerusform>%n mins</numerusform><numerusform>%n mins</numerusform></translation>
    </message>
    <message>
        <source>%1K</source>
        <translation>%1K</translation>
    </message>
</context>
<context>
    <name>ImportDataView</name>
    <message>
        <source>Importing your data</source>
        <translation>Importing your data</translation>
    </message>
    <message>
        <source>Your chats and contacts are being brought over from your other device. Keep both devices online.</source>
        <translation>Your chats and contacts are being brought over from your other device. Keep both devices online.</translation>
    </message>
    <message>
        <source>Importing</source>
        <translation>Importing</translation>
    </message>
</context>
<context>
    <name>MainWindowView</name>
    <message>
        <source>Chats</source>
        <translation>Chats</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Calls</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>New chat</source>
        <translation>New chat</translation>
    </message>
    <message>
        <source>No chats yet</source>
        <translation>No chats yet</translation>
    </message>
    <message>
        <source>Your conversations appear here.</source>
        <translation>Your conversations appear here.</translation>
    </message>
    <message>
        <source>Select a chat to start messaging</source>
        <translation>Select a chat to start messaging</translation>
    </message>
</context>
<context>
    <name>NeedRecreateContainer</name>
    <message>
        <source>Your data needs to be set up again</source>
        <translation>Your data needs to be set up again</translation>
    </message>
    <message>
        <source>The encrypted storage of this computer cannot be used any more. It will be created anew when you sign in.</source>
        <translation>The encrypted storage of this computer cannot be used any more. It will be created anew when you sign in.</translation>
    </message>
</context>
<context>
    <name>OnboardingView</name>
    <message>
        <source>Skip</source>
        <translation>Skip</translation>
    </message>
    <message>
        <source>Get started</source>
        <translation>Get started</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Next</translation>
    </message>
</context>
<context>
    <name>OpenContainerModel</name>
    <message>
        <source>Container opening is already in progress</source>
        <translation>Container opening is already in progress</translation>
    </message>
    <message>
        <source>The container is already opened</source>
        <translation>The container is already opened</translation>
    </message>
    <message>
        <source>Invalid container password</source>
        <translation>Invalid container password</translation>
    </message>
    <message>
        <source>Unknown container error</source>
        <translation>Unknown container error</translation>
    </message>
</context>
<context>
    <name>RegistrationService</name>
    <message>
        <source>Unable to connect to the server. Please try again.</source>
        <translation>Unable to connect to the server. Please try again.</translation>
    </message>
    <message>
        <source>Invalid login</source>
        <translation>Invalid login</translation>
    </message>
    <message>
        <source>Wrong password. Try again.</source>
        <translation>Wrong password. Try again.</translation>
    </message>
    <message>
        <source>Certificate error</source>
        <translation>Certificate error</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>Invalid code</source>
        <translation>Invalid code</translation>
    </message>
    <message>
        <source>Wrong login format</source>
        <translation>Wrong login format</translation>
    </message>
    <message>
        <source>Invalid phone number format</source>
        <translation>Invalid phone number format</translation>
    </message>
    <message>
        <source>Wrong email format</source>
        <translation>Wrong email format</translation>
    </message>
    <message>
        <source>Invalid verification code</source>
        <translation>Invalid verification code</translation>
    </message>
    <message>
        <source>The code is expired, please request a new one</source>
        <translation>The code is expired, please request a new one</translation>
    </message>
    <message>
        <source>Invalid format</source>
        <translation>Invalid format</translation>
    </message>
    <message>
        <source>To many requests</source>
        <translation>To many requests</translation>
    </message>
</context>
<context>
    <name>RegistrationView</name>
    <message>
        <source>Sign in or create an account</source>
        <translation>Sign in or create an account</translation>
    </message>
    <message>
        <source>Sign in with your phone number, e-mail address or login, or create a new account.</source>
        <translation>Sign in with your phone number, e-mail address or login, or create a new account.</translation>
    </message>
</context>
<context>
    <name>SplashView</name>
    <message>
        <source>Starting</source>
        <translation>Starting</translation>
    </message>
</context>
<context>
    <name>TechnicalInfoModel</name>
    <message>
        <source>App version</source>
        <translation>App version</translation>
    </message>
    <message>
        <source>Core version</source>
        <translation>Core version</translation>
    </message>
    <message>
        <source>Qt version</source>
        <translation>Qt version</translation>
    </message>
    <message>
        <source>%1 (built against %2)</source>
        <translation>%1 (built against %2)</translation>
    </message>
    <message>
        <source>Server</source>
        <translation>Server</translation>
    </message>
</context>
<context>
    <name>ThisSessionDestroyed</name>
    <message>
        <source>This session has ended</source>
        <translation>This session has ended</translation>
    </message>
    <message>
        <source>This device was signed out from another of your devices. Sign in again to go on.</source>
        <translation>This device was signed out from another of your devices. Sign in again to go on.</translation>
    </message>
</context>
<context>
    <name>View</name>
    <message>
        <source>Unlock your data</source>
        <translation>Unlock your data</translation>
    </message>
    <message>
        <source>Your messages on this computer are kept in encrypted storage. Enter its password to open it.</source>
        <translation>Your messages on this computer are kept in encrypted storage. Enter its password to open it.</translation>
    </message>
</context>
</TS>