<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="en_US">
<context>
    <name>AccountPasswordDialog</name>
    <message>
        <source>Account password</source>
        <translation>Account password</translation>
    </message>
    <message>
        <source>The account password is changed.</source>
        <translation>The account password is changed.</translation>
    </message>
    <message>
        <source>The current password is wrong.</source>
        <translation>The current password is wrong.</translation>
    </message>
    <message>
        <source>The new password is the current one.</source>
        <translation>The new password is the current one.</translation>
    </message>
    <message>
        <source>No connection. Try again later.</source>
        <translation>No connection. Try again later.</translation>
    </message>
    <message>
        <source>The password could not be changed.</source>
        <translation>The password could not be changed.</translation>
    </message>
    <message>
        <source>Current password</source>
        <translation>Current password</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>Repeat the new password</source>
        <translation>Repeat the new password</translation>
    </message>
    <message>
        <source>The passwords differ.</source>
        <translation>The passwords differ.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Change</translation>
    </message>
</context>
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
    <name>AddMembersDialog</name>
    <message>
        <source>Add members</source>
        <translation>Add members</translation>
    </message>
    <message>
        <source>Search contacts</source>
        <translation>Search contacts</translation>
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
        <source>Add</source>
        <translation>Add</translation>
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
    <name>AppearancePage</name>
    <message>
        <source>Fonts and theme</source>
        <translation>Fonts and theme</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Theme</translation>
    </message>
    <message>
        <source>Message font size</source>
        <translation>Message font size</translation>
    </message>
    <message>
        <source>The quick brown fox jumps over the lazy dog</source>
        <translation>The quick brown fox jumps over the lazy dog</translation>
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
    <name>AttachmentBar</name>
    <message>
        <source>Files larger than %1 cannot be sent</source>
        <translation>Files larger than %1 cannot be sent</translation>
    </message>
    <message numerus="yes">
        <source>No more than %n file(s) can be sent at once</source>
        <translation>
            <numerusform>No more than %n file can be sent at once</numerusform>
            <numerusform>No more than %n files can be sent at once</numerusform>
        </translation>
    </message>
    <message>
        <source>Folders cannot be sent</source>
        <translation>Folders cannot be sent</translation>
    </message>
    <message>
        <source>The file cannot be read</source>
        <translation>The file cannot be read</translation>
    </message>
    <message>
        <source>This cannot be sent</source>
        <translation>This cannot be sent</translation>
    </message>
    <message>
        <source>Some files will not be sent: %1</source>
        <translation>Some files will not be sent: %1</translation>
    </message>
    <message>
        <source>Choose files to send</source>
        <translation>Choose files to send</translation>
    </message>
    <message>
        <source>Send a picture</source>
        <translation>Send a picture</translation>
    </message>
    <message numerus="yes">
        <source>Send %n file(s)</source>
        <translation>
            <numerusform>Send %n file</numerusform>
            <numerusform>Send %n files</numerusform>
        </translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Not sent: the picture is damaged or too large</source>
        <translation>Not sent: the picture is damaged or too large</translation>
    </message>
    <message>
        <source>Not sent: the file cannot be read</source>
        <translation>Not sent: the file cannot be read</translation>
    </message>
    <message>
        <source>Not sent: it could not be stored on this computer</source>
        <translation>Not sent: it could not be stored on this computer</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Cancel sending</source>
        <translation>Cancel sending</translation>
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
    <name>BlockedContactsPage</name>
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
</context>
<context>
    <name>BubbleDelegate</name>
    <message>
        <source>You</source>
        <translation>You</translation>
    </message>
    <message>
        <source>Select message</source>
        <translation>Select message</translation>
    </message>
    <message>
        <source>Forwarded message</source>
        <translation>Forwarded message</translation>
    </message>
    <message>
        <source>edited</source>
        <translation>edited</translation>
    </message>
    <message>
        <source>Not sent</source>
        <translation>Not sent</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
</context>
<context>
    <name>CallButton</name>
    <message>
        <source>Call</source>
        <translation>Call</translation>
    </message>
</context>
<context>
    <name>CallEntryDelegate</name>
    <message>
        <source>%1, call again</source>
        <translation>%1, call again</translation>
    </message>
</context>
<context>
    <name>CallListDelegate</name>
    <message>
        <source>Incoming</source>
        <translation>Incoming</translation>
    </message>
    <message>
        <source>Outgoing</source>
        <translation>Outgoing</translation>
    </message>
    <message>
        <source>Missed</source>
        <translation>Missed</translation>
    </message>
    <message>
        <source>Declined</source>
        <translation>Declined</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>Canceled</translation>
    </message>
</context>
<context>
    <name>CallListDialog</name>
    <message>
        <source>Calls</source>
        <translation>Calls</translation>
    </message>
    <message>
        <source>Search calls</source>
        <translation>Search calls</translation>
    </message>
    <message>
        <source>No calls found.</source>
        <translation>No calls found.</translation>
    </message>
    <message>
        <source>No calls yet.</source>
        <translation>No calls yet.</translation>
    </message>
    <message>
        <source>Clear history</source>
        <translation>Clear history</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Clear the call history?</source>
        <translation>Clear the call history?</translation>
    </message>
    <message>
        <source>Every call is removed from this list. This cannot be undone.</source>
        <translation>Every call is removed from this list. This cannot be undone.</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
</context>
<context>
    <name>CallPresenter</name>
    <message>
        <source>Busy</source>
        <translation>Busy</translation>
    </message>
    <message>
        <source>Call ended</source>
        <translation>Call ended</translation>
    </message>
    <message>
        <source>Outgoing call</source>
        <translation>Outgoing call</translation>
    </message>
    <message>
        <source>Incoming call</source>
        <translation>Incoming call</translation>
    </message>
    <message>
        <source>Call in progress</source>
        <translation>Call in progress</translation>
    </message>
    <message>
        <source>Restore connection</source>
        <translation>Restore connection</translation>
    </message>
    <message>
        <source>Establishing connection</source>
        <translation>Establishing connection</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>Rejected</source>
        <translation>Rejected</translation>
    </message>
    <message>
        <source>No internet</source>
        <translation>No internet</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>No answer</translation>
    </message>
    <message>
        <source>Another call in progress!</source>
        <translation>Another call in progress!</translation>
    </message>
    <message>
        <source>Can't make call. Try again later.</source>
        <translation>Can't make call. Try again later.</translation>
    </message>
    <message>
        <source>Can't make call. Server hasn't responded.</source>
        <translation>Can't make call. Server hasn't responded.</translation>
    </message>
    <message>
        <source>Can't answer the call. No microphone or speaker found.</source>
        <translation>Can't answer the call. No microphone or speaker found.</translation>
    </message>
    <message>
        <source>Can't answer the call. No speaker found.</source>
        <translation>Can't answer the call. No speaker found.</translation>
    </message>
    <message>
        <source>Can't answer the call. No microphone found.</source>
        <translation>Can't answer the call. No microphone found.</translation>
    </message>
    <message>
        <source>Can't make call. No microphone or speaker found.</source>
        <translation>Can't make call. No microphone or speaker found.</translation>
    </message>
    <message>
        <source>Can't make call. No speaker found.</source>
        <translation>Can't make call. No speaker found.</translation>
    </message>
    <message>
        <source>Can't make call. No microphone found.</source>
        <translation>Can't make call. No microphone found.</translation>
    </message>
</context>
<context>
    <name>CallWindow</name>
    <message>
        <source>Call with %1</source>
        <translation>Call with %1</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Call</translation>
    </message>
    <message>
        <source>Call time %1</source>
        <translation>Call time %1</translation>
    </message>
    <message>
        <source>Your microphone is off</source>
        <translation>Your microphone is off</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>Decline</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>Turn the microphone on</source>
        <translation>Turn the microphone on</translation>
    </message>
    <message>
        <source>Turn the microphone off</source>
        <translation>Turn the microphone off</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Hang up</source>
        <translation>Hang up</translation>
    </message>
</context>
<context>
    <name>CaptchaMessageDelegate</name>
    <message>
        <source>Send another picture</source>
        <translation>Send another picture</translation>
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
    <name>ChatDetailsActions</name>
    <message>
        <source>Mute notifications</source>
        <translation>Mute notifications</translation>
    </message>
    <message>
        <source>Files and media</source>
        <translation>Files and media</translation>
    </message>
    <message>
        <source>Leave group</source>
        <translation>Leave group</translation>
    </message>
    <message>
        <source>Delete group</source>
        <translation>Delete group</translation>
    </message>
    <message>
        <source>Delete chat</source>
        <translation>Delete chat</translation>
    </message>
    <message>
        <source>Clear history</source>
        <translation>Clear history</translation>
    </message>
</context>
<context>
    <name>ChatDetailsDialog</name>
    <message>
        <source>Group details</source>
        <translation>Group details</translation>
    </message>
    <message>
        <source>Chat details</source>
        <translation>Chat details</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Leave the group?</source>
        <translation>Leave the group?</translation>
    </message>
    <message>
        <source>You will no longer receive its messages.</source>
        <translation>You will no longer receive its messages.</translation>
    </message>
    <message>
        <source>Leave</source>
        <translation>Leave</translation>
    </message>
    <message>
        <source>Delete the group?</source>
        <translation>Delete the group?</translation>
    </message>
    <message>
        <source>Delete the chat?</source>
        <translation>Delete the chat?</translation>
    </message>
    <message>
        <source>The group and its messages are deleted for every member.</source>
        <translation>The group and its messages are deleted for every member.</translation>
    </message>
    <message>
        <source>The chat and its messages are deleted from this device.</source>
        <translation>The chat and its messages are deleted from this device.</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Clear the history?</source>
        <translation>Clear the history?</translation>
    </message>
    <message>
        <source>The chat's messages are deleted from this device.</source>
        <translation>The chat's messages are deleted from this device.</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>The chat and its messages are deleted from all your devices.</source>
        <translation>The chat and its messages are deleted from all your devices.</translation>
    </message>
</context>
<context>
    <name>ChatDetailsHeader</name>
    <message>
        <source>1 member</source>
        <translation>1 member</translation>
    </message>
    <message>
        <source>%1 members</source>
        <translation>%1 members</translation>
    </message>
    <message>
        <source>Edit name and picture</source>
        <translation>Edit name and picture</translation>
    </message>
</context>
<context>
    <name>ChatEditDialog</name>
    <message>
        <source>Edit group</source>
        <translation>Edit group</translation>
    </message>
    <message>
        <source>Images (%1)</source>
        <translation>Images (%1)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>All files (*)</translation>
    </message>
    <message>
        <source>Choose picture</source>
        <translation>Choose picture</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Group name</source>
        <translation>Group name</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
</context>
<context>
    <name>ChatFilesDialog</name>
    <message>
        <source>Files and media</source>
        <translation>Files and media</translation>
    </message>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Images</translation>
    </message>
    <message>
        <source>Media</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>Voice</source>
        <translation>Voice</translation>
    </message>
    <message>
        <source>Search files</source>
        <translation>Search files</translation>
    </message>
    <message>
        <source>Sort</source>
        <translation>Sort</translation>
    </message>
    <message>
        <source>Newest first</source>
        <translation>Newest first</translation>
    </message>
    <message>
        <source>Oldest first</source>
        <translation>Oldest first</translation>
    </message>
    <message>
        <source>By name</source>
        <translation>By name</translation>
    </message>
    <message>
        <source>Largest first</source>
        <translation>Largest first</translation>
    </message>
    <message>
        <source>No files here yet.</source>
        <translation>No files here yet.</translation>
    </message>
    <message>
        <source>Send a file</source>
        <translation>Send a file</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>%1 selected</translation>
    </message>
    <message>
        <source>Save to folder</source>
        <translation>Save to folder</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>ChatLinkRow</name>
    <message>
        <source>Invitation link</source>
        <translation>Invitation link</translation>
    </message>
    <message>
        <source>Copy link</source>
        <translation>Copy link</translation>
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
            <numerusform>%n unread message</numerusform>
            <numerusform>%n unread messages</numerusform>
        </translation>
    </message>
    <message>
        <source>muted</source>
        <translation>muted</translation>
    </message>
    <message>
        <source>not sent</source>
        <translation>not sent</translation>
    </message>
    <message>
        <source>you were mentioned</source>
        <translation>you were mentioned</translation>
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
    <name>ChatMemberDelegate</name>
    <message>
        <source>Administrator</source>
        <translation>Administrator</translation>
    </message>
    <message>
        <source>Not a member</source>
        <translation>Not a member</translation>
    </message>
    <message>
        <source>Invited</source>
        <translation>Invited</translation>
    </message>
    <message>
        <source>%1 (you)</source>
        <translation>%1 (you)</translation>
    </message>
    <message>
        <source>Actions for %1</source>
        <translation>Actions for %1</translation>
    </message>
    <message>
        <source>Make administrator</source>
        <translation>Make administrator</translation>
    </message>
    <message>
        <source>Remove as administrator</source>
        <translation>Remove as administrator</translation>
    </message>
    <message>
        <source>Remove from group</source>
        <translation>Remove from group</translation>
    </message>
</context>
<context>
    <name>ChatMembersList</name>
    <message>
        <source>Members</source>
        <translation>Members</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Add members</source>
        <translation>Add members</translation>
    </message>
    <message>
        <source>1 administrator</source>
        <translation>1 administrator</translation>
    </message>
    <message>
        <source>%1 administrators</source>
        <translation>%1 administrators</translation>
    </message>
    <message>
        <source>Remove from the group?</source>
        <translation>Remove from the group?</translation>
    </message>
    <message>
        <source>%1 will no longer receive the group's messages.</source>
        <translation>%1 will no longer receive the group's messages.</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
</context>
<context>
    <name>ChatPresenter</name>
    <message>
        <source>%1 was not opened, as it could run a program. Save it to open it yourself.</source>
        <translation>%1 was not opened, as it could run a program. Save it to open it yourself.</translation>
    </message>
    <message>
        <source>No program on this computer opens %1. Save it to open it elsewhere.</source>
        <translation>No program on this computer opens %1. Save it to open it elsewhere.</translation>
    </message>
    <message>
        <source>Update error. Try again later.</source>
        <translation>Update error. Try again later.</translation>
    </message>
    <message>
        <source>You can't leave group because you're the only administrator. You should make other user administrator or delete group.</source>
        <translation>You can't leave group because you're the only administrator. You should make other user administrator or delete group.</translation>
    </message>
    <message>
        <source>You can't leave channel because you're the only administrator. You should make other user administrator or delete channel.</source>
        <translation>You can't leave channel because you're the only administrator. You should make other user administrator or delete channel.</translation>
    </message>
    <message>
        <source>chat</source>
        <translation>chat</translation>
    </message>
    <message>
        <source>group</source>
        <translation>group</translation>
    </message>
    <message>
        <source>Delete %1 failed.</source>
        <translation>Delete %1 failed.</translation>
    </message>
    <message>
        <source>Try again later.</source>
        <translation>Try again later.</translation>
    </message>
    <message>
        <source>Close channel failed.</source>
        <translation>Close channel failed.</translation>
    </message>
    <message>
        <source>Close group failed.</source>
        <translation>Close group failed.</translation>
    </message>
    <message>
        <source>Network error.</source>
        <translation>Network error.</translation>
    </message>
    <message>
        <source>Select a new channel administrator to leave the channel</source>
        <translation>Select a new channel administrator to leave the channel</translation>
    </message>
    <message>
        <source>Select a new group administrator to leave the group</source>
        <translation>Select a new group administrator to leave the group</translation>
    </message>
    <message>
        <source>Clear history failed.</source>
        <translation>Clear history failed.</translation>
    </message>
    <message>
        <source>Unable to obtain the list of downloaded files.</source>
        <translation>Unable to obtain the list of downloaded files.</translation>
    </message>
    <message>
        <source>This can no longer be sent: its file is not on this computer.</source>
        <translation>This can no longer be sent: its file is not on this computer.</translation>
    </message>
    <message>
        <source>Not enough rights.</source>
        <translation>Not enough rights.</translation>
    </message>
    <message>
        <source>Set Admin failed.</source>
        <translation>Set Admin failed.</translation>
    </message>
    <message>
        <source>Unable to read the image.</source>
        <translation>Unable to read the image.</translation>
    </message>
    <message>
        <source>The name must be 3 to 50 characters long.</source>
        <translation>The name must be 3 to 50 characters long.</translation>
    </message>
    <message>
        <source>Message content not loaded</source>
        <translation>Message content not loaded</translation>
    </message>
    <message>
        <source>Failed to forward message</source>
        <translation>Failed to forward message</translation>
    </message>
    <message>
        <source>The chat does not exist.</source>
        <translation>The chat does not exist.</translation>
    </message>
    <message>
        <source>Too many messages.</source>
        <translation>Too many messages.</translation>
    </message>
    <message>
        <source>Can't record a voice message. No microphone found.</source>
        <translation>Can't record a voice message. No microphone found.</translation>
    </message>
    <message>
        <source>Can't play the voice message. No speaker found.</source>
        <translation>Can't play the voice message. No speaker found.</translation>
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
        <source>Found messages</source>
        <translation>Found messages</translation>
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
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Contacts found</source>
        <translation>Contacts found</translation>
    </message>
    <message>
        <source>No chat or contact matches. People you have not added yet are found by login in Contacts.</source>
        <translation>No chat or contact matches. People you have not added yet are found by login in Contacts.</translation>
    </message>
    <message>
        <source>Mark as read</source>
        <translation>Mark as read</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>Unmute</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>Mute</translation>
    </message>
    <message>
        <source>Delete chat</source>
        <translation>Delete chat</translation>
    </message>
    <message>
        <source>The chat with %1 and its messages are deleted from this device.</source>
        <translation>The chat with %1 and its messages are deleted from this device.</translation>
    </message>
    <message>
        <source>Delete the chat?</source>
        <translation>Delete the chat?</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Find by login in Contacts</source>
        <translation>Find by login in Contacts</translation>
    </message>
</context>
<context>
    <name>CodePage</name>
    <message>
        <source>Enter the code</source>
        <translation>Enter the code</translation>
    </message>
    <message>
        <source>We sent a code by SMS to %1.</source>
        <translation>We sent a code by SMS to %1.</translation>
    </message>
    <message>
        <source>We sent a code to %1.</source>
        <translation>We sent a code to %1.</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Confirmation code</source>
        <translation>Confirmation code</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Send a new code</source>
        <translation>Send a new code</translation>
    </message>
    <message>
        <source>New code in %1 s</source>
        <translation>New code in %1 s</translation>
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
    <message>
        <source>Remove from contacts</source>
        <translation>Remove from contacts</translation>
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
    <message>
        <source>Block the contact?</source>
        <translation>Block the contact?</translation>
    </message>
    <message>
        <source>%1 can no longer write to you or call you, and is removed from your contacts.</source>
        <translation>%1 can no longer write to you or call you, and is removed from your contacts.</translation>
    </message>
    <message>
        <source>Block</source>
        <translation>Block</translation>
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
    <name>ContactMessageDelegate</name>
    <message>
        <source>Contact %1</source>
        <translation>Contact %1</translation>
    </message>
    <message>
        <source>Contact</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>Show contact</source>
        <translation>Show contact</translation>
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
    <name>ContainerPage</name>
    <message>
        <source>Data on this computer</source>
        <translation>Data on this computer</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Password of the data</source>
        <translation>Password of the data</translation>
    </message>
    <message>
        <source>The data is protected by your password; it is asked for at every start.</source>
        <translation>The data is protected by your password; it is asked for at every start.</translation>
    </message>
    <message>
        <source>No password is set: the data opens without one.</source>
        <translation>No password is set: the data opens without one.</translation>
    </message>
    <message>
        <source>Change the password</source>
        <translation>Change the password</translation>
    </message>
    <message>
        <source>Set a password</source>
        <translation>Set a password</translation>
    </message>
    <message>
        <source>Remove the password</source>
        <translation>Remove the password</translation>
    </message>
    <message>
        <source>Account keys</source>
        <translation>Account keys</translation>
    </message>
    <message>
        <source>Export the keys to a file</source>
        <translation>Export the keys to a file</translation>
    </message>
    <message>
        <source>Import keys from a file</source>
        <translation>Import keys from a file</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Session</translation>
    </message>
    <message>
        <source>Sign out and delete the data on this computer</source>
        <translation>Sign out and delete the data on this computer</translation>
    </message>
    <message>
        <source>Sign out?</source>
        <translation>Sign out?</translation>
    </message>
    <message>
        <source>The messages and files on this computer are deleted. Export the keys first to read your secret chats elsewhere.</source>
        <translation>The messages and files on this computer are deleted. Export the keys first to read your secret chats elsewhere.</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Sign out</translation>
    </message>
</context>
<context>
    <name>ContainerPasswordDialog</name>
    <message>
        <source>Set a password</source>
        <translation>Set a password</translation>
    </message>
    <message>
        <source>Change the password</source>
        <translation>Change the password</translation>
    </message>
    <message>
        <source>Remove the password</source>
        <translation>Remove the password</translation>
    </message>
    <message>
        <source>The current password is wrong.</source>
        <translation>The current password is wrong.</translation>
    </message>
    <message>
        <source>This password cannot be used.</source>
        <translation>This password cannot be used.</translation>
    </message>
    <message>
        <source>The password is set.</source>
        <translation>The password is set.</translation>
    </message>
    <message>
        <source>The password is removed.</source>
        <translation>The password is removed.</translation>
    </message>
    <message>
        <source>Current password</source>
        <translation>Current password</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>Repeat the new password</source>
        <translation>Repeat the new password</translation>
    </message>
    <message>
        <source>The passwords differ.</source>
        <translation>The passwords differ.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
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
    <name>Conversation</name>
    <message>
        <source>Messages</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>To the newest message</source>
        <translation>To the newest message</translation>
    </message>
    <message>
        <source>Cancel selection</source>
        <translation>Cancel selection</translation>
    </message>
    <message numerus="yes">
        <source>%n selected</source>
        <translation>
            <numerusform>%n selected</numerusform>
            <numerusform>%n selected</numerusform>
        </translation>
    </message>
    <message>
        <source>Copy text</source>
        <translation>Copy text</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Forward</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>Delete for everyone</source>
        <translation>Delete for everyone</translation>
    </message>
    <message>
        <source>Delete for me</source>
        <translation>Delete for me</translation>
    </message>
    <message>
        <source>Delete messages</source>
        <translation>Delete messages</translation>
    </message>
    <message>
        <source>The messages will be deleted for everyone in the chat.</source>
        <translation>The messages will be deleted for everyone in the chat.</translation>
    </message>
    <message>
        <source>The messages will be deleted on this device only.</source>
        <translation>The messages will be deleted on this device only.</translation>
    </message>
    <message>
        <source>Your messages will be deleted for everyone, the others' on this device only.</source>
        <translation>Your messages will be deleted for everyone, the others' on this device only.</translation>
    </message>
    <message>
        <source>Save files to a folder</source>
        <translation>Save files to a folder</translation>
    </message>
    <message>
        <source>Delete message</source>
        <translation>Delete message</translation>
    </message>
    <message>
        <source>The message will be deleted for everyone in the chat.</source>
        <translation>The message will be deleted for everyone in the chat.</translation>
    </message>
    <message>
        <source>The message will be deleted on this device only.</source>
        <translation>The message will be deleted on this device only.</translation>
    </message>
</context>
<context>
    <name>DateDelegate</name>
    <message>
        <source>Today</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Yesterday</translation>
    </message>
</context>
<context>
    <name>DeletedMessageDelegate</name>
    <message>
        <source>This message was deleted</source>
        <translation>This message was deleted</translation>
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
    <name>DeviceRow</name>
    <message>
        <source>Unknown system</source>
        <translation>Unknown system</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>Registered %1</source>
        <translation>Registered %1</translation>
    </message>
    <message>
        <source>Unnamed device</source>
        <translation>Unnamed device</translation>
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
    <name>DevicesPage</name>
    <message>
        <source>Devices</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>The device is signed out.</source>
        <translation>The device is signed out.</translation>
    </message>
    <message>
        <source>This device</source>
        <translation>This device</translation>
    </message>
    <message>
        <source>Other devices</source>
        <translation>Other devices</translation>
    </message>
    <message>
        <source>Sign out</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>Sign out %1</source>
        <translation>Sign out %1</translation>
    </message>
    <message>
        <source>You are signed in on no other device.</source>
        <translation>You are signed in on no other device.</translation>
    </message>
    <message>
        <source>Sign out the device?</source>
        <translation>Sign out the device?</translation>
    </message>
    <message>
        <source>%1 is signed out and has to sign in again.</source>
        <translation>%1 is signed out and has to sign in again.</translation>
    </message>
</context>
<context>
    <name>DownloadsPage</name>
    <message>
        <source>Automatic downloads</source>
        <translation>Automatic downloads</translation>
    </message>
    <message>
        <source>Download pictures</source>
        <translation>Download pictures</translation>
    </message>
    <message>
        <source>Download files</source>
        <translation>Download files</translation>
    </message>
    <message>
        <source>Files up to %1 MB</source>
        <translation>Files up to %1 MB</translation>
    </message>
    <message>
        <source>Largest file downloaded by itself, in megabytes</source>
        <translation>Largest file downloaded by itself, in megabytes</translation>
    </message>
</context>
<context>
    <name>DropOverlay</name>
    <message>
        <source>Drop files here to send them</source>
        <translation>Drop files here to send them</translation>
    </message>
    <message>
        <source>Files larger than %1 cannot be sent</source>
        <translation>Files larger than %1 cannot be sent</translation>
    </message>
    <message numerus="yes">
        <source>No more than %n file(s) can be sent at once</source>
        <translation>
            <numerusform>No more than %n file can be sent at once</numerusform>
            <numerusform>No more than %n files can be sent at once</numerusform>
        </translation>
    </message>
    <message>
        <source>Folders cannot be sent</source>
        <translation>Folders cannot be sent</translation>
    </message>
    <message>
        <source>These files cannot be sent</source>
        <translation>These files cannot be sent</translation>
    </message>
</context>
<context>
    <name>EmailPage</name>
    <message>
        <source>Your e-mail address</source>
        <translation>Your e-mail address</translation>
    </message>
    <message>
        <source>We will send a confirmation code to this address.</source>
        <translation>We will send a confirmation code to this address.</translation>
    </message>
    <message>
        <source>Send the code</source>
        <translation>Send the code</translation>
    </message>
    <message>
        <source>E-mail address</source>
        <translation>E-mail address</translation>
    </message>
    <message>
        <source>name@example.org</source>
        <translation>name@example.org</translation>
    </message>
    <message>
        <source>This is not an e-mail address</source>
        <translation>This is not an e-mail address</translation>
    </message>
</context>
<context>
    <name>ExportFilePresenter</name>
    <message>
        <source>Busy</source>
        <translation>Busy</translation>
    </message>
    <message>
        <source>Nothing to export</source>
        <translation>Nothing to export</translation>
    </message>
    <message>
        <source>Unable to export %1</source>
        <translation>Unable to export %1</translation>
    </message>
</context>
<context>
    <name>ExportFilesDialog</name>
    <message>
        <source>Saving files</source>
        <translation>Saving files</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 of %2</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>FileGrid</name>
    <message>
        <source>Media</source>
        <translation>Media</translation>
    </message>
</context>
<context>
    <name>FileList</name>
    <message>
        <source>Files</source>
        <translation>Files</translation>
    </message>
</context>
<context>
    <name>FileMessageDelegate</name>
    <message>
        <source>File %1, %2</source>
        <translation>File %1, %2</translation>
    </message>
    <message>
        <source>Sending… %1 %</source>
        <translation>Sending… %1 %</translation>
    </message>
    <message>
        <source>Downloading… %1 %</source>
        <translation>Downloading… %1 %</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Saving…</translation>
    </message>
    <message>
        <source>Save as…</source>
        <translation>Save as…</translation>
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
            <numerusform>%n sec</numerusform>
            <numerusform>%n secs</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n mins</source>
        <comment>duration</comment>
        <translation>
            <numerusform>%n min</numerusform>
            <numerusform>%n mins</numerusform>
        </translation>
    </message>
    <message>
        <source>%1K</source>
        <translation>%1K</translation>
    </message>
</context>
<context>
    <name>ForwardDialog</name>
    <message>
        <source>Forward to…</source>
        <translation>Forward to…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>ForwardMediaDialog</name>
    <message>
        <source>Forward to…</source>
        <translation>Forward to…</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>ImageMessageDelegate</name>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
</context>
<context>
    <name>ImageView</name>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Zoom out</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>Zoom in</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>Fit to window</source>
        <translation>Fit to window</translation>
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
        <source>Your data is here</source>
        <translation>Your data is here</translation>
    </message>
    <message>
        <source>The import has stopped</source>
        <translation>The import has stopped</translation>
    </message>
    <message>
        <source>Connecting to your other device…</source>
        <translation>Connecting to your other device…</translation>
    </message>
    <message>
        <source>Importing your contacts: %1%</source>
        <translation>Importing your contacts: %1%</translation>
    </message>
    <message>
        <source>Importing your messages: %1%</source>
        <translation>Importing your messages: %1%</translation>
    </message>
    <message>
        <source>Your chats and contacts have been brought over from your other device.</source>
        <translation>Your chats and contacts have been brought over from your other device.</translation>
    </message>
    <message>
        <source>The data could not be brought over. Keep both devices online and try again, or go on without it.</source>
        <translation>The data could not be brought over. Keep both devices online and try again, or go on without it.</translation>
    </message>
    <message>
        <source>Go on without it</source>
        <translation>Go on without it</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Try again</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
</context>
<context>
    <name>ImportProgress</name>
    <message>
        <source>Sending %1 (%2 left)</source>
        <translation>Sending %1 (%2 left)</translation>
    </message>
    <message>
        <source>Stop sending</source>
        <translation>Stop sending</translation>
    </message>
</context>
<context>
    <name>KeyTransferDialog</name>
    <message>
        <source>Export the keys</source>
        <translation>Export the keys</translation>
    </message>
    <message>
        <source>Import keys</source>
        <translation>Import keys</translation>
    </message>
    <message>
        <source>The keys are exported.</source>
        <translation>The keys are exported.</translation>
    </message>
    <message>
        <source>The keys could not be written.</source>
        <translation>The keys could not be written.</translation>
    </message>
    <message>
        <source>The keys are imported.</source>
        <translation>The keys are imported.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Choose…</translation>
    </message>
    <message>
        <source>Password of the file</source>
        <translation>Password of the file</translation>
    </message>
    <message>
        <source>Repeat the password</source>
        <translation>Repeat the password</translation>
    </message>
    <message>
        <source>The passwords differ.</source>
        <translation>The passwords differ.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Import</translation>
    </message>
</context>
<context>
    <name>LinkEditor</name>
    <message>
        <source>Link</source>
        <translation>Link</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Link text</source>
        <translation>Link text</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>Link address</source>
        <translation>Link address</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
</context>
<context>
    <name>LoginPage</name>
    <message>
        <source>Choose a login</source>
        <translation>Choose a login</translation>
    </message>
    <message>
        <source>Others find you by your login. It can hold Latin letters, digits and underscores.</source>
        <translation>Others find you by your login. It can hold Latin letters, digits and underscores.</translation>
    </message>
    <message>
        <source>Check and continue</source>
        <translation>Check and continue</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Your login</source>
        <translation>Your login</translation>
    </message>
    <message>
        <source>This login holds characters it cannot have</source>
        <translation>This login holds characters it cannot have</translation>
    </message>
    <message>
        <source>This login is too long</source>
        <translation>This login is too long</translation>
    </message>
</context>
<context>
    <name>MainWindowView</name>
    <message>
        <source>Chats</source>
        <translation>Chats</translation>
    </message>
    <message>
        <source>Contact not found</source>
        <translation>Contact not found</translation>
    </message>
    <message>
        <source>Message not found</source>
        <translation>Message not found</translation>
    </message>
</context>
<context>
    <name>MediaView</name>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>This file cannot be played</source>
        <translation>This file cannot be played</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Back %1 s</source>
        <translation>Back %1 s</translation>
    </message>
    <message>
        <source>Forward %1 s</source>
        <translation>Forward %1 s</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
</context>
<context>
    <name>MentionSuggestions</name>
    <message>
        <source>Mention suggestions</source>
        <translation>Mention suggestions</translation>
    </message>
</context>
<context>
    <name>MessageDelegate</name>
    <message>
        <source>You</source>
        <translation>You</translation>
    </message>
    <message>
        <source>Unsupported message</source>
        <translation>Unsupported message</translation>
    </message>
    <message>
        <source>This message was deleted</source>
        <translation>This message was deleted</translation>
    </message>
</context>
<context>
    <name>MessageEditor</name>
    <message>
        <source>Write a message…</source>
        <translation>Write a message…</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>You</source>
        <translation>You</translation>
    </message>
    <message>
        <source>Editing</source>
        <translation>Editing</translation>
    </message>
    <message>
        <source>Reply to %1</source>
        <translation>Reply to %1</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>Attach files</source>
        <translation>Attach files</translation>
    </message>
    <message>
        <source>Record a voice message</source>
        <translation>Record a voice message</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message numerus="yes">
        <source>The text is longer than %n characters. Send it as a text file?</source>
        <translation>
            <numerusform>The text is longer than %n character. Send it as a text file?</numerusform>
            <numerusform>The text is longer than %n characters. Send it as a text file?</numerusform>
        </translation>
    </message>
    <message>
        <source>Send as file</source>
        <translation>Send as file</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>This chat takes no messages</source>
        <translation>This chat takes no messages</translation>
    </message>
    <message>
        <source>You are not a member of this chat</source>
        <translation>You are not a member of this chat</translation>
    </message>
    <message>
        <source>Messages cannot be sent here</source>
        <translation>Messages cannot be sent here</translation>
    </message>
</context>
<context>
    <name>MessageEntry</name>
    <message>
        <source>Unsupported message type</source>
        <translation>Unsupported message type</translation>
    </message>
    <message>
        <source>Attachment</source>
        <translation>Attachment</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Voice message</source>
        <comment>Default voice message text</comment>
        <translation>Voice message</translation>
    </message>
    <message>
        <source>This message was deleted</source>
        <translation>This message was deleted</translation>
    </message>
    <message>
        <source>Captcha</source>
        <translation>Captcha</translation>
    </message>
    <message>
        <source>Contact</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>Call details</source>
        <comment>Call service default message</comment>
        <translation>Call details</translation>
    </message>
    <message>
        <source>Incoming call</source>
        <comment>Call service message</comment>
        <translation>Incoming call</translation>
    </message>
    <message>
        <source>Outgoing call</source>
        <comment>Call service message</comment>
        <translation>Outgoing call</translation>
    </message>
    <message>
        <source>Incoming</source>
        <comment>Call service message result</comment>
        <translation>Incoming</translation>
    </message>
    <message>
        <source>Outgoing</source>
        <comment>Call service message result</comment>
        <translation>Outgoing</translation>
    </message>
    <message>
        <source>Busy</source>
        <comment>Call service message result</comment>
        <translation>Busy</translation>
    </message>
    <message>
        <source>Canceled</source>
        <comment>Call service message result</comment>
        <translation>Canceled</translation>
    </message>
    <message>
        <source>Declined</source>
        <comment>Call service message result</comment>
        <translation>Declined</translation>
    </message>
    <message>
        <source>Missed</source>
        <comment>Call service message result</comment>
        <translation>Missed</translation>
    </message>
    <message>
        <source>Error</source>
        <comment>Call service message result</comment>
        <translation>Error</translation>
    </message>
    <message>
        <source>%1 created the group "%2"</source>
        <translation>%1 created the group "%2"</translation>
    </message>
    <message>
        <source>%1 added %2 to the group</source>
        <translation>%1 added %2 to the group</translation>
    </message>
    <message>
        <source>%1 excluded %2 from the group</source>
        <translation>%1 excluded %2 from the group</translation>
    </message>
    <message>
        <source>%1 left the group</source>
        <translation>%1 left the group</translation>
    </message>
    <message>
        <source>%1 changed the group name to "%2"</source>
        <translation>%1 changed the group name to "%2"</translation>
    </message>
    <message>
        <source>%1 changed the group picture</source>
        <translation>%1 changed the group picture</translation>
    </message>
    <message>
        <source>%1 became the admin</source>
        <translation>%1 became the admin</translation>
    </message>
    <message>
        <source>%1 closed the group</source>
        <translation>%1 closed the group</translation>
    </message>
    <message>
        <source>%1 removed you</source>
        <translation>%1 removed you</translation>
    </message>
    <message>
        <source>%1 joined the group</source>
        <translation>%1 joined the group</translation>
    </message>
    <message>
        <source>%1 started a conference call</source>
        <translation>%1 started a conference call</translation>
    </message>
    <message>
        <source>Conference call ended at %1</source>
        <translation>Conference call ended at %1</translation>
    </message>
    <message>
        <source>(duration %2)</source>
        <translation>(duration %2)</translation>
    </message>
    <message>
        <source>%1 excluded from admins</source>
        <translation>%1 excluded from admins</translation>
    </message>
    <message>
        <source>Yours contact joined %1</source>
        <translation>Yours contact joined %1</translation>
    </message>
    <message>
        <source>%1 took a screenshot</source>
        <translation>%1 took a screenshot</translation>
    </message>
    <message>
        <source>Detected a new login into your account from a new device on %1.&lt;br /&gt;Device: %2.&lt;br /&gt;IP address: %3.</source>
        <translation>Detected a new login into your account from a new device on %1.&lt;br /&gt;Device: %2.&lt;br /&gt;IP address: %3.</translation>
    </message>
    <message>
        <source>%1 created the channel "%2"</source>
        <translation>%1 created the channel "%2"</translation>
    </message>
    <message>
        <source>%1 added %2 to the channel</source>
        <translation>%1 added %2 to the channel</translation>
    </message>
    <message>
        <source>%1 excluded %2 from the channel</source>
        <translation>%1 excluded %2 from the channel</translation>
    </message>
    <message>
        <source>%1 left the channel</source>
        <translation>%1 left the channel</translation>
    </message>
    <message>
        <source>%1 changed the channel name to "%2"</source>
        <translation>%1 changed the channel name to "%2"</translation>
    </message>
    <message>
        <source>%1 changed the channel picture</source>
        <translation>%1 changed the channel picture</translation>
    </message>
    <message>
        <source>%1 closed the channel</source>
        <translation>%1 closed the channel</translation>
    </message>
    <message>
        <source>%1 joined the channel</source>
        <translation>%1 joined the channel</translation>
    </message>
    <message>
        <source>Unknown service message type</source>
        <translation>Unknown service message type</translation>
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
            <numerusform>Found %n message</numerusform>
            <numerusform>Found %n messages</numerusform>
        </translation>
    </message>
    <message>
        <source>Messages search</source>
        <translation>Messages search</translation>
    </message>
</context>
<context>
    <name>MultimediaViewer</name>
    <message>
        <source>Media viewer</source>
        <translation>Media viewer</translation>
    </message>
    <message>
        <source>The file could not be opened</source>
        <translation>The file could not be opened</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>%1 from %2</source>
        <translation>%1 from %2</translation>
    </message>
    <message>
        <source>Save as…</source>
        <translation>Save as…</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Forward</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>NeedRecreateContainer</name>
    <message>
        <source>Your data needs to be set up again</source>
        <translation>Your data needs to be set up again</translation>
    </message>
    <message>
        <source>The encrypted storage of this computer cannot be used any more. Its messages are lost on this computer; sign in again to get your account back.</source>
        <translation>The encrypted storage of this computer cannot be used any more. Its messages are lost on this computer; sign in again to get your account back.</translation>
    </message>
    <message>
        <source>Set up again</source>
        <translation>Set up again</translation>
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
    <message>
        <source>Find by login in Contacts</source>
        <translation>Find by login in Contacts</translation>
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
    <message>
        <source>No contacts yet. Find people in Contacts.</source>
        <translation>No contacts yet. Find people in Contacts.</translation>
    </message>
    <message>
        <source>Nobody found</source>
        <translation>Nobody found</translation>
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
    <name>NotificationsPage</name>
    <message>
        <source>Notifications</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <source>Popups</source>
        <translation>Popups</translation>
    </message>
    <message>
        <source>Show notifications</source>
        <translation>Show notifications</translation>
    </message>
    <message>
        <source>Play a sound</source>
        <translation>Play a sound</translation>
    </message>
    <message>
        <source>Show the sender</source>
        <translation>Show the sender</translation>
    </message>
    <message>
        <source>Show the message text</source>
        <translation>Show the message text</translation>
    </message>
    <message>
        <source>Place on the screen</source>
        <translation>Place on the screen</translation>
    </message>
    <message>
        <source>Top left</source>
        <translation>Top left</translation>
    </message>
    <message>
        <source>Top right</source>
        <translation>Top right</translation>
    </message>
    <message>
        <source>Bottom left</source>
        <translation>Bottom left</translation>
    </message>
    <message>
        <source>Bottom right</source>
        <translation>Bottom right</translation>
    </message>
    <message>
        <source>At most on the screen at once</source>
        <translation>At most on the screen at once</translation>
    </message>
    <message>
        <source>Notifications at once</source>
        <translation>Notifications at once</translation>
    </message>
    <message>
        <source>Tray</source>
        <translation>Tray</translation>
    </message>
    <message>
        <source>Keep running in the tray when the window is closed</source>
        <translation>Keep running in the tray when the window is closed</translation>
    </message>
    <message>
        <source>Show unread messages on the tray icon</source>
        <translation>Show unread messages on the tray icon</translation>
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
    <name>PasswordPage</name>
    <message>
        <source>Choose a password</source>
        <translation>Choose a password</translation>
    </message>
    <message>
        <source>You sign in as %1 with this password.</source>
        <translation>You sign in as %1 with this password.</translation>
    </message>
    <message>
        <source>Create the account</source>
        <translation>Create the account</translation>
    </message>
    <message>
        <source>The passwords do not match</source>
        <translation>The passwords do not match</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Repeat the password</source>
        <translation>Repeat the password</translation>
    </message>
</context>
<context>
    <name>PasswordStrength</name>
    <message>
        <source>Strong password</source>
        <translation>Strong password</translation>
    </message>
    <message>
        <source>Fair password</source>
        <translation>Fair password</translation>
    </message>
    <message>
        <source>Weak password</source>
        <translation>Weak password</translation>
    </message>
</context>
<context>
    <name>PhonePage</name>
    <message>
        <source>Your phone number</source>
        <translation>Your phone number</translation>
    </message>
    <message>
        <source>We will send a confirmation code to this number by SMS.</source>
        <translation>We will send a confirmation code to this number by SMS.</translation>
    </message>
    <message>
        <source>Send the code</source>
        <translation>Send the code</translation>
    </message>
    <message>
        <source>Phone number with the country code</source>
        <translation>Phone number with the country code</translation>
    </message>
    <message>
        <source>+44 20 7946 0000</source>
        <translation>+44 20 7946 0000</translation>
    </message>
    <message>
        <source>Start with + and the country code, then digits only</source>
        <translation>Start with + and the country code, then digits only</translation>
    </message>
</context>
<context>
    <name>ProfilePage</name>
    <message>
        <source>Set up your profile</source>
        <translation>Set up your profile</translation>
    </message>
    <message>
        <source>Your name is shown to the people you talk to.</source>
        <translation>Your name is shown to the people you talk to.</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>Your name</source>
        <translation>Your name</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>This name is too long</source>
        <translation>This name is too long</translation>
    </message>
    <message>
        <source>Profile</source>
        <translation>Profile</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Security of the account</source>
        <translation>Security of the account</translation>
    </message>
    <message>
        <source>Change the account password</source>
        <translation>Change the account password</translation>
    </message>
    <message>
        <source>Two-factor authentication</source>
        <translation>Two-factor authentication</translation>
    </message>
    <message>
        <source>A code from an authenticator app is asked for at every sign-in.</source>
        <translation>A code from an authenticator app is asked for at every sign-in.</translation>
    </message>
    <message>
        <source>All security options</source>
        <translation>All security options</translation>
    </message>
</context>
<context>
    <name>RegistrationPage</name>
    <message>
        <source>Continue</source>
        <translation>Continue</translation>
    </message>
    <message>
        <source>No answer from the server yet. Check your connection: the step goes on as soon as the server is reached.</source>
        <translation>No answer from the server yet. Check your connection: the step goes on as soon as the server is reached.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Back</translation>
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
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>This login is already taken. Choose another one.</source>
        <translation>This login is already taken. Choose another one.</translation>
    </message>
</context>
<context>
    <name>ReplyBar</name>
    <message>
        <source>Cancel editing</source>
        <translation>Cancel editing</translation>
    </message>
    <message>
        <source>Cancel reply</source>
        <translation>Cancel reply</translation>
    </message>
</context>
<context>
    <name>ReplyQuote</name>
    <message>
        <source>Reply to %1: %2</source>
        <translation>Reply to %1: %2</translation>
    </message>
</context>
<context>
    <name>RichMessageText</name>
    <message>
        <source>Open this link?</source>
        <translation>Open this link?</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
</context>
<context>
    <name>SecurityLevel</name>
    <message>
        <source>The account is protected by every option.</source>
        <translation>The account is protected by every option.</translation>
    </message>
    <message>
        <source>Some protections are off.</source>
        <translation>Some protections are off.</translation>
    </message>
    <message>
        <source>Only the account password protects the account.</source>
        <translation>Only the account password protects the account.</translation>
    </message>
    <message>
        <source>%1 of %2 options on</source>
        <translation>%1 of %2 options on</translation>
    </message>
</context>
<context>
    <name>SecurityOptionsDialog</name>
    <message>
        <source>Security of the account</source>
        <translation>Security of the account</translation>
    </message>
    <message>
        <source>Account password</source>
        <translation>Account password</translation>
    </message>
    <message>
        <source>Asked for when you sign in</source>
        <translation>Asked for when you sign in</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>Two-factor authentication</source>
        <translation>Two-factor authentication</translation>
    </message>
    <message>
        <source>On</source>
        <translation>On</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>A code from an authenticator app is asked for at every sign-in.</source>
        <translation>A code from an authenticator app is asked for at every sign-in.</translation>
    </message>
    <message>
        <source>Turn off</source>
        <translation>Turn off</translation>
    </message>
    <message>
        <source>Turn on</source>
        <translation>Turn on</translation>
    </message>
    <message>
        <source>Password of the data on this computer</source>
        <translation>Password of the data on this computer</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>Not set</source>
        <translation>Not set</translation>
    </message>
    <message>
        <source>Asked for at every start.</source>
        <translation>Asked for at every start.</translation>
    </message>
    <message>
        <source>The data opens without a password.</source>
        <translation>The data opens without a password.</translation>
    </message>
    <message>
        <source>Other devices</source>
        <translation>Other devices</translation>
    </message>
    <message numerus="yes">
        <source>%n other device(s) signed in</source>
        <translation>
            <numerusform>%n other device signed in</numerusform>
            <numerusform>%n other devices signed in</numerusform>
        </translation>
    </message>
    <message>
        <source>No other device is signed in</source>
        <translation>No other device is signed in</translation>
    </message>
    <message>
        <source>Sign out a device you do not know.</source>
        <translation>Sign out a device you do not know.</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Set</source>
        <comment>button</comment>
        <translation>Set</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Profile</source>
        <translation>Profile</translation>
    </message>
    <message>
        <source>Notifications</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <source>Automatic downloads</source>
        <translation>Automatic downloads</translation>
    </message>
    <message>
        <source>Fonts and theme</source>
        <translation>Fonts and theme</translation>
    </message>
    <message>
        <source>Data on this computer</source>
        <translation>Data on this computer</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>Technical information</source>
        <translation>Technical information</translation>
    </message>
    <message>
        <source>Blocked contacts</source>
        <translation>Blocked contacts</translation>
    </message>
    <message>
        <source>Settings pages</source>
        <translation>Settings pages</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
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
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Calls</translation>
    </message>
</context>
<context>
    <name>SignInPage</name>
    <message>
        <source>Sign in</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>Enter the login and the password of your account.</source>
        <translation>Enter the login and the password of your account.</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Your login</source>
        <translation>Your login</translation>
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
    <name>StartPage</name>
    <message>
        <source>Sign in or create an account</source>
        <translation>Sign in or create an account</translation>
    </message>
    <message>
        <source>Sign in with your login and password, or create a new account with your e-mail address, your phone number or a login of your choice.</source>
        <translation>Sign in with your login and password, or create a new account with your e-mail address, your phone number or a login of your choice.</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>Create an account with e-mail</source>
        <translation>Create an account with e-mail</translation>
    </message>
    <message>
        <source>Create an account with a phone number</source>
        <translation>Create an account with a phone number</translation>
    </message>
    <message>
        <source>Create an account with a login</source>
        <translation>Create an account with a login</translation>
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
    <name>TechnicalInfoPage</name>
    <message>
        <source>Technical information</source>
        <translation>Technical information</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>The information is copied.</source>
        <translation>The information is copied.</translation>
    </message>
</context>
<context>
    <name>ThisSessionDestroyed</name>
    <message>
        <source>This session has ended</source>
        <translation>This session has ended</translation>
    </message>
    <message>
        <source>This device was signed out from another of your devices and its data here was deleted. Sign in again to go on.</source>
        <translation>This device was signed out from another of your devices and its data here was deleted. Sign in again to go on.</translation>
    </message>
    <message>
        <source>Sign in again</source>
        <translation>Sign in again</translation>
    </message>
</context>
<context>
    <name>TransferRing</name>
    <message>
        <source>Stop, %1 %</source>
        <translation>Stop, %1 %</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Download</translation>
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
    <name>TwoFactorDialog</name>
    <message>
        <source>Turn on two-factor authentication</source>
        <translation>Turn on two-factor authentication</translation>
    </message>
    <message>
        <source>Turn off two-factor authentication</source>
        <translation>Turn off two-factor authentication</translation>
    </message>
    <message>
        <source>Two-factor authentication is on.</source>
        <translation>Two-factor authentication is on.</translation>
    </message>
    <message>
        <source>Two-factor authentication is off.</source>
        <translation>Two-factor authentication is off.</translation>
    </message>
    <message>
        <source>Add this key to your authenticator app, then enter the code it shows.</source>
        <translation>Add this key to your authenticator app, then enter the code it shows.</translation>
    </message>
    <message>
        <source>Enter the code your authenticator app shows now.</source>
        <translation>Enter the code your authenticator app shows now.</translation>
    </message>
    <message>
        <source>Making a key…</source>
        <translation>Making a key…</translation>
    </message>
    <message>
        <source>Key: %1</source>
        <translation>Key: %1</translation>
    </message>
    <message>
        <source>Copy the key</source>
        <translation>Copy the key</translation>
    </message>
    <message>
        <source>The key is copied.</source>
        <translation>The key is copied.</translation>
    </message>
    <message>
        <source>Six-digit code</source>
        <translation>Six-digit code</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Turn on</source>
        <translation>Turn on</translation>
    </message>
    <message>
        <source>Turn off</source>
        <translation>Turn off</translation>
    </message>
</context>
<context>
    <name>TwoFactorPage</name>
    <message>
        <source>Two-factor authentication</source>
        <translation>Two-factor authentication</translation>
    </message>
    <message>
        <source>Enter the code your authenticator app shows for this account.</source>
        <translation>Enter the code your authenticator app shows for this account.</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Authentication code</source>
        <translation>Authentication code</translation>
    </message>
    <message>
        <source>6 digits</source>
        <translation>6 digits</translation>
    </message>
</context>
<context>
    <name>UnreadDelegate</name>
    <message>
        <source>Unread messages</source>
        <translation>Unread messages</translation>
    </message>
</context>
<context>
    <name>UpdateView</name>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>Looking for the new version…</source>
        <translation>Looking for the new version…</translation>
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
    <message>
        <source>Storage password</source>
        <translation>Storage password</translation>
    </message>
    <message>
        <source>Unlock</source>
        <translation>Unlock</translation>
    </message>
</context>
<context>
    <name>VoiceMessageDelegate</name>
    <message>
        <source>Voice message, %1</source>
        <translation>Voice message, %1</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
</context>
<context>
    <name>VoiceRecorder</name>
    <message>
        <source>Recording a voice message</source>
        <translation>Recording a voice message</translation>
    </message>
    <message>
        <source>Cancel recording</source>
        <translation>Cancel recording</translation>
    </message>
    <message>
        <source>Send the voice message</source>
        <translation>Send the voice message</translation>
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
    <message>
        <source>Files and media</source>
        <translation>Files and media</translation>
    </message>
    <message>
        <source>Chat details</source>
        <translation>Chat details</translation>
    </message>
</context>
</TS>