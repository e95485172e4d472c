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
    <name>AppUtils</name>
    <message>
        <source>All Files (*)</source>
        <translation>All Files (*)</translation>
    </message>
    <message>
        <source>Plain text file (*.txt)</source>
        <translation>Plain text file (*.txt)</translation>
    </message>
    <message>
        <source>Image files (%1)</source>
        <translation>Image files (%1)</translation>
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
    <name>BlockedContactsDialog</name>
    <message>
        <source>Blocked contacts</source>
        <translation>Blocked contacts</translation>
    </message>
    <message>
        <source>Unblock</source>
        <translation>Unblock</translation>
    </message>
    <message>
        <source>Unblock %1</source>
        <translation>Unblock %1</translation>
    </message>
    <message>
        <source>Loading…</source>
        <translation>Loading…</translation>
    </message>
    <message>
        <source>Nobody is blocked.</source>
        <translation>Nobody is blocked.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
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
    <name>ChatListDelegate</name>
    <message>
        <source>Draft: %1</source>
        <translation>Draft: %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message numerus="yes">
        <source>%n unread message(s)</source>
        <translation>
            <numerusform>%n unread message(s)</numerusform>
            <numerusform>%n unread message(s)</numerusform>
        </translation>
    </message>
    <message>
        <source>muted</source>
        <translation>muted</translation>
    </message>
</context>
<context>
    <name>ChatListView</name>
    <message>
        <source>Chat list</source>
        <translation>Chat list</translation>
    </message>
</context>
<context>
    <name>ChatService</name>
    <message>
        <source>Failed to create chat #%1: %2</source>
        <translation>Failed to create chat #%1: %2</translation>
    </message>
    <message>
        <source>Failed to delete chat #%1: %2</source>
        <translation>Failed to delete chat #%1: %2</translation>
    </message>
</context>
<context>
    <name>ChatsPanel</name>
    <message>
        <source>Chats</source>
        <translation>Chats</translation>
    </message>
    <message>
        <source>New group</source>
        <translation>New group</translation>
    </message>
    <message>
        <source>New chat</source>
        <translation>New chat</translation>
    </message>
    <message>
        <source>New chat (%1)</source>
        <translation>New chat (%1)</translation>
    </message>
    <message>
        <source>Search messages</source>
        <translation>Search messages</translation>
    </message>
    <message>
        <source>Search chats and contacts</source>
        <translation>Search chats and contacts</translation>
    </message>
    <message>
        <source>Search messages in %1</source>
        <translation>Search messages in %1</translation>
    </message>
    <message>
        <source>No chats yet</source>
        <translation>No chats yet</translation>
    </message>
    <message>
        <source>Start a conversation with the + button above or find people in Contacts.</source>
        <translation>Start a conversation with the + button above or find people in Contacts.</translation>
    </message>
    <message>
        <source>Nothing found</source>
        <translation>Nothing found</translation>
    </message>
    <message>
        <source>No messages hold this text.</source>
        <translation>No messages hold this text.</translation>
    </message>
    <message>
        <source>No chat matches. Look for people in Contacts.</source>
        <translation>No chat matches. Look for people in Contacts.</translation>
    </message>
    <message>
        <source>Found messages</source>
        <translation>Found messages</translation>
    </message>
</context>
<context>
    <name>ContactDetailsActions</name>
    <message>
        <source>Write</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Call</translation>
    </message>
    <message>
        <source>Add to contacts</source>
        <translation>Add to contacts</translation>
    </message>
    <message>
        <source>Unblock</source>
        <translation>Unblock</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Block</translation>
    </message>
</context>
<context>
    <name>ContactDetailsDialog</name>
    <message>
        <source>Contact</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>ContactDetailsHeader</name>
    <message>
        <source>Login: %1</source>
        <translation>Login: %1</translation>
    </message>
    <message>
        <source>Blocked: they cannot write to you</source>
        <translation>Blocked: they cannot write to you</translation>
    </message>
</context>
<context>
    <name>ContactRepository</name>
    <message>
        <source>You</source>
        <translation>You</translation>
    </message>
</context>
<context>
    <name>ContactSearchPresenter</name>
    <message>
        <source>Contact has already been added to contact list</source>
        <translation>Contact has already been added to contact list</translation>
    </message>
    <message>
        <source>Contact has been found</source>
        <translation>Contact has been found</translation>
    </message>
    <message>
        <source>Contact hasn't been found</source>
        <translation>Contact hasn't been found</translation>
    </message>
    <message>
        <source>Contact search is being in progress</source>
        <translation>Contact search is being in progress</translation>
    </message>
    <message>
        <source>An error occured</source>
        <translation>An error occured</translation>
    </message>
</context>
<context>
    <name>ContactsPanel</name>
    <message>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Search contacts or find by login</source>
        <translation>Search contacts or find by login</translation>
    </message>
    <message>
        <source>Contact list</source>
        <translation>Contact list</translation>
    </message>
    <message>
        <source>Search by login: %1</source>
        <translation>Search by login: %1</translation>
    </message>
    <message>
        <source>No contacts yet</source>
        <translation>No contacts yet</translation>
    </message>
    <message>
        <source>Nobody found</source>
        <translation>Nobody found</translation>
    </message>
    <message>
        <source>Type a login in the search to find people.</source>
        <translation>Type a login in the search to find people.</translation>
    </message>
    <message>
        <source>Check the login and press Enter to search again.</source>
        <translation>Check the login and press Enter to search again.</translation>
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
    <name>DeviceService</name>
    <message>
        <source>Network error.</source>
        <translation>Network error.</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Unknown error.</translation>
    </message>
    <message>
        <source>Invalid ID.</source>
        <translation>Invalid ID.</translation>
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
            <numerusform>%n secs</numerusform>
            <numerusform>%n secs</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n mins</source>
        <comment>duration</comment>
        <translation>
            <numerusform>%n mins</numerusform>
            <numerusform>%n mins</numerusform>
        </translation>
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
</context>
<context>
    <name>MessageEntry</name>
    <message>
        <source>Attachment</source>
        <translation>Attachment</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Unsupported message type</source>
        <translation>Unsupported message type</translation>
    </message>
    <message>
        <source>Voice message</source>
        <comment>Default voice message text</comment>
        <translation>Voice message</translation>
    </message>
</context>
<context>
    <name>MessageSearchList</name>
    <message>
        <source>Found messages</source>
        <translation>Found messages</translation>
    </message>
</context>
<context>
    <name>MessagesSearchPresenter</name>
    <message numerus="yes">
        <source>Found %n messages</source>
        <comment>header text</comment>
        <translation>
            <numerusform>Found %n messages</numerusform>
            <numerusform>Found %n messages</numerusform>
        </translation>
    </message>
    <message>
        <source>Messages search</source>
        <translation>Messages search</translation>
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
    <name>NewChatDialog</name>
    <message>
        <source>New chat</source>
        <translation>New chat</translation>
    </message>
    <message>
        <source>Search contacts</source>
        <translation>Search contacts</translation>
    </message>
    <message>
        <source>New group</source>
        <translation>New group</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>No contacts yet. Find people in Contacts.</source>
        <translation>No contacts yet. Find people in Contacts.</translation>
    </message>
    <message>
        <source>Nobody found</source>
        <translation>Nobody found</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>NewGroupDialog</name>
    <message>
        <source>New channel</source>
        <translation>New channel</translation>
    </message>
    <message>
        <source>New group</source>
        <translation>New group</translation>
    </message>
    <message>
        <source>Channel name</source>
        <translation>Channel name</translation>
    </message>
    <message>
        <source>Group name</source>
        <translation>Group name</translation>
    </message>
    <message>
        <source>Channel: only administrators post</source>
        <translation>Channel: only administrators post</translation>
    </message>
    <message>
        <source>Add members</source>
        <translation>Add members</translation>
    </message>
    <message>
        <source>%1 of %2 members</source>
        <translation>%1 of %2 members</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Create</translation>
    </message>
</context>
<context>
    <name>NotificationPopup</name>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>NotificationPresenter</name>
    <message>
        <source>New message</source>
        <translation>New message</translation>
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
    <name>SideBar</name>
    <message>
        <source>Sections</source>
        <translation>Sections</translation>
    </message>
    <message>
        <source>Menu of %1</source>
        <translation>Menu of %1</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menu</translation>
    </message>
    <message numerus="yes">
        <source>Chats, %n with unread messages</source>
        <translation>
            <numerusform>Chats, %n with unread messages</numerusform>
            <numerusform>Chats, %n with unread messages</numerusform>
        </translation>
    </message>
    <message>
        <source>Chats</source>
        <translation>Chats</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>New chat</source>
        <translation>New chat</translation>
    </message>
    <message>
        <source>New group</source>
        <translation>New group</translation>
    </message>
    <message>
        <source>Blocked contacts</source>
        <translation>Blocked contacts</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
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
    <name>TrayPresenter</name>
    <message>
        <source>Minimize to tray</source>
        <translation>Minimize to tray</translation>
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
<context>
    <name>Workspace</name>
    <message>
        <source>No chat open</source>
        <translation>No chat open</translation>
    </message>
    <message>
        <source>Select a chat to start messaging</source>
        <translation>Select a chat to start messaging</translation>
    </message>
</context>
</TS>