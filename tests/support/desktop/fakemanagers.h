/*
 * Lets tests run code that talks to the core managers without the real ones. Each class overrides
 * the operations of one generated interface, and an override does no work of its own: it hands its
 * handler member, its name as text and its arguments to answer, which comes from the second base,
 * FakeCallLog. Control then goes to the test's handler and the result back to the caller. The
 * fakes keep no model behind the operations, so a setter does not change what a getter returns;
 * handlers have to share that state. The online status is the exception, held by the
 * service-information fake itself.
 */
#pragma once

// Fakes of the core managers, one per generated interface: every operation
// records its call (name, thread, arguments that are meta-types) and, when the
// test set its handler (on<Operation>, typed as the operation), answers through
// it; without a handler it returns a default value and leaves delegates
// unanswered. Handlers run on the thread that calls, the manager's own for
// queued calls; set them before the calls are sent. Each fake registers its
// interface's delegate types under the names its slots use, as the real
// controllers do. See fakecore.h for the thread they live on.

#include "core/controllers/uifacing/accountsgeneratedinterface.h"
#include "core/controllers/uifacing/chatsgeneratedinterface.h"
#include "core/controllers/uifacing/contactsgeneratedinterface.h"
#include "core/controllers/uifacing/containergeneratedinterface.h"
#include "core/controllers/uifacing/devicesgeneratedinterface.h"
#include "core/controllers/uifacing/filesgeneratedinterface.h"
#include "core/controllers/uifacing/importaccountdatamanagergeneratedinterface.h"
#include "core/controllers/uifacing/serviceinfogeneratedinterface.h"
#include "core/controllers/uifacing/settingsencryptedgeneratedinterface.h"
#include "core/controllers/uifacing/settingsunencryptedgeneratedinterface.h"
#include "core/controllers/uifacing/unencryptedcontactsstoragegeneratedinterface.h"
#include "support/desktop/fakecalllog.h"

#include <QMetaType>

#include <atomic>
#include <functional>

// The interfaces name their types unqualified inside their namespace.
namespace FakeCoreManagers {
using namespace CoreApi;

// The accounts controller.
class FakeAccountsManager : public CoreApi::AccountsGeneratedInterface, public FakeCallLog
{
public:
    // Enters each delegate type that the operations below take, so that calls carrying one can be
    // queued from another thread. A new operation with a new delegate type needs a line here as
    // well.
    FakeAccountsManager()
        : CoreApi::AccountsGeneratedInterface(false)
    {
        // Qt looks up the type of a queued argument by the text of its name in the slot's
        // signature, so the string has to match that spelling. Without a matching entry Qt cannot
        // copy the argument into the event, and the call is not delivered.
        qRegisterMetaType<SignInResultDelegate>("SignInResultDelegate");
        qRegisterMetaType<CheckLoginResultDelegate>("CheckLoginResultDelegate");
        qRegisterMetaType<RenewKeyPairsDelegate>("RenewKeyPairsDelegate");
        qRegisterMetaType<NewAccountWithPhoneResultDelegate>("NewAccountWithPhoneResultDelegate");
        qRegisterMetaType<PhoneCodeVerificationResultDelegateV2>("PhoneCodeVerificationResultDelegateV2");
        // One entry serves both requestNewPhoneCode and requestNewEmailCode, which take the same
        // delegate type.
        qRegisterMetaType<ResendCodeDelegate>("ResendCodeDelegate");
        qRegisterMetaType<NewAccountWithLoginResultDelegate>("NewAccountWithLoginResultDelegate");
        qRegisterMetaType<NewAccountWithLoginWithoutCaptchaResultDelegate>(
            "NewAccountWithLoginWithoutCaptchaResultDelegate");
        qRegisterMetaType<CaptchaVerificationResultDelegate>("CaptchaVerificationResultDelegate");
        qRegisterMetaType<ResendCaptchaDelegate>("ResendCaptchaDelegate");
        qRegisterMetaType<NewAccountWithEmailResultDelegate>("NewAccountWithEmailResultDelegate");
        qRegisterMetaType<EmailCodeVerificationResultDelegateV2>("EmailCodeVerificationResultDelegateV2");
        qRegisterMetaType<TwoFAValidationCodeCheckDelegate>("TwoFAValidationCodeCheckDelegate");
        qRegisterMetaType<DisconnectFromServerResultDelegate>("DisconnectFromServerResultDelegate");
        qRegisterMetaType<ChangeLoginPasswordResultDelegate>("ChangeLoginPasswordResultDelegate");
        qRegisterMetaType<SetAccount2FAKeyDelegate>("SetAccount2FAKeyDelegate");
        qRegisterMetaType<TwoFAEnabledDelegate>("TwoFAEnabledDelegate");
    }

    // The first of the pairs that fill the fakes: a handler member and the override that uses it.
    // The handler's signature repeats that of the override, so a change in the generated interface
    // has to be made in both places.
    std::function<::CoreApi::AccountStateResult()> onCurrentAccountState;
    ::CoreApi::AccountStateResult currentAccountState() override
    {
        // The text is the name under which the call is recorded. Nothing ties it to the method at
        // compile time, so renaming an operation means changing the string by hand, along with the
        // tests that look for it.
        return answer(onCurrentAccountState, "currentAccountState");
    }
    // The optional tells a running registration from none. Without a handler the caller gets the
    // empty optional, that is, no session.
    std::function<utility::optional<RegistrationSession>()> onCurrentRegistrationSession;
    utility::optional<RegistrationSession> currentRegistrationSession() override
    {
        return answer(onCurrentRegistrationSession, "currentRegistrationSession");
    }
    // The key data is returned directly, with no delegate. It is not remembered for
    // setAccount2FAKey, so a test of the whole path has to expect there the key that it handed out
    // here.
    std::function<TwoFAKeyData()> onGenerateTwoFAKey;
    TwoFAKeyData generateTwoFAKey() override { return answer(onGenerateTwoFAKey, "generateTwoFAKey"); }
    // The handler gets the password and its bytes go back as they are; nothing is packed or
    // encrypted. A round trip through importKeyPairsAndChatsHorizons works when the two handlers
    // agree on the bytes.
    std::function<QByteArray(QString)> onExportKeyPairsAndChatsHorizons;
    QByteArray exportKeyPairsAndChatsHorizons(QString password) override
    {
        return answer(onExportKeyPairsAndChatsHorizons, "exportKeyPairsAndChatsHorizons", password);
    }
    // The delegate is not kept by the fake. A handler has to save it if the test wants to report a
    // sign-in later, after this call has returned.
    std::function<void(SignInResultDelegate)> onSetOnLoginedDelegate;
    void setOnLoginedDelegate(SignInResultDelegate delegate) override
    {
        // Returning the result of answer is valid in a void method, because C++ allows a return of
        // a void expression there. The same form thus serves operations with and without a result.
        return answer(onSetOnLoginedDelegate, "setOnLoginedDelegate", delegate);
    }
    // Login comes first and password second. Both are strings, so a handler that swaps them still
    // compiles. The delegate has the type used by setOnLoginedDelegate, but answering one does not
    // trigger the other.
    std::function<void(QString, QString, SignInResultDelegate)> onRequestSignIn;
    void requestSignIn(QString login, QString password, SignInResultDelegate delegate) override
    {
        return answer(onRequestSignIn, "requestSignIn", login, password, delegate);
    }
    // A handler can call the delegate at once, which answers before checkLogin returns, or save it
    // and return, which leaves the check pending until the test calls it.
    std::function<void(QString, CheckLoginResultDelegate)> onCheckLogin;
    void checkLogin(QString login, CheckLoginResultDelegate delegate) override
    {
        return answer(onCheckLogin, "checkLogin", login, delegate);
    }
    // The delegate is the sole argument, so the handler decides the outcome purely from the test's
    // own state.
    std::function<void(RenewKeyPairsDelegate)> onRequestRenewKeyPairs;
    void requestRenewKeyPairs(RenewKeyPairsDelegate delegate) override
    {
        return answer(onRequestRenewKeyPairs, "requestRenewKeyPairs", delegate);
    }
    // Requesting an account, verifying its code and asking for a new code are unrelated calls
    // here. The number is not stored and no order is enforced, so a test that cares about the
    // sequence tracks it in its handlers or checks the recorded calls.
    std::function<void(QString, NewAccountWithPhoneResultDelegate)> onRequestNewAccountWithPhone;
    void requestNewAccountWithPhone(QString phoneNumber, NewAccountWithPhoneResultDelegate delegate) override
    {
        return answer(onRequestNewAccountWithPhone, "requestNewAccountWithPhone", phoneNumber, delegate);
    }
    // No code counts as the right one by itself. The handler compares the text with the code the
    // test has chosen and passes the matching result to the delegate.
    std::function<void(QString, PhoneCodeVerificationResultDelegateV2)> onVerifyConfirmationPhoneCodeV2;
    void verifyConfirmationPhoneCodeV2(QString confirmationCode,
                                       PhoneCodeVerificationResultDelegateV2 delegate) override
    {
        return answer(onVerifyConfirmationPhoneCodeV2, "verifyConfirmationPhoneCodeV2", confirmationCode, delegate);
    }
    // The phone number is not passed again. A handler that needs it has to save it in
    // onRequestNewAccountWithPhone.
    std::function<void(ResendCodeDelegate)> onRequestNewPhoneCode;
    void requestNewPhoneCode(ResendCodeDelegate delegate) override
    {
        return answer(onRequestNewPhoneCode, "requestNewPhoneCode", delegate);
    }
    // Has the same leading arguments as requestNewAccountWithLoginWithoutCaptcha, but its own
    // handler and delegate type. Setting this handler leaves calls of the other operation
    // unanswered.
    std::function<void(QString, QString, NewAccountWithLoginResultDelegate)> onRequestNewAccountWithLogin;
    void requestNewAccountWithLogin(QString login, QString password,
                                    NewAccountWithLoginResultDelegate delegate) override
    {
        return answer(onRequestNewAccountWithLogin, "requestNewAccountWithLogin", login, password, delegate);
    }
    // Being recorded under its own name, this call lets a test check which of the two login
    // registrations the code under test has chosen.
    std::function<void(QString, QString, NewAccountWithLoginWithoutCaptchaResultDelegate)>
        onRequestNewAccountWithLoginWithoutCaptcha;
    void requestNewAccountWithLoginWithoutCaptcha(QString login, QString password,
                                                  NewAccountWithLoginWithoutCaptchaResultDelegate delegate) override
    {
        return answer(onRequestNewAccountWithLoginWithoutCaptcha, "requestNewAccountWithLoginWithoutCaptcha", login,
                      password, delegate);
    }
    // The typed code arrives without a hint of the captcha it belongs to. After requestNewCaptcha
    // the handler itself has to know which code is the current one.
    std::function<void(QString, CaptchaVerificationResultDelegate)> onVerifyCaptchaCode;
    void verifyCaptchaCode(QString captchaCode, CaptchaVerificationResultDelegate delegate) override
    {
        return answer(onVerifyCaptchaCode, "verifyCaptchaCode", captchaCode, delegate);
    }
    // A new captcha is reported through ResendCaptchaDelegate, while new phone and email codes
    // share ResendCodeDelegate.
    std::function<void(ResendCaptchaDelegate)> onRequestNewCaptcha;
    void requestNewCaptcha(ResendCaptchaDelegate delegate) override
    {
        return answer(onRequestNewCaptcha, "requestNewCaptcha", delegate);
    }
    // The email path has handlers of its own, so a test that covers both ways of registering has
    // to set the phone and the email handlers.
    std::function<void(QString, NewAccountWithEmailResultDelegate)> onRequestNewAccountWithEmail;
    void requestNewAccountWithEmail(QString emailAddress, NewAccountWithEmailResultDelegate delegate) override
    {
        return answer(onRequestNewAccountWithEmail, "requestNewAccountWithEmail", emailAddress, delegate);
    }
    // As with the phone code, the address is not repeated; the handler sees the code and the
    // delegate.
    std::function<void(QString, EmailCodeVerificationResultDelegateV2)> onVerifyConfirmationEmailCodeV2;
    void verifyConfirmationEmailCodeV2(QString confirmationCode,
                                       EmailCodeVerificationResultDelegateV2 delegate) override
    {
        return answer(onVerifyConfirmationEmailCodeV2, "verifyConfirmationEmailCodeV2", confirmationCode, delegate);
    }
    // Takes the same delegate type as requestNewPhoneCode. One lambda can therefore be assigned to
    // both handlers, and the recorded name tells which was called.
    std::function<void(ResendCodeDelegate)> onRequestNewEmailCode;
    void requestNewEmailCode(ResendCodeDelegate delegate) override
    {
        return answer(onRequestNewEmailCode, "requestNewEmailCode", delegate);
    }
    // The code comes without the login it is meant for. A test that answers a sign-in with a
    // demand for a second factor has to carry that context to this handler itself.
    std::function<void(QString, TwoFAValidationCodeCheckDelegate)> onSubmit2FAValidationCode;
    void submit2FAValidationCode(QString validationCode, TwoFAValidationCodeCheckDelegate delegate) override
    {
        return answer(onSubmit2FAValidationCode, "submit2FAValidationCode", validationCode, delegate);
    }
    // Asking to disconnect changes nothing by itself: currentAccountState goes on returning what
    // its own handler gives until the test changes that as well.
    std::function<void(DisconnectFromServerResultDelegate)> onDisconnectFromServer;
    void disconnectFromServer(DisconnectFromServerResultDelegate delegate) override
    {
        return answer(onDisconnectFromServer, "disconnectFromServer", delegate);
    }
    // There is neither an argument nor a delegate nor a result. Without a handler, the recorded
    // call is all that a test can observe, and the same holds for simulateAutoRenewCertificates.
    std::function<void()> onSimulateDisconnectAndCertificateExpired;
    void simulateDisconnectAndCertificateExpired() override
    {
        return answer(onSimulateDisconnectAndCertificateExpired, "simulateDisconnectAndCertificateExpired");
    }
    std::function<void()> onSimulateAutoRenewCertificates;
    void simulateAutoRenewCertificates() override
    {
        return answer(onSimulateAutoRenewCertificates, "simulateAutoRenewCertificates");
    }
    // The old password comes before the new one. A handler that imitates a wrong old password
    // compares the first string and answers through the delegate.
    std::function<void(QString, QString, ChangeLoginPasswordResultDelegate)> onChangeLoginPassword;
    void changeLoginPassword(QString oldPassword, QString newPassword,
                             ChangeLoginPasswordResultDelegate delegate) override
    {
        return answer(onChangeLoginPassword, "changeLoginPassword", oldPassword, newPassword, delegate);
    }
    // Three strings in a row: the new secret key, the code made with it, and the code for the old
    // key. The last one is passed on unchanged even when it is empty, so a handler can check
    // whether the caller filled it in.
    std::function<void(QString, QString, QString, SetAccount2FAKeyDelegate)> onSetAccount2FAKey;
    void setAccount2FAKey(QString secretKey, QString verificationCode, QString oldKeyVerificationCode,
                          SetAccount2FAKeyDelegate delegate) override
    {
        return answer(onSetAccount2FAKey, "setAccount2FAKey", secretKey, verificationCode, oldKeyVerificationCode,
                      delegate);
    }
    // The state arrives through the delegate and not as a return value, so code that waits for it
    // stays waiting while no handler is set.
    std::function<void(TwoFAEnabledDelegate)> onRequestTwoFAEnabled;
    void requestTwoFAEnabled(TwoFAEnabledDelegate delegate) override
    {
        return answer(onRequestTwoFAEnabled, "requestTwoFAEnabled", delegate);
    }
    // The bytes come first and the password second. The outcome is the return value, with no
    // delegate, so a test of a particular import result has to return it from this handler.
    std::function<::CoreApi::KeysImportResult(QByteArray, QString)> onImportKeyPairsAndChatsHorizons;
    ::CoreApi::KeysImportResult importKeyPairsAndChatsHorizons(QByteArray importData, QString password) override
    {
        return answer(onImportKeyPairsAndChatsHorizons, "importKeyPairsAndChatsHorizons", importData, password);
    }
};

// The chats controller.
class FakeChatsManager : public CoreApi::ChatsGeneratedInterface, public FakeCallLog
{
public:
    // Registers the delegate types of the chat operations, some of which serve two operations: a
    // type needs one entry per spelling and not one per method.
    FakeChatsManager()
        : CoreApi::ChatsGeneratedInterface(false)
    {
        // This name and ChatFirstUnreadMessageDelegateV2 are registered unqualified, the others
        // below with leading colons. The strings copy the spelling of the slots, and a tidier one
        // would be a different name to Qt.
        qRegisterMetaType<ChatMessagesResultDelegateV4>("ChatMessagesResultDelegateV4");
        qRegisterMetaType<::CoreApi::ChatSendingMessagesResultDelegate>("::CoreApi::ChatSendingMessagesResultDelegate");
        qRegisterMetaType<ChatFirstUnreadMessageDelegateV2>("ChatFirstUnreadMessageDelegateV2");
        qRegisterMetaType<::CoreApi::SearchChatMessagesDelegate>("::CoreApi::SearchChatMessagesDelegate");
        qRegisterMetaType<::CoreApi::MessagePreviewImageResultDelegate>("::CoreApi::MessagePreviewImageResultDelegate");
        qRegisterMetaType<::CoreApi::IVForUrlResultDelegate>("::CoreApi::IVForUrlResultDelegate");
        qRegisterMetaType<::CoreApi::ProcessUrlResultDelegate>("::CoreApi::ProcessUrlResultDelegate");
        qRegisterMetaType<::CoreApi::IVForMessageResultDelegate>("::CoreApi::IVForMessageResultDelegate");
        qRegisterMetaType<::CoreApi::ProcessUrlForMessageResultDelegate>(
            "::CoreApi::ProcessUrlForMessageResultDelegate");
        qRegisterMetaType<::CoreApi::RemoveChatMessagesResultDelegate>("::CoreApi::RemoveChatMessagesResultDelegate");
        qRegisterMetaType<::CoreApi::ChatSendMessageResultDelegate>("::CoreApi::ChatSendMessageResultDelegate");
        // The delegate types written with colons but without CoreApi live in the global namespace,
        // and their strings keep the colons too.
        qRegisterMetaType<::OpenSingleChatResultDelegate>("::OpenSingleChatResultDelegate");
        qRegisterMetaType<::ChatMembersResultDelegate>("::ChatMembersResultDelegate");
        qRegisterMetaType<::CoreApi::ChatJoinUrlResultDelegate>("::CoreApi::ChatJoinUrlResultDelegate");
        qRegisterMetaType<::CoreApi::GetChatByJoinUrlResultDelegate>("::CoreApi::GetChatByJoinUrlResultDelegate");
        qRegisterMetaType<::CoreApi::GetChatByParentUrlResultDelegate>("::CoreApi::GetChatByParentUrlResultDelegate");
        qRegisterMetaType<::CoreApi::JoinChatByChatIdResultDelegate>("::CoreApi::JoinChatByChatIdResultDelegate");
        qRegisterMetaType<::CoreApi::IVForCommentsChatResultDelegate>("::CoreApi::IVForCommentsChatResultDelegate");
        qRegisterMetaType<::CoreApi::ChatByUrlResultDelegate>("::CoreApi::ChatByUrlResultDelegate");
        qRegisterMetaType<::CoreApi::ChatByUrlCommentsCountResultDelegate>(
            "::CoreApi::ChatByUrlCommentsCountResultDelegate");
        qRegisterMetaType<::CoreApi::ChatCommentsInfoByUrlResultDelegate>(
            "::CoreApi::ChatCommentsInfoByUrlResultDelegate");
        qRegisterMetaType<::MessageMiniBubbleInfoResultDelegate>("::MessageMiniBubbleInfoResultDelegate");
    }

    // Limits come from the test. A handler that returns 2, for instance, lets a test reach the
    // limit with three ids where the real number might need a long list.
    std::function<short()> onGetRemoveChatMessagesMax;
    short getRemoveChatMessagesMax() override { return answer(onGetRemoveChatMessagesMax, "getRemoveChatMessagesMax"); }
    // The entities are opaque bytes here: they are neither built from the text nor checked against
    // it, so the handler returns bytes that the code under test can read.
    std::function<QByteArray(QString)> onFindTextEntities;
    QByteArray findTextEntities(QString text) override { return answer(onFindTextEntities, "findTextEntities", text); }
    // The entities already present are handed to the handler and not merged into the result. If
    // the caller expects old and new ones together, the handler has to return both.
    std::function<QByteArray(QString, QByteArray)> onFindTextEntitiesV2;
    QByteArray findTextEntitiesV2(QString text, QByteArray preexistEntities) override
    {
        return answer(onFindTextEntitiesV2, "findTextEntitiesV2", text, preexistEntities);
    }
    // The limit on the number of attachments is separate from the size limit below; setting one
    // handler leaves the other at the default value.
    std::function<short()> onGetSendChatAttachCountMax;
    short getSendChatAttachCountMax() override
    {
        return answer(onGetSendChatAttachCountMax, "getSendChatAttachCountMax");
    }
    // The type is 64 bits wide, so a limit above 2147483647 can be returned. Such a number has to
    // be computed in 64 bits in the handler, as a product of ints would overflow first.
    std::function<qint64()> onGetSendChatAttachSizeMax;
    qint64 getSendChatAttachSizeMax() override
    {
        return answer(onGetSendChatAttachSizeMax, "getSendChatAttachSizeMax");
    }
    // The counterpart for the small picture, getChatSmallAvatarV2, stands much further down. A
    // test that shows a chat in both sizes sets both handlers.
    std::function<::CoreApi::ByteArrayResult(qlonglong)> onGetChatBigAvatarV2;
    ::CoreApi::ByteArrayResult getChatBigAvatarV2(qlonglong chatId) override
    {
        return answer(onGetChatBigAvatarV2, "getChatBigAvatarV2", chatId);
    }
    // Not derived from getChatSmallAvatarV2: a test that returns picture bytes there has to answer
    // this question to match.
    std::function<::CoreApi::BoolResult(qlonglong)> onIsChatSmallAvatarEmpty;
    ::CoreApi::BoolResult isChatSmallAvatarEmpty(qlonglong chatId) override
    {
        return answer(onIsChatSmallAvatarEmpty, "isChatSmallAvatarEmpty", chatId);
    }
    // The small and the big avatar each have a limit, with equal types and similar names.
    // Returning different numbers shows which of them the code under test has read.
    std::function<qint64()> onGetChatSmallAvatarSizeMax;
    qint64 getChatSmallAvatarSizeMax() override
    {
        return answer(onGetChatSmallAvatarSizeMax, "getChatSmallAvatarSizeMax");
    }
    std::function<qint64()> onGetChatBigAvatarSizeMax;
    qint64 getChatBigAvatarSizeMax() override { return answer(onGetChatBigAvatarSizeMax, "getChatBigAvatarSizeMax"); }
    // Has no link with getChatLimitForType, which does not fall back to this value for a type its
    // handler does not know.
    std::function<int()> onGetChatDefaultLimit;
    int getChatDefaultLimit() override { return answer(onGetChatDefaultLimit, "getChatDefaultLimit"); }
    // The handler gets the chat type and can return a limit for each, for example 2 for one type
    // and 5 for the others.
    std::function<int(::CoreApi::ChatType)> onGetChatLimitForType;
    int getChatLimitForType(::CoreApi::ChatType type) override
    {
        return answer(onGetChatLimitForType, "getChatLimitForType", type);
    }
    // The ids reach the caller in the order in which the handler gives them. There is no chat
    // store behind the list, so each id in it needs answers from the other handlers that the code
    // under test goes on to call.
    std::function<QList<qint64>()> onGetChatsList;
    QList<qint64> getChatsList() override { return answer(onGetChatsList, "getChatsList"); }
    // No filtering takes place: the handler gets the text and returns the ids that are to count as
    // matches, whatever getChatsList returns.
    std::function<QList<qint64>(QString)> onGetChatsListFiltered;
    QList<qint64> getChatsListFiltered(QString filter) override
    {
        return answer(onGetChatsListFiltered, "getChatsListFiltered", filter);
    }
    // The filter comes first and the private chat name second, both strings. It has a handler of
    // its own, so setting onGetChatsListFiltered does not answer this form.
    std::function<QList<qint64>(QString, QString)> onGetChatsListFiltered2;
    QList<qint64> getChatsListFiltered2(QString filter, QString privateChatName) override
    {
        return answer(onGetChatsListFiltered2, "getChatsListFiltered2", filter, privateChatName);
    }
    // Returns a bare bool, which leaves no room to report an unknown chat, unlike the getters that
    // return a BoolResult.
    std::function<bool(qlonglong)> onIsChatPrivate;
    bool isChatPrivate(qlonglong chatId) override { return answer(onIsChatPrivate, "isChatPrivate", chatId); }
    // Wrapped in a BoolResult, so the handler builds that type and not a bare bool.
    std::function<::CoreApi::BoolResult(qlonglong)> onIsSingleChatWithUnknownContact;
    ::CoreApi::BoolResult isSingleChatWithUnknownContact(qlonglong chatId) override
    {
        return answer(onIsSingleChatWithUnknownContact, "isSingleChatWithUnknownContact", chatId);
    }
    // A rename through requestUpdateChatName does not show up here. To test that a new name is
    // displayed, both handlers have to use the same variable.
    std::function<::CoreApi::StringResult(qlonglong)> onGetChatName;
    ::CoreApi::StringResult getChatName(qlonglong chatId) override
    {
        return answer(onGetChatName, "getChatName", chatId);
    }
    // Unread messages, unread mentions and missed calls are three questions with one signature.
    // One lambda can serve all three, but different numbers make a mix-up visible.
    std::function<::CoreApi::IntResult(qlonglong)> onGetChatUnreadMessageCount;
    ::CoreApi::IntResult getChatUnreadMessageCount(qlonglong chatId) override
    {
        return answer(onGetChatUnreadMessageCount, "getChatUnreadMessageCount", chatId);
    }
    // Independent of the unread message count, so the mentions can outnumber the messages if the
    // handlers say so.
    std::function<::CoreApi::IntResult(qlonglong)> onGetChatUnreadMentionCount;
    ::CoreApi::IntResult getChatUnreadMentionCount(qlonglong chatId) override
    {
        return answer(onGetChatUnreadMentionCount, "getChatUnreadMentionCount", chatId);
    }
    // Read as an IntResult, while updateChatMissedCallsCount takes a plain int. A written count is
    // returned here only if the handlers share it.
    std::function<::CoreApi::IntResult(qlonglong)> onGetChatMissedCallsCount;
    ::CoreApi::IntResult getChatMissedCallsCount(qlonglong chatId) override
    {
        return answer(onGetChatMissedCallsCount, "getChatMissedCallsCount", chatId);
    }
    // This form and getChatTypeV2 return different result types and are answered apart. Set the
    // one that the code under test calls; the recorded name shows which it was.
    std::function<::CoreApi::ChatTypeResult(qlonglong)> onGetChatType;
    ::CoreApi::ChatTypeResult getChatType(qlonglong chatId) override
    {
        return answer(onGetChatType, "getChatType", chatId);
    }
    // Needs its own handler even where onGetChatType is set, because neither form asks the other.
    std::function<::CoreApi::ChatTypeResultV2(qlonglong)> onGetChatTypeV2;
    ::CoreApi::ChatTypeResultV2 getChatTypeV2(qlonglong chatId) override
    {
        return answer(onGetChatTypeV2, "getChatTypeV2", chatId);
    }
    // The date is the handler's to choose; a fixed one keeps a test that formats or sorts by it
    // repeatable.
    std::function<::CoreApi::DateTimeResult(qlonglong)> onGetChatCreationDate;
    ::CoreApi::DateTimeResult getChatCreationDate(qlonglong chatId) override
    {
        return answer(onGetChatCreationDate, "getChatCreationDate", chatId);
    }
    // A draft written with updateChatDraftV2Struct is not stored, so reading it back needs two
    // handlers that share one variable.
    std::function<::CoreApi::ChatDraftV2Result(qlonglong)> onGetChatDraftV2Struct;
    ::CoreApi::ChatDraftV2Result getChatDraftV2Struct(qlonglong chatId) override
    {
        return answer(onGetChatDraftV2Struct, "getChatDraftV2Struct", chatId);
    }
    // The draft comes by reference and need not outlive the call. A handler that keeps it for a
    // later check stores a copy.
    std::function<bool(qlonglong, const ::CoreApi::ChatDraftV2&)> onUpdateChatDraftV2Struct;
    bool updateChatDraftV2Struct(qlonglong chatId, const ::CoreApi::ChatDraftV2& draft) override
    {
        return answer(onUpdateChatDraftV2Struct, "updateChatDraftV2Struct", chatId, draft);
    }
    // Clearing has its own handler and does not arrive as an update with an empty draft. A test
    // that imitates stored drafts has to drop the draft here.
    std::function<bool(qlonglong)> onClearChatDraft;
    bool clearChatDraft(qlonglong chatId) override { return answer(onClearChatDraft, "clearChatDraft", chatId); }
    // The counterpart of setChatMuted, but wrapped in a BoolResult, whereas the setter returns a
    // bare bool.
    std::function<::CoreApi::BoolResult(qlonglong)> onGetChatMuted;
    ::CoreApi::BoolResult getChatMuted(qlonglong chatId) override
    {
        return answer(onGetChatMuted, "getChatMuted", chatId);
    }
    // The result is a plain Int64Result, while the first unread message has an optional one. How a
    // chat without messages is to look is left to the handler.
    std::function<::CoreApi::Int64Result(qlonglong)> onGetChatLastMessageId;
    ::CoreApi::Int64Result getChatLastMessageId(qlonglong chatId) override
    {
        return answer(onGetChatLastMessageId, "getChatLastMessageId", chatId);
    }
    // Chat id first, message id second, both of the same type. Giving chats and messages distinct
    // numbers in a test makes swapped arguments show.
    std::function<::CoreApi::ChatMessagesPlace(qlonglong, qlonglong)> onGetChatMessagesPlace;
    ::CoreApi::ChatMessagesPlace getChatMessagesPlace(qlonglong chatId, qlonglong messageId) override
    {
        return answer(onGetChatMessagesPlace, "getChatMessagesPlace", chatId, messageId);
    }
    // This operation and getChatId map in opposite directions, and no table joins them. A test
    // that gives chat 1 the server id 1001 answers 1001 to getChatIdOnServer(1) and 1 to
    // getChatId(1001).
    std::function<::CoreApi::Int64Result(qlonglong)> onGetChatIdOnServer;
    ::CoreApi::Int64Result getChatIdOnServer(qlonglong chatId) override
    {
        return answer(onGetChatIdOnServer, "getChatIdOnServer", chatId);
    }
    // The argument is the id on the server and not the local one that the surrounding operations
    // take.
    std::function<::CoreApi::Int64Result(qlonglong)> onGetChatId;
    ::CoreApi::Int64Result getChatId(qlonglong idOnServer) override
    {
        return answer(onGetChatId, "getChatId", idOnServer);
    }
    // Takes no argument, so the answer is the same for all callers unless the handler itself
    // varies it.
    std::function<::CoreApi::Int64Result()> onGetDeviceBotChatId;
    ::CoreApi::Int64Result getDeviceBotChatId() override { return answer(onGetDeviceBotChatId, "getDeviceBotChatId"); }
    // Position and count arrive unchecked. A handler that cuts a piece from a QList can use mid,
    // which stops at the end: with the ids 10, 11 and 12, position 1 and count 5 give 11 and 12.
    std::function<::CoreApi::MessagesIdsResult(qlonglong, int, int)> onGetChatMessagesIds;
    ::CoreApi::MessagesIdsResult getChatMessagesIds(qlonglong chatId, int position, int count) override
    {
        return answer(onGetChatMessagesIds, "getChatMessagesIds", chatId, position, count);
    }
    // Counts from a message and not from the start of the chat. The offset is a signed int, so a
    // negative one reaches the handler as it is and has to be handled there.
    std::function<::CoreApi::MessagesIdsResult(qlonglong, qlonglong, int, int)> onGetChatMessagesIdsFromMessage;
    ::CoreApi::MessagesIdsResult getChatMessagesIdsFromMessage(qlonglong chatId, qlonglong fromMessageId, int offset,
                                                               int count) override
    {
        return answer(onGetChatMessagesIdsFromMessage, "getChatMessagesIdsFromMessage", chatId, fromMessageId, offset,
                      count);
    }
    // The request id is chosen by the caller and comes before the chat id. A handler that saves
    // the delegate should save this number with it, because cancelChatMessagesRequest names the
    // request by it alone.
    std::function<void(qlonglong, qlonglong, qlonglong, int, int, ChatMessagesResultDelegateV4)>
        onRequestChatMessagesFromMessageV4;
    void requestChatMessagesFromMessageV4(qlonglong requestId, qlonglong chatId, qlonglong fromMessageId, int offset,
                                          int count, ChatMessagesResultDelegateV4 delegate) override
    {
        return answer(onRequestChatMessagesFromMessageV4, "requestChatMessagesFromMessageV4", requestId, chatId,
                      fromMessageId, offset, count, delegate);
    }
    // Adds the relative message type between the chat id and the message id and keeps the rest of
    // V4, including its delegate type. The V4 handler is not used for these calls.
    std::function<void(qlonglong, qlonglong, ::CoreApi::RelativeMessageType, qlonglong, int, int,
                       ChatMessagesResultDelegateV4)>
        onRequestChatMessagesFromMessageV5;
    void requestChatMessagesFromMessageV5(qlonglong requestId, qlonglong chatId,
                                          ::CoreApi::RelativeMessageType relativeMessage, qlonglong fromMessageId,
                                          int offset, int count, ChatMessagesResultDelegateV4 delegate) override
    {
        return answer(onRequestChatMessagesFromMessageV5, "requestChatMessagesFromMessageV5", requestId, chatId,
                      relativeMessage, fromMessageId, offset, count, delegate);
    }
    // Cancelling withdraws nothing: a delegate saved by a request handler can still be called
    // afterwards. A test can use that to deliver an answer too late and see that it is ignored.
    std::function<::CoreApi::BoolResult(qlonglong)> onCancelChatMessagesRequest;
    ::CoreApi::BoolResult cancelChatMessagesRequest(qlonglong requestId) override
    {
        return answer(onCancelChatMessagesRequest, "cancelChatMessagesRequest", requestId);
    }
    // Names no request, so a handler that imitates it has to drop all the delegates that the test
    // has saved.
    std::function<::CoreApi::BoolResult()> onCancelAllChatMessagesRequests;
    ::CoreApi::BoolResult cancelAllChatMessagesRequests() override
    {
        return answer(onCancelAllChatMessagesRequests, "cancelAllChatMessagesRequests");
    }
    // No mode is kept. After this call or forceOnlineMessagesMode, message requests go to the same
    // handlers as before, and a test that wants different answers switches them itself.
    std::function<void()> onForceCacheMessagesMode;
    void forceCacheMessagesMode() override { return answer(onForceCacheMessagesMode, "forceCacheMessagesMode"); }
    // The opposite request has a method of its own and not a flag, so the order of recorded names
    // shows which mode was asked for last.
    std::function<void()> onForceOnlineMessagesMode;
    void forceOnlineMessagesMode() override { return answer(onForceOnlineMessagesMode, "forceOnlineMessagesMode"); }
    // One operation covers switching on and off; the handler tells them apart by the value.
    std::function<void(bool)> onSetRetryGetMessagesOnNetworkError;
    void setRetryGetMessagesOnNetworkError(bool value) override
    {
        return answer(onSetRetryGetMessagesOnNetworkError, "setRetryGetMessagesOnNetworkError", value);
    }
    // The signature states no unit, and the number is passed on as the handler gives it. It is not
    // tied to setRetryGetMessagesOnNetworkError.
    std::function<qlonglong()> onGetRetryGetMessagesTimerValue;
    qlonglong getRetryGetMessagesTimerValue() override
    {
        return answer(onGetRetryGetMessagesTimerValue, "getRetryGetMessagesTimerValue");
    }
    // Has neither a result nor a delegate, so the handler cannot reply through the call. The V2
    // form adds a delegate for that.
    std::function<void(qlonglong)> onRequestChatSendingMessages;
    void requestChatSendingMessages(qlonglong chatId) override
    {
        return answer(onRequestChatSendingMessages, "requestChatSendingMessages", chatId);
    }
    // Reports through a delegate of its own type, and not through the one used for ordinary
    // message requests.
    std::function<void(qlonglong, ::CoreApi::ChatSendingMessagesResultDelegate)> onRequestChatSendingMessagesV2;
    void requestChatSendingMessagesV2(qlonglong chatId, ::CoreApi::ChatSendingMessagesResultDelegate delegate) override
    {
        return answer(onRequestChatSendingMessagesV2, "requestChatSendingMessagesV2", chatId, delegate);
    }
    // The first unread message can be asked for in three ways: this one returns nothing,
    // getChatFirstUnreadMessage returns the id directly, and the V2 form takes a delegate. Each
    // has its own handler, so a test answers the one in use.
    std::function<void(qlonglong)> onRequestChatFirstUnreadMessage;
    void requestChatFirstUnreadMessage(qlonglong chatId) override
    {
        return answer(onRequestChatFirstUnreadMessage, "requestChatFirstUnreadMessage", chatId);
    }
    // The result type is an optional one, which leaves room for a chat where all messages are
    // read.
    std::function<::CoreApi::OptionalInt64Result(qlonglong)> onGetChatFirstUnreadMessage;
    ::CoreApi::OptionalInt64Result getChatFirstUnreadMessage(qlonglong chatId) override
    {
        return answer(onGetChatFirstUnreadMessage, "getChatFirstUnreadMessage", chatId);
    }
    // Saving the delegate lets a test open a chat first and learn of the unread message
    // afterwards, an order that the directly returning form cannot produce.
    std::function<void(qlonglong, ChatFirstUnreadMessageDelegateV2)> onRequestChatFirstUnreadMessageV2;
    void requestChatFirstUnreadMessageV2(qlonglong chatId, ChatFirstUnreadMessageDelegateV2 delegate) override
    {
        return answer(onRequestChatFirstUnreadMessageV2, "requestChatFirstUnreadMessageV2", chatId, delegate);
    }
    // The starting message id comes before the limit, and both are 64-bit integers, so a handler
    // with the two swapped still compiles.
    std::function<void(qlonglong, QString, qlonglong, qlonglong, ::CoreApi::SearchChatMessagesDelegate)>
        onRequestSearchChatMessages;
    void requestSearchChatMessages(qlonglong chatId, QString searchText, qlonglong fromMsgId, qlonglong limit,
                                   ::CoreApi::SearchChatMessagesDelegate delegate) override
    {
        return answer(onRequestSearchChatMessages, "requestSearchChatMessages", chatId, searchText, fromMsgId, limit,
                      delegate);
    }
    // Takes a search filter in place of the bare text and keeps the delegate type of the first
    // form. The filter comes by reference, so a handler that keeps it makes a copy.
    std::function<void(qlonglong, const ::CoreApi::SearchFilter&, qlonglong, qlonglong,
                       ::CoreApi::SearchChatMessagesDelegate)>
        onRequestSearchChatMessagesV2;
    void requestSearchChatMessagesV2(qlonglong chatId, const ::CoreApi::SearchFilter& filter, qlonglong fromMsgId,
                                     qlonglong limit, ::CoreApi::SearchChatMessagesDelegate delegate) override
    {
        return answer(onRequestSearchChatMessagesV2, "requestSearchChatMessagesV2", chatId, filter, fromMsgId, limit,
                      delegate);
    }
    // The getters from here on ask for one property of one message. No message object stands
    // behind them, so a test that describes a message sets a handler for each property that the
    // code under test reads, and each handler picks the answer by message id.
    std::function<::CoreApi::MessageTypeResult(qlonglong)> onGetMessageType;
    ::CoreApi::MessageTypeResult getMessageType(qlonglong messageId) override
    {
        return answer(onGetMessageType, "getMessageType", messageId);
    }
    // The text is not touched by editMessage; an edit becomes visible here when the test changes
    // what this handler returns.
    std::function<::CoreApi::StringResult(qlonglong)> onGetMessageText;
    ::CoreApi::StringResult getMessageText(qlonglong messageId) override
    {
        return answer(onGetMessageText, "getMessageText", messageId);
    }
    // The entities are not checked against the text from getMessageText. When the code under test
    // applies them to that text, the two handlers have to fit each other.
    std::function<::CoreApi::ByteArrayResult(qlonglong)> onGetMessageTextEntities;
    ::CoreApi::ByteArrayResult getMessageTextEntities(qlonglong messageId) override
    {
        return answer(onGetMessageTextEntities, "getMessageTextEntities", messageId);
    }
    // Returned as a string and kept apart from the text, so a test can give the two different
    // contents to see which is read.
    std::function<::CoreApi::StringResult(qlonglong)> onGetMessageData;
    ::CoreApi::StringResult getMessageData(qlonglong messageId) override
    {
        return answer(onGetMessageData, "getMessageData", messageId);
    }
    // The sending time and the destruction time have the same type and argument. A test of a
    // message that expires after a minute returns some time here and that time plus 60 seconds
    // from the handler below.
    std::function<::CoreApi::DateTimeResult(qlonglong)> onGetMessageDateTime;
    ::CoreApi::DateTimeResult getMessageDateTime(qlonglong messageId) override
    {
        return answer(onGetMessageDateTime, "getMessageDateTime", messageId);
    }
    // No timer runs on this date: the message does not disappear when it has passed, and other
    // getters go on answering.
    std::function<::CoreApi::DateTimeResult(qlonglong)> onGetMessageDestructionDateTime;
    ::CoreApi::DateTimeResult getMessageDestructionDateTime(qlonglong messageId) override
    {
        return answer(onGetMessageDestructionDateTime, "getMessageDestructionDateTime", messageId);
    }
    // A name is all that is returned; no such file has to exist for the fake, though the code
    // under test may try to open it.
    std::function<::CoreApi::StringResult(qlonglong)> onGetMessageContentFileName;
    ::CoreApi::StringResult getMessageContentFileName(qlonglong messageId) override
    {
        return answer(onGetMessageContentFileName, "getMessageContentFileName", messageId);
    }
    // Not measured from a file, so a test can claim a huge size without creating one.
    std::function<::CoreApi::Int64Result(qlonglong)> onGetMessageContentFileSize;
    ::CoreApi::Int64Result getMessageContentFileSize(qlonglong messageId) override
    {
        return answer(onGetMessageContentFileSize, "getMessageContentFileSize", messageId);
    }
    // An enum result, while getMessageMimeType returns bytes. Code may read both for one message,
    // in which case the two handlers should agree.
    std::function<::CoreApi::MessageMimeTypeResult(qlonglong)> onGetMessageMimeTypeEnum;
    ::CoreApi::MessageMimeTypeResult getMessageMimeTypeEnum(qlonglong messageId) override
    {
        return answer(onGetMessageMimeTypeEnum, "getMessageMimeTypeEnum", messageId);
    }
    // Concerns service messages, yet the handler is asked for whatever id the caller passes and
    // may have to answer for an ordinary message too.
    std::function<::CoreApi::ServiceMessageTypeResult(qlonglong)> onGetServiceMessageTypeEnum;
    ::CoreApi::ServiceMessageTypeResult getServiceMessageTypeEnum(qlonglong messageId) override
    {
        return answer(onGetServiceMessageTypeEnum, "getServiceMessageTypeEnum", messageId);
    }
    // The type comes as bytes in a ByteArrayResult and not as a QString.
    std::function<::CoreApi::ByteArrayResult(qlonglong)> onGetMessageMimeType;
    ::CoreApi::ByteArrayResult getMessageMimeType(qlonglong messageId) override
    {
        return answer(onGetMessageMimeType, "getMessageMimeType", messageId);
    }
    // Not tied to getMessageContentFileSize. Where the code under test computes a share from the
    // two, the handlers have to use numbers that fit together.
    std::function<::CoreApi::Int64Result(qlonglong)> onGetMessageFileProgress;
    ::CoreApi::Int64Result getMessageFileProgress(qlonglong messageId) override
    {
        return answer(onGetMessageFileProgress, "getMessageFileProgress", messageId);
    }
    // Leads from a message back to its chat. It should return the id under which the test lists
    // that message, or lookups in the two directions disagree.
    std::function<::CoreApi::Int64Result(qlonglong)> onGetMessageChatId;
    ::CoreApi::Int64Result getMessageChatId(qlonglong messageId) override
    {
        return answer(onGetMessageChatId, "getMessageChatId", messageId);
    }
    // The contact id returned here is looked up in the contacts fake, which is a separate object,
    // so the test has to use the same number in both.
    std::function<::CoreApi::Int64Result(qlonglong)> onGetMessageContactId;
    ::CoreApi::Int64Result getMessageContactId(qlonglong messageId) override
    {
        return answer(onGetMessageContactId, "getMessageContactId", messageId);
    }
    // setMessageReadStatus does not alter this answer. A test that follows a message through its
    // states changes the handler's value between steps.
    std::function<::CoreApi::MessageDeliveryStatusResult(qlonglong)> onGetMessageDeliveryStatus;
    ::CoreApi::MessageDeliveryStatusResult getMessageDeliveryStatus(qlonglong messageId) override
    {
        return answer(onGetMessageDeliveryStatus, "getMessageDeliveryStatus", messageId);
    }
    // Starting or stopping a transfer leaves this state as it is. The handlers of those operations
    // can set a shared variable that this one returns.
    std::function<::CoreApi::MessageContentStateResult(qlonglong)> onGetMessageContentState;
    ::CoreApi::MessageContentStateResult getMessageContentState(qlonglong messageId) override
    {
        return answer(onGetMessageContentState, "getMessageContentState", messageId);
    }
    // The flag and the date of the edit are answered apart, so a message can be marked as edited
    // without a matching date unless both handlers are set.
    std::function<::CoreApi::BoolResult(qlonglong)> onGetMessageEditedFlag;
    ::CoreApi::BoolResult getMessageEditedFlag(qlonglong messageId) override
    {
        return answer(onGetMessageEditedFlag, "getMessageEditedFlag", messageId);
    }
    // Asked for by id like the flag above; a handler may also be called for messages that were not
    // edited.
    std::function<::CoreApi::DateTimeResult(qlonglong)> onGetMessageEditedDateTime;
    ::CoreApi::DateTimeResult getMessageEditedDateTime(qlonglong messageId) override
    {
        return answer(onGetMessageEditedDateTime, "getMessageEditedDateTime", messageId);
    }
    // A separate flag: messages created through forwardMessage are not marked by the fake.
    std::function<::CoreApi::BoolResult(qlonglong)> onGetMessageForwardedFlag;
    ::CoreApi::BoolResult getMessageForwardedFlag(qlonglong messageId) override
    {
        return answer(onGetMessageForwardedFlag, "getMessageForwardedFlag", messageId);
    }
    // The id returned is that of another message, for which the caller may go on to ask the text
    // or the sender. The handlers of those getters therefore have to know both ids.
    std::function<::CoreApi::Int64Result(qlonglong)> onGetMessageReplyId;
    ::CoreApi::Int64Result getMessageReplyId(qlonglong messageId) override
    {
        return answer(onGetMessageReplyId, "getMessageReplyId", messageId);
    }
    // Easily confused with getMessageContactId, which has the same types and almost the same name.
    // Different ids in the two handlers show which one the code under test has read.
    std::function<::CoreApi::Int64Result(qlonglong)> onGetContactMessageContactId;
    ::CoreApi::Int64Result getContactMessageContactId(qlonglong messageId) override
    {
        return answer(onGetContactMessageContactId, "getContactMessageContactId", messageId);
    }
    // The description of the preview is returned directly, while the picture itself is asked for
    // through requestMessagePreviewImage.
    std::function<::CoreApi::MessagePreviewInfoResult(qlonglong)> onGetMessagePreviewInfo;
    ::CoreApi::MessagePreviewInfoResult getMessagePreviewInfo(qlonglong messageId) override
    {
        return answer(onGetMessagePreviewInfo, "getMessagePreviewInfo", messageId);
    }
    // The image comes by delegate. Holding the delegate back lets a test look at the state in
    // which the description is known and the picture is not.
    std::function<void(qlonglong, ::CoreApi::MessagePreviewImageResultDelegate)> onRequestMessagePreviewImage;
    void requestMessagePreviewImage(qlonglong messageId, ::CoreApi::MessagePreviewImageResultDelegate delegate) override
    {
        return answer(onRequestMessagePreviewImage, "requestMessagePreviewImage", messageId, delegate);
    }
    // Two questions can be asked about a URL, this one and requestProcessUrl, and each has a twin
    // that takes a message id in place of the text. All four have their own delegate type and
    // handler.
    std::function<void(QString, ::CoreApi::IVForUrlResultDelegate)> onRequestIVForUrl;
    void requestIVForUrl(QString url, ::CoreApi::IVForUrlResultDelegate delegate) override
    {
        return answer(onRequestIVForUrl, "requestIVForUrl", url, delegate);
    }
    // The URL is handed over as typed by the caller. A handler that recognises certain addresses
    // compares them with that exact text.
    std::function<void(QString, ::CoreApi::ProcessUrlResultDelegate)> onRequestProcessUrl;
    void requestProcessUrl(QString url, ::CoreApi::ProcessUrlResultDelegate delegate) override
    {
        return answer(onRequestProcessUrl, "requestProcessUrl", url, delegate);
    }
    // The twin of requestIVForUrl: no URL is passed, so the handler picks its answer by the
    // message id.
    std::function<void(qlonglong, ::CoreApi::IVForMessageResultDelegate)> onRequestIVForMessage;
    void requestIVForMessage(qlonglong messageId, ::CoreApi::IVForMessageResultDelegate delegate) override
    {
        return answer(onRequestIVForMessage, "requestIVForMessage", messageId, delegate);
    }
    // The twin of requestProcessUrl for a message; setting the handler for the URL form does not
    // answer it.
    std::function<void(qlonglong, ::CoreApi::ProcessUrlForMessageResultDelegate)> onRequestProcessUrlForMessage;
    void requestProcessUrlForMessage(qlonglong messageId,
                                     ::CoreApi::ProcessUrlForMessageResultDelegate delegate) override
    {
        return answer(onRequestProcessUrlForMessage, "requestProcessUrlForMessage", messageId, delegate);
    }
    // The thumbnail is returned directly, in contrast to the preview image, so it cannot be
    // delayed by holding back a delegate.
    std::function<::CoreApi::ByteArrayResult(qlonglong)> onGetMessageThumbnail;
    ::CoreApi::ByteArrayResult getMessageThumbnail(qlonglong messageId) override
    {
        return answer(onGetMessageThumbnail, "getMessageThumbnail", messageId);
    }
    // Not put together from the single getters above. A test has to fill in the structure here and
    // keep it in line with them if the code under test reads both.
    std::function<::CoreApi::MessageInfoResult(qlonglong)> onGetMessageInfo;
    ::CoreApi::MessageInfoResult getMessageInfo(qlonglong messageId) override
    {
        return answer(onGetMessageInfo, "getMessageInfo", messageId);
    }
    // Tells the caller which resizes exist, and startResizeDownloading then names one by number.
    // The test has to keep the numbers in the two handlers consistent.
    std::function<::CoreApi::ImageMessageResizesResult(qlonglong)> onGetImageMessageResizes;
    ::CoreApi::ImageMessageResizesResult getImageMessageResizes(qlonglong messageId) override
    {
        return answer(onGetImageMessageResizes, "getImageMessageResizes", messageId);
    }
    // Answered for any message id the caller passes; the handler has to decide which messages
    // carry such information.
    std::function<::CoreApi::MessageNewDeviceInfoResult(qlonglong)> onGetMessageNewDeviceInfo;
    ::CoreApi::MessageNewDeviceInfoResult getMessageNewDeviceInfo(qlonglong messageId) override
    {
        return answer(onGetMessageNewDeviceInfo, "getMessageNewDeviceInfo", messageId);
    }
    // The chat id is followed by the new name. The bool is the handler's verdict, and getChatName
    // is not affected.
    std::function<bool(qlonglong, QString)> onUpdateChatSenderDisplayName;
    bool updateChatSenderDisplayName(qlonglong chatId, QString senderDisplayName) override
    {
        return answer(onUpdateChatSenderDisplayName, "updateChatSenderDisplayName", chatId, senderDisplayName);
    }
    // After setChatMuted(1, true) the getter getChatMuted still gives the answer of its own
    // handler. To imitate a working switch, store the value here and return it there.
    std::function<bool(qlonglong, bool)> onSetChatMuted;
    bool setChatMuted(qlonglong chatId, bool value) override
    {
        return answer(onSetChatMuted, "setChatMuted", chatId, value);
    }
    // The count from getChatUnreadMessageCount stays as it was. A test that expects it to drop to
    // zero changes that handler's value here.
    std::function<bool(qlonglong)> onClearChatUnreadMessageCount;
    bool clearChatUnreadMessageCount(qlonglong chatId) override
    {
        return answer(onClearChatUnreadMessageCount, "clearChatUnreadMessageCount", chatId);
    }
    // The number is passed through without a check, so a negative count reaches the handler as
    // well.
    std::function<bool(qlonglong, int)> onUpdateChatMissedCallsCount;
    bool updateChatMissedCallsCount(qlonglong chatId, int count) override
    {
        return answer(onUpdateChatMissedCallsCount, "updateChatMissedCallsCount", chatId, count);
    }
    // Returns nothing, whereas sendMyActivityToContact in the contacts fake takes the same enum
    // and returns an APIResult.
    std::function<void(qlonglong, ::CoreApi::ChatActivity)> onSendChatActivityStatus;
    void sendChatActivityStatus(qlonglong chatId, ::CoreApi::ChatActivity status) override
    {
        return answer(onSendChatActivityStatus, "sendChatActivityStatus", chatId, status);
    }
    // The total is not added up from the chats. With 2 unread messages in one chat and 3 in
    // another, this handler has to return 5 by itself.
    std::function<int()> onGetTotalUnreadMessagesCount;
    int getTotalUnreadMessagesCount() override
    {
        return answer(onGetTotalUnreadMessagesCount, "getTotalUnreadMessagesCount");
    }
    // Has a bool result and no delegate, and it takes no message ids. It is not turned into a
    // removeChatMessages call.
    std::function<bool(qlonglong)> onClearChatMessages;
    bool clearChatMessages(qlonglong chatId) override
    {
        return answer(onClearChatMessages, "clearChatMessages", chatId);
    }
    // The list of ids is not compared with getRemoveChatMessagesMax, so an overlong one arrives in
    // full. That lets a test check that the caller splits its ids: with a limit of 2, three ids
    // should come in two calls.
    std::function<void(qlonglong, QList<qint64>, ::CoreApi::RemoveChatMessagesResultDelegate)> onRemoveChatMessages;
    void removeChatMessages(qlonglong chatId, QList<qint64> ids,
                            ::CoreApi::RemoveChatMessagesResultDelegate delegate) override
    {
        return answer(onRemoveChatMessages, "removeChatMessages", chatId, ids, delegate);
    }
    // In the file, voice and image forms the file name comes before the message text. Both are
    // strings, so handlers have to keep this order with care.
    std::function<void(qlonglong, QString, QString)> onSendChatMessageWithFile;
    void sendChatMessageWithFile(qlonglong chatId, QString fileName, QString messageText) override
    {
        return answer(onSendChatMessageWithFile, "sendChatMessageWithFile", chatId, fileName, messageText);
    }
    // The simplest way to send: there is no result and no delegate, and so no id of the new
    // message for the caller.
    std::function<void(qlonglong, QString)> onSendChatMessage;
    void sendChatMessage(qlonglong chatId, QString messageText) override
    {
        return answer(onSendChatMessage, "sendChatMessage", chatId, messageText);
    }
    // Adds the entities and the id of the message replied to, which comes last. Without a reply
    // the handler sees whatever number the caller uses for none.
    std::function<void(qlonglong, QString, QByteArray, qlonglong)> onSendChatMessageV2;
    void sendChatMessageV2(qlonglong chatId, QString messageText, QByteArray textEntities,
                           qlonglong replyToMessageId) override
    {
        return answer(onSendChatMessageV2, "sendChatMessageV2", chatId, messageText, textEntities, replyToMessageId);
    }
    // Replaces the entities and the reply id of V2 by one options object and reports through a
    // delegate. The options come by reference, so a handler that keeps them for a later check
    // copies them.
    std::function<void(qlonglong, QString, const ::CoreApi::SendOptions&, ::CoreApi::ChatSendMessageResultDelegate)>
        onSendChatMessageV3;
    void sendChatMessageV3(qlonglong chatId, QString messageText, const ::CoreApi::SendOptions& options,
                           ::CoreApi::ChatSendMessageResultDelegate delegate) override
    {
        return answer(onSendChatMessageV3, "sendChatMessageV3", chatId, messageText, options, delegate);
    }
    // The same arguments as the file and image forms; the recorded name is what tells that a voice
    // message was sent.
    std::function<void(qlonglong, QString, QString)> onSendChatVoiceMessage;
    void sendChatVoiceMessage(qlonglong chatId, QString fileName, QString messageText) override
    {
        return answer(onSendChatVoiceMessage, "sendChatVoiceMessage", chatId, fileName, messageText);
    }
    // Stands apart from the V3 form, which also takes the reply id and the resizes and returns a
    // result.
    std::function<void(qlonglong, QString, QString)> onSendChatImageMessage;
    void sendChatImageMessage(qlonglong chatId, QString fileName, QString messageText) override
    {
        return answer(onSendChatImageMessage, "sendChatImageMessage", chatId, fileName, messageText);
    }
    // Eight arguments, with width before height as ints and bits as a signed char, whose range
    // ends at 127. No image is opened: the sizes are those that the caller states, and without a
    // handler the list of resizes is empty.
    std::function<QList<::CoreApi::ResizeInfoForSend>(qlonglong, QString, ::CoreApi::SendImageFormat, bool, int, int,
                                                      qlonglong, signed char)>
        onGetNeededImageResizes;
    QList<::CoreApi::ResizeInfoForSend> getNeededImageResizes(qlonglong chatId, QString fileName,
                                                              ::CoreApi::SendImageFormat format, bool hasAlpha,
                                                              int width, int height, qlonglong size,
                                                              signed char bits) override
    {
        return answer(onGetNeededImageResizes, "getNeededImageResizes", chatId, fileName, format, hasAlpha, width,
                      height, size, bits);
    }
    // The resizes at the end are what the caller passes, not necessarily those that
    // getNeededImageResizes returned. Comparing the two lists in a test shows whether they were
    // carried over.
    std::function<::CoreApi::ChatImageMessageV3Result(qlonglong, QString, QString, qlonglong,
                                                      QList<::CoreApi::ResizeInfoForSend>)>
        onSendChatImageMessageV3;
    ::CoreApi::ChatImageMessageV3Result sendChatImageMessageV3(qlonglong chatId, QString fileName, QString messageText,
                                                               qlonglong replyToMessageId,
                                                               QList<::CoreApi::ResizeInfoForSend> resizes) override
    {
        return answer(onSendChatImageMessageV3, "sendChatImageMessageV3", chatId, fileName, messageText,
                      replyToMessageId, resizes);
    }
    // The number of the resize is a qint8, so a value above 127 is already changed before it
    // arrives: 200 becomes -56.
    std::function<::CoreApi::StartResizeDownloadingResult(qlonglong, qint8)> onStartResizeDownloading;
    ::CoreApi::StartResizeDownloadingResult startResizeDownloading(qlonglong messageId, qint8 resizeNumber) override
    {
        return answer(onStartResizeDownloading, "startResizeDownloading", messageId, resizeNumber);
    }
    // The sticker is handed over as a string that is neither read nor checked.
    std::function<void(qlonglong, QString)> onSendChatSticker;
    void sendChatSticker(qlonglong chatId, QString stickerData) override
    {
        return answer(onSendChatSticker, "sendChatSticker", chatId, stickerData);
    }
    // Chat id first and then the contact to be sent. For contact 7 sent to chat 5 the handler gets
    // 5 and 7.
    std::function<void(qlonglong, qlonglong)> onSendChatContactMessage;
    void sendChatContactMessage(qlonglong chatId, qlonglong contactId) override
    {
        return answer(onSendChatContactMessage, "sendChatContactMessage", chatId, contactId);
    }
    // Only tells that a screenshot was taken in the chat; there is no content and nothing to
    // answer.
    std::function<void(qlonglong)> onSendChatScreenshotTaken;
    void sendChatScreenshotTaken(qlonglong chatId) override
    {
        return answer(onSendChatScreenshotTaken, "sendChatScreenshotTaken", chatId);
    }
    // The replies take the id of the message answered, where the sending forms take a chat id.
    // Both are qlonglong, so passing the wrong kind shows up just in the number that arrives.
    std::function<void(qlonglong, QString, QString)> onReplyWithChatMessageWithFile;
    void replyWithChatMessageWithFile(qlonglong messageId, QString fileName, QString messageText) override
    {
        return answer(onReplyWithChatMessageWithFile, "replyWithChatMessageWithFile", messageId, fileName, messageText);
    }
    // No chat id is passed. A handler that files the reply under a chat has to find the chat from
    // the message id.
    std::function<void(qlonglong, QString)> onReplyWithChatMessage;
    void replyWithChatMessage(qlonglong messageId, QString messageText) override
    {
        return answer(onReplyWithChatMessage, "replyWithChatMessage", messageId, messageText);
    }
    // Keeps the order of the sending form, file name and then text, after the message id.
    std::function<void(qlonglong, QString, QString)> onReplyWithChatVoiceMessage;
    void replyWithChatVoiceMessage(qlonglong messageId, QString fileName, QString messageText) override
    {
        return answer(onReplyWithChatVoiceMessage, "replyWithChatVoiceMessage", messageId, fileName, messageText);
    }
    // Returns nothing, so the caller learns neither an id nor a failure from the call itself.
    std::function<void(qlonglong, QString, QString)> onReplyWithChatImageMessage;
    void replyWithChatImageMessage(qlonglong messageId, QString fileName, QString messageText) override
    {
        return answer(onReplyWithChatImageMessage, "replyWithChatImageMessage", messageId, fileName, messageText);
    }
    // The counterpart of sendChatSticker with a message id in front and the same kind of data
    // string.
    std::function<void(qlonglong, QString)> onReplyWithChatSticker;
    void replyWithChatSticker(qlonglong messageId, QString stickerData) override
    {
        return answer(onReplyWithChatSticker, "replyWithChatSticker", messageId, stickerData);
    }
    // The message comes first and the target chat second. The result is returned directly and
    // describes this one forwarding.
    std::function<::CoreApi::MessageForwardResult(qlonglong, qlonglong)> onForwardMessage;
    ::CoreApi::MessageForwardResult forwardMessage(qlonglong messageId, qlonglong toChatId) override
    {
        return answer(onForwardMessage, "forwardMessage", messageId, toChatId);
    }
    // Two lists of the same type, messages and then chats. One flat list comes back, and its
    // length is the handler's choice: for 2 messages and 3 chats the test itself has to decide how
    // many results it stands for. A single forwardMessage handler is not called for the pairs.
    std::function<QList<::CoreApi::MessageForwardResult>(QList<qint64>, QList<qint64>)> onForwardMessages;
    QList<::CoreApi::MessageForwardResult> forwardMessages(QList<qint64> messageIds, QList<qint64> toChatIds) override
    {
        return answer(onForwardMessages, "forwardMessages", messageIds, toChatIds);
    }
    // Reports neither a result nor a failure. The new text becomes visible through getMessageText
    // only if the test changes that answer.
    std::function<void(qlonglong, QString)> onEditMessage;
    void editMessage(qlonglong messageId, QString messageText) override
    {
        return answer(onEditMessage, "editMessage", messageId, messageText);
    }
    // Carries the entities of the new text as well. Text and entities come from the caller and are
    // not compared.
    std::function<void(qlonglong, QString, QByteArray)> onEditMessageV2;
    void editMessageV2(qlonglong messageId, QString messageText, QByteArray textEntities) override
    {
        return answer(onEditMessageV2, "editMessageV2", messageId, messageText, textEntities);
    }
    // The flag allows both directions, so a message can also be set back to unread; the handler
    // gets the value under the spelling readed.
    std::function<void(qlonglong, bool)> onSetMessageReadStatus;
    void setMessageReadStatus(qlonglong messageId, bool readed) override
    {
        return answer(onSetMessageReadStatus, "setMessageReadStatus", messageId, readed);
    }
    // Starting and stopping an upload are separate operations with the same signature. A stop
    // without a start before it is recorded all the same.
    std::function<void(qlonglong)> onStartContentUploading;
    void startContentUploading(qlonglong messageId) override
    {
        return answer(onStartContentUploading, "startContentUploading", messageId);
    }
    // Says nothing about how far the upload had come; a test that resumes it keeps the progress
    // itself.
    std::function<void(qlonglong)> onStopContentUploading;
    void stopContentUploading(qlonglong messageId) override
    {
        return answer(onStopContentUploading, "stopContentUploading", messageId);
    }
    // Has no file name and no delegate. To show a download at work, a test changes the answers of
    // getMessageContentState and getMessageFileProgress.
    std::function<void(qlonglong)> onStartContentDownloading;
    void startContentDownloading(qlonglong messageId) override
    {
        return answer(onStartContentDownloading, "startContentDownloading", messageId);
    }
    // Concerns the content itself; a resize is stopped through stopResizeDownloading.
    std::function<void(qlonglong)> onStopContentDownloading;
    void stopContentDownloading(qlonglong messageId) override
    {
        return answer(onStopContentDownloading, "stopContentDownloading", messageId);
    }
    // Takes no resize number, unlike startResizeDownloading. A handler that needs the number has
    // to remember which one was started for the message.
    std::function<void(qlonglong)> onStopResizeDownloading;
    void stopResizeDownloading(qlonglong messageId) override
    {
        return answer(onStopResizeDownloading, "stopResizeDownloading", messageId);
    }
    // Returns a number at once, while the V2 form returns nothing and reports through a delegate.
    std::function<qlonglong(qlonglong)> onRequestOpenSingleChat;
    qlonglong requestOpenSingleChat(qlonglong contactId) override
    {
        return answer(onRequestOpenSingleChat, "requestOpenSingleChat", contactId);
    }
    // The argument is a contact id and not a chat id. Saving the delegate lets a test look at the
    // time between the click on a contact and the opened chat.
    std::function<void(qlonglong, ::OpenSingleChatResultDelegate)> onRequestOpenSingleChatV2;
    void requestOpenSingleChatV2(qlonglong contactId, ::OpenSingleChatResultDelegate delegate) override
    {
        return answer(onRequestOpenSingleChatV2, "requestOpenSingleChatV2", contactId, delegate);
    }
    // Returns contact ids. For each of them the code under test may ask the role or the member
    // information, so those handlers should know the same ids.
    std::function<::CoreApi::Int64ListResult(qlonglong)> onGetChatMembersList;
    ::CoreApi::Int64ListResult getChatMembersList(qlonglong chatId) override
    {
        return answer(onGetChatMembersList, "getChatMembersList", chatId);
    }
    // Chat id and contact id are both needed, as one contact can have different roles in different
    // chats.
    std::function<::CoreApi::ChatMemberRoleResult(qlonglong, qlonglong)> onGetChatMemberRoleInChat;
    ::CoreApi::ChatMemberRoleResult getChatMemberRoleInChat(qlonglong chatId, qlonglong contactId) override
    {
        return answer(onGetChatMemberRoleInChat, "getChatMemberRoleInChat", chatId, contactId);
    }
    // Answered apart from getChatMemberRoleInChat; if the structure states a role as well, the
    // test has to keep the two equal.
    std::function<::CoreApi::ChatMemberInfoResult(qlonglong, qlonglong)> onGetChatMemberInfo;
    ::CoreApi::ChatMemberInfoResult getChatMemberInfo(qlonglong chatId, qlonglong contactId) override
    {
        return answer(onGetChatMemberInfo, "getChatMemberInfo", chatId, contactId);
    }
    // Deleting, closing and leaving are single requests, and the two combined ones below are
    // operations of their own. requestDeleteAndCloseChat records one call and runs neither
    // onRequestDeleteChat nor onRequestCloseChat.
    std::function<void(qlonglong)> onRequestDeleteChat;
    void requestDeleteChat(qlonglong chatId) override
    {
        return answer(onRequestDeleteChat, "requestDeleteChat", chatId);
    }
    // The chat stays in the list that getChatsList returns until the test takes it out of that
    // answer.
    std::function<void(qlonglong)> onRequestCloseChat;
    void requestCloseChat(qlonglong chatId) override { return answer(onRequestCloseChat, "requestCloseChat", chatId); }
    // A test that expects the combined request should look for this name alone, not for a delete
    // followed by a close.
    std::function<void(qlonglong)> onRequestDeleteAndCloseChat;
    void requestDeleteAndCloseChat(qlonglong chatId) override
    {
        return answer(onRequestDeleteAndCloseChat, "requestDeleteAndCloseChat", chatId);
    }
    // isChatPrivate or the member list are not consulted: the request is recorded for a chat of
    // any type.
    std::function<void(qlonglong)> onRequestLeaveChat;
    void requestLeaveChat(qlonglong chatId) override { return answer(onRequestLeaveChat, "requestLeaveChat", chatId); }
    // Differs from requestDeleteAndCloseChat in its name alone, so the recorded name is what a
    // test has to check.
    std::function<void(qlonglong)> onRequestDeleteAndLeaveChat;
    void requestDeleteAndLeaveChat(qlonglong chatId) override
    {
        return answer(onRequestDeleteAndLeaveChat, "requestDeleteAndLeaveChat", chatId);
    }
    // Neither a result nor a delegate tells whether the rename worked. getChatName keeps its old
    // answer until the test changes it.
    std::function<void(qlonglong, QString)> onRequestUpdateChatName;
    void requestUpdateChatName(qlonglong chatId, QString groupChatName) override
    {
        return answer(onRequestUpdateChatName, "requestUpdateChatName", chatId, groupChatName);
    }
    // Members can be added in three forms: bare ids here, ids with descriptions in V2, and the
    // same with a delegate in V3. Each has its own handler, and none passes the call on to
    // another.
    std::function<void(qlonglong, QList<qint64>)> onRequestAddMembersToChat;
    void requestAddMembersToChat(qlonglong chatId, QList<qint64> contactIds) override
    {
        return answer(onRequestAddMembersToChat, "requestAddMembersToChat", chatId, contactIds);
    }
    // The list elements pair a contact id with a description, so a handler written for a QList of
    // qint64 does not fit here.
    std::function<void(qlonglong, QList<::CoreApi::ContactIdWithDescription>)> onRequestAddMembersToChatV2;
    void requestAddMembersToChatV2(qlonglong chatId, QList<::CoreApi::ContactIdWithDescription> members) override
    {
        return answer(onRequestAddMembersToChatV2, "requestAddMembersToChatV2", chatId, members);
    }
    // The delegate has the type that requestRemoveMembersFromChatV2 uses too, so one helper in a
    // test can answer both.
    std::function<void(qlonglong, QList<::CoreApi::ContactIdWithDescription>, ::ChatMembersResultDelegate)>
        onRequestAddMembersToChatV3;
    void requestAddMembersToChatV3(qlonglong chatId, QList<::CoreApi::ContactIdWithDescription> members,
                                   ::ChatMembersResultDelegate delegate) override
    {
        return answer(onRequestAddMembersToChatV3, "requestAddMembersToChatV3", chatId, members, delegate);
    }
    // The ids are those of contacts. A later getChatMembersList still returns them unless its
    // handler is changed.
    std::function<void(qlonglong, QList<qint64>)> onRequestRemoveMembersFromChat;
    void requestRemoveMembersFromChat(qlonglong chatId, QList<qint64> contactIds) override
    {
        return answer(onRequestRemoveMembersFromChat, "requestRemoveMembersFromChat", chatId, contactIds);
    }
    // Keeps the bare ids of the first form and adds the delegate, so removing has no form with
    // descriptions.
    std::function<void(qlonglong, QList<qint64>, ::ChatMembersResultDelegate)> onRequestRemoveMembersFromChatV2;
    void requestRemoveMembersFromChatV2(qlonglong chatId, QList<qint64> contactIds,
                                        ::ChatMembersResultDelegate delegate) override
    {
        return answer(onRequestRemoveMembersFromChatV2, "requestRemoveMembersFromChatV2", chatId, contactIds, delegate);
    }
    // One operation both grants and takes away the role, according to the last argument. The role
    // from getChatMemberRoleInChat does not follow it.
    std::function<void(qlonglong, qlonglong, bool)> onRequestSetChatAdmin;
    void requestSetChatAdmin(qlonglong chatId, qlonglong contactId, bool set) override
    {
        return answer(onRequestSetChatAdmin, "requestSetChatAdmin", chatId, contactId, set);
    }
    // Takes no chat id, so the handler cannot tell from the call where the backup goes.
    std::function<void()> onRequestSendBackup;
    void requestSendBackup() override { return answer(onRequestSendBackup, "requestSendBackup"); }
    // The backup is named by the id of a message, which the test has to choose, since
    // requestSendBackup returns none.
    std::function<void(qlonglong)> onRequestRestoreBackup;
    void requestRestoreBackup(qlonglong messageId) override
    {
        return answer(onRequestRestoreBackup, "requestRestoreBackup", messageId);
    }
    // Members come before the name. The return value is available at once, and there is no
    // delegate to report a later failure.
    std::function<qlonglong(QList<qint64>, QString)> onRequestCreateGroupChatV2;
    qlonglong requestCreateGroupChatV2(QList<qint64> members, QString chatName) override
    {
        return answer(onRequestCreateGroupChatV2, "requestCreateGroupChatV2", members, chatName);
    }
    // The big avatar comes before the small one, as in the other operations here that take both.
    // Both are byte arrays, so different contents in a test show whether the caller kept the
    // order.
    std::function<qlonglong(QList<qint64>, QString, QByteArray, QByteArray)> onRequestCreateGroupChatWithAvatarV2;
    qlonglong requestCreateGroupChatWithAvatarV2(QList<qint64> members, QString chatName, QByteArray groupChatBigAvatar,
                                                 QByteArray groupChatSmallAvatar) override
    {
        return answer(onRequestCreateGroupChatWithAvatarV2, "requestCreateGroupChatWithAvatarV2", members, chatName,
                      groupChatBigAvatar, groupChatSmallAvatar);
    }
    // The pictures are not stored: getChatBigAvatarV2 and getChatSmallAvatarV2 go on returning
    // what their own handlers give.
    std::function<void(qlonglong, QByteArray, QByteArray)> onRequestUpdateChatAvatarV2;
    void requestUpdateChatAvatarV2(qlonglong chatId, QByteArray groupChatBigAvatar,
                                   QByteArray groupChatSmallAvatar) override
    {
        return answer(onRequestUpdateChatAvatarV2, "requestUpdateChatAvatarV2", chatId, groupChatBigAvatar,
                      groupChatSmallAvatar);
    }
    // One call for both changes. Neither onRequestUpdateChatName nor onRequestUpdateChatAvatarV2
    // runs for it, so a test that collects renames has to listen here as well.
    std::function<void(qlonglong, QString, QByteArray, QByteArray)> onRequestUpdateChatNameAndAvatarV2;
    void requestUpdateChatNameAndAvatarV2(qlonglong chatId, QString groupChatName, QByteArray groupChatBigAvatar,
                                          QByteArray groupChatSmallAvatar) override
    {
        return answer(onRequestUpdateChatNameAndAvatarV2, "requestUpdateChatNameAndAvatarV2", chatId, groupChatName,
                      groupChatBigAvatar, groupChatSmallAvatar);
    }
    // Has the same types as getChatBigAvatarV2. An empty picture here does not make
    // isChatSmallAvatarEmpty answer accordingly.
    std::function<::CoreApi::ByteArrayResult(qlonglong)> onGetChatSmallAvatarV2;
    ::CoreApi::ByteArrayResult getChatSmallAvatarV2(qlonglong chatId) override
    {
        return answer(onGetChatSmallAvatarV2, "getChatSmallAvatarV2", chatId);
    }
    // Adds the chat properties at the end, by reference; a handler copies them if the test looks
    // at them after the call.
    std::function<qlonglong(QList<qint64>, QString, const ::CoreApi::ChatProperties&)> onRequestCreateGroupChatV3;
    qlonglong requestCreateGroupChatV3(QList<qint64> members, QString chatName,
                                       const ::CoreApi::ChatProperties& properties) override
    {
        return answer(onRequestCreateGroupChatV3, "requestCreateGroupChatV3", members, chatName, properties);
    }
    // The avatars stand between the name and the properties. Apart from them the arguments are
    // those of requestCreateGroupChatV3.
    std::function<qlonglong(QList<qint64>, QString, QByteArray, QByteArray, const ::CoreApi::ChatProperties&)>
        onRequestCreateGroupChatWithAvatarV3;
    qlonglong requestCreateGroupChatWithAvatarV3(QList<qint64> members, QString chatName, QByteArray groupChatBigAvatar,
                                                 QByteArray groupChatSmallAvatar,
                                                 const ::CoreApi::ChatProperties& properties) override
    {
        return answer(onRequestCreateGroupChatWithAvatarV3, "requestCreateGroupChatWithAvatarV3", members, chatName,
                      groupChatBigAvatar, groupChatSmallAvatar, properties);
    }
    // From V4 on the members are ids with descriptions and not bare ids; the name and the
    // properties stay as in V3.
    std::function<qlonglong(QList<::CoreApi::ContactIdWithDescription>, QString, const ::CoreApi::ChatProperties&)>
        onRequestCreateGroupChatV4;
    qlonglong requestCreateGroupChatV4(QList<::CoreApi::ContactIdWithDescription> members, QString chatName,
                                       const ::CoreApi::ChatProperties& properties) override
    {
        return answer(onRequestCreateGroupChatV4, "requestCreateGroupChatV4", members, chatName, properties);
    }
    // The avatar form of V4, again with the big picture first. It is recorded separately, so a
    // group created without pictures does not appear under this name.
    std::function<qlonglong(QList<::CoreApi::ContactIdWithDescription>, QString, QByteArray, QByteArray,
                            const ::CoreApi::ChatProperties&)>
        onRequestCreateGroupChatWithAvatarV4;
    qlonglong requestCreateGroupChatWithAvatarV4(QList<::CoreApi::ContactIdWithDescription> members, QString chatName,
                                                 QByteArray groupChatBigAvatar, QByteArray groupChatSmallAvatar,
                                                 const ::CoreApi::ChatProperties& properties) override
    {
        return answer(onRequestCreateGroupChatWithAvatarV4, "requestCreateGroupChatWithAvatarV4", members, chatName,
                      groupChatBigAvatar, groupChatSmallAvatar, properties);
    }
    // Shares its whole signature with the next two operations and with
    // requestCreateGroupChatWithAvatarV2. One lambda can be assigned to all four handlers, and
    // then the recorded name alone tells what kind of chat was asked for.
    std::function<qlonglong(QList<qint64>, QString, QByteArray, QByteArray)> onRequestCreateChannelWithAvatar;
    qlonglong requestCreateChannelWithAvatar(QList<qint64> members, QString chatName, QByteArray groupChatBigAvatar,
                                             QByteArray groupChatSmallAvatar) override
    {
        return answer(onRequestCreateChannelWithAvatar, "requestCreateChannelWithAvatar", members, chatName,
                      groupChatBigAvatar, groupChatSmallAvatar);
    }
    // No properties are passed; that the channel is to be unencrypted lies in the choice of the
    // operation, so a test checks the recorded name.
    std::function<qlonglong(QList<qint64>, QString, QByteArray, QByteArray)> onRequestCreateUnencryptedChannel;
    qlonglong requestCreateUnencryptedChannel(QList<qint64> members, QString chatName, QByteArray groupChatBigAvatar,
                                              QByteArray groupChatSmallAvatar) override
    {
        return answer(onRequestCreateUnencryptedChannel, "requestCreateUnencryptedChannel", members, chatName,
                      groupChatBigAvatar, groupChatSmallAvatar);
    }
    // Creates a group and not a channel, though the arguments are the same as for the two
    // operations above.
    std::function<qlonglong(QList<qint64>, QString, QByteArray, QByteArray)>
        onRequestCreateUnencryptedFreeToJoinGroupChat;
    qlonglong requestCreateUnencryptedFreeToJoinGroupChat(QList<qint64> members, QString chatName,
                                                          QByteArray groupChatBigAvatar,
                                                          QByteArray groupChatSmallAvatar) override
    {
        return answer(onRequestCreateUnencryptedFreeToJoinGroupChat, "requestCreateUnencryptedFreeToJoinGroupChat",
                      members, chatName, groupChatBigAvatar, groupChatSmallAvatar);
    }
    // Has exactly the arguments of requestCreateGroupChatV4, so a mistaken call of one form for
    // the other compiles and shows up just in the recorded name.
    std::function<qlonglong(QList<::CoreApi::ContactIdWithDescription>, QString, const ::CoreApi::ChatProperties&)>
        onRequestCreateGroupChatV5;
    qlonglong requestCreateGroupChatV5(QList<::CoreApi::ContactIdWithDescription> members, QString chatName,
                                       const ::CoreApi::ChatProperties& properties) override
    {
        return answer(onRequestCreateGroupChatV5, "requestCreateGroupChatV5", members, chatName, properties);
    }
    // As with the form without avatars, the arguments match those of V4, and an answer given for
    // V4 does not serve here.
    std::function<qlonglong(QList<::CoreApi::ContactIdWithDescription>, QString, QByteArray, QByteArray,
                            const ::CoreApi::ChatProperties&)>
        onRequestCreateGroupChatWithAvatarV5;
    qlonglong requestCreateGroupChatWithAvatarV5(QList<::CoreApi::ContactIdWithDescription> members, QString chatName,
                                                 QByteArray groupChatBigAvatar, QByteArray groupChatSmallAvatar,
                                                 const ::CoreApi::ChatProperties& properties) override
    {
        return answer(onRequestCreateGroupChatWithAvatarV5, "requestCreateGroupChatWithAvatarV5", members, chatName,
                      groupChatBigAvatar, groupChatSmallAvatar, properties);
    }
    // An id and not a colour value; turning it into a colour is up to the caller.
    std::function<::CoreApi::Int64Result(qlonglong)> onGetChatColorId;
    ::CoreApi::Int64Result getChatColorId(qlonglong chatId) override
    {
        return answer(onGetChatColorId, "getChatColorId", chatId);
    }
    // Asks for the link of a known chat. The opposite way, from a link to a chat, is
    // requestGetChatByJoinUrl, and the test has to use the same text in both.
    std::function<void(qlonglong, ::CoreApi::ChatJoinUrlResultDelegate)> onRequestChatJoinUrl;
    void requestChatJoinUrl(qlonglong chatId, ::CoreApi::ChatJoinUrlResultDelegate delegate) override
    {
        return answer(onRequestChatJoinUrl, "requestChatJoinUrl", chatId, delegate);
    }
    // The link itself comes first, the referrer second. The join flag is handed to the handler and
    // has no effect on getChatJoined, so a test can tell a mere lookup from a request to join.
    std::function<void(QString, QString, bool, ::CoreApi::GetChatByJoinUrlResultDelegate)> onRequestGetChatByJoinUrl;
    void requestGetChatByJoinUrl(QString internalUrl, QString referrerUrl, bool join,
                                 ::CoreApi::GetChatByJoinUrlResultDelegate delegate) override
    {
        return answer(onRequestGetChatByJoinUrl, "requestGetChatByJoinUrl", internalUrl, referrerUrl, join, delegate);
    }
    // The same shape as requestGetChatByJoinUrl, but with its own delegate type. The first string
    // is the address of the parent page and not a link to join.
    std::function<void(QString, QString, bool, ::CoreApi::GetChatByParentUrlResultDelegate)>
        onRequestGetChatByParentUrl;
    void requestGetChatByParentUrl(QString normalizedUrl, QString referrerUrl, bool join,
                                   ::CoreApi::GetChatByParentUrlResultDelegate delegate) override
    {
        return answer(onRequestGetChatByParentUrl, "requestGetChatByParentUrl", normalizedUrl, referrerUrl, join,
                      delegate);
    }
    // Joins by id where the two operations above start from an address. The result goes to the
    // delegate, and getChatJoined has to be changed by the test.
    std::function<void(qlonglong, ::CoreApi::JoinChatByChatIdResultDelegate)> onRequestJoinChatByChatId;
    void requestJoinChatByChatId(qlonglong chatId, ::CoreApi::JoinChatByChatIdResultDelegate delegate) override
    {
        return answer(onRequestJoinChatByChatId, "requestJoinChatByChatId", chatId, delegate);
    }
    // Asks by chat, while getReferrerToMessage asks by message. Both take a qlonglong and return a
    // string result, so the ids used in a test should not overlap.
    std::function<::CoreApi::StringResult(qlonglong)> onGetChatReferrerUrl;
    ::CoreApi::StringResult getChatReferrerUrl(qlonglong chatId) override
    {
        return answer(onGetChatReferrerUrl, "getChatReferrerUrl", chatId);
    }
    // The argument is a message id, in the middle of operations that take chat ids.
    std::function<::CoreApi::StringResult(qlonglong)> onGetReferrerToMessage;
    ::CoreApi::StringResult getReferrerToMessage(qlonglong messageId) override
    {
        return answer(onGetReferrerToMessage, "getReferrerToMessage", messageId);
    }
    // Comes by delegate, whereas the original address and the title are returned directly by the
    // two getters below.
    std::function<void(qlonglong, ::CoreApi::IVForCommentsChatResultDelegate)> onRequestIVForCommentsChat;
    void requestIVForCommentsChat(qlonglong chatId, ::CoreApi::IVForCommentsChatResultDelegate delegate) override
    {
        return answer(onRequestIVForCommentsChat, "requestIVForCommentsChat", chatId, delegate);
    }
    // Returned by its own handler even if requestIVForCommentsChat has not been answered yet, so
    // the two can arrive in either order.
    std::function<::CoreApi::StringResult(qlonglong)> onGetChatIVOriginalUrl;
    ::CoreApi::StringResult getChatIVOriginalUrl(qlonglong chatId) override
    {
        return answer(onGetChatIVOriginalUrl, "getChatIVOriginalUrl", chatId);
    }
    // Kept apart from getChatName; different texts show which of the two is displayed.
    std::function<::CoreApi::StringResult(qlonglong)> onGetChatIVTitle;
    ::CoreApi::StringResult getChatIVTitle(qlonglong chatId) override
    {
        return answer(onGetChatIVTitle, "getChatIVTitle", chatId);
    }
    // Leads from a comments chat to the chat that refers to it. The opposite direction is not
    // offered here.
    std::function<::CoreApi::Int64Result(qlonglong)> onGetReferrerChatIdForCommentsChat;
    ::CoreApi::Int64Result getReferrerChatIdForCommentsChat(qlonglong chatId) override
    {
        return answer(onGetReferrerChatIdForCommentsChat, "getReferrerChatIdForCommentsChat", chatId);
    }
    // The address is expected in normalized form but is not normalized or checked here. A handler
    // that compares it has to use the same form, or a test misses its match over a detail such as
    // a trailing slash.
    std::function<void(QString, ::CoreApi::ChatByUrlResultDelegate)> onRequestChatByUrl;
    void requestChatByUrl(QString normalizedUrl, ::CoreApi::ChatByUrlResultDelegate delegate) override
    {
        return answer(onRequestChatByUrl, "requestChatByUrl", normalizedUrl, delegate);
    }
    // Asks for the number of comments alone. It is a separate request from requestChatByUrl, and a
    // page that needs both makes two calls that can be answered in any order.
    std::function<void(QString, ::CoreApi::ChatByUrlCommentsCountResultDelegate)> onRequestChatByUrlCommentsCount;
    void requestChatByUrlCommentsCount(QString normalizedUrl,
                                       ::CoreApi::ChatByUrlCommentsCountResultDelegate delegate) override
    {
        return answer(onRequestChatByUrlCommentsCount, "requestChatByUrlCommentsCount", normalizedUrl, delegate);
    }
    // Uses a delegate type of its own; the count from requestChatByUrlCommentsCount is not reused,
    // so a test keeps the two in agreement.
    std::function<void(QString, ::CoreApi::ChatCommentsInfoByUrlResultDelegate)> onRequestChatCommentsInfoByUrl;
    void requestChatCommentsInfoByUrl(QString normalizedUrl,
                                      ::CoreApi::ChatCommentsInfoByUrlResultDelegate delegate) override
    {
        return answer(onRequestChatCommentsInfoByUrl, "requestChatCommentsInfoByUrl", normalizedUrl, delegate);
    }
    // Takes a message id, and the delegate type comes from the global namespace, which is why it
    // is written with bare colons.
    std::function<void(qlonglong, ::MessageMiniBubbleInfoResultDelegate)> onRequestMessageMiniBubbleInfo;
    void requestMessageMiniBubbleInfo(qlonglong messageId, ::MessageMiniBubbleInfoResultDelegate delegate) override
    {
        return answer(onRequestMessageMiniBubbleInfo, "requestMessageMiniBubbleInfo", messageId, delegate);
    }
    // Not changed by a join request. A test of joining lets the handler of the request set the
    // value that is returned here.
    std::function<::CoreApi::BoolResult(qlonglong)> onGetChatJoined;
    ::CoreApi::BoolResult getChatJoined(qlonglong chatId) override
    {
        return answer(onGetChatJoined, "getChatJoined", chatId);
    }
    // No names are compared: the handler gets the typed part, which may be empty, and decides
    // which contact ids count as suggestions.
    std::function<::CoreApi::Int64ListResult(qlonglong, QString)> onGetChatSuggestedContacts;
    ::CoreApi::Int64ListResult getChatSuggestedContacts(qlonglong chatId, QString partOfName) override
    {
        return answer(onGetChatSuggestedContacts, "getChatSuggestedContacts", chatId, partOfName);
    }
    // Asks for a refresh without a way to report its end. The getters answer as before until the
    // test gives them new values.
    std::function<void(qlonglong)> onRequestChatInfoUpdate;
    void requestChatInfoUpdate(qlonglong chatId) override
    {
        return answer(onRequestChatInfoUpdate, "requestChatInfoUpdate", chatId);
    }
};

// The contacts controller.
class FakeContactsManager : public CoreApi::ContactsGeneratedInterface, public FakeCallLog
{
public:
    // Three operations below take a delegate, each of its own type, and the entries here match
    // them one to one.
    FakeContactsManager()
        : CoreApi::ContactsGeneratedInterface(false)
    {
        qRegisterMetaType<AddContactByHashResultDelegate>("AddContactByHashResultDelegate");
        qRegisterMetaType<BlockedContactsListDelegate>("BlockedContactsListDelegate");
        qRegisterMetaType<ImportContactsFromAddressbookDelegate>("ImportContactsFromAddressbookDelegate");
    }

    // These limits end in MaxSize, while those of the chats fake end in SizeMax. The recorded
    // names differ in the same way, which matters when a test looks for them.
    std::function<qint64()> onGetSmallAvatarMaxSize;
    qint64 getSmallAvatarMaxSize() override { return answer(onGetSmallAvatarMaxSize, "getSmallAvatarMaxSize"); }
    // Answered separately from the small limit. No avatar passed to the update operations is
    // measured against either of them.
    std::function<qint64()> onGetBigAvatarMaxSize;
    qint64 getBigAvatarMaxSize() override { return answer(onGetBigAvatarMaxSize, "getBigAvatarMaxSize"); }
    // Takes a qint64 where most of this class has qlonglong. In Qt the two are the same type, so
    // one id variable fits both.
    std::function<BoolResult(qint64)> onIsContactSmallAvatarEmpty;
    BoolResult isContactSmallAvatarEmpty(qint64 contactId) override
    {
        return answer(onIsContactSmallAvatarEmpty, "isContactSmallAvatarEmpty", contactId);
    }
    // Does not dispose of anything that onRequestContactRecordData has returned, and a saved
    // listener can still be called. A handler that imitates the cancelling has to forget those
    // listeners.
    std::function<void()> onCancelAllContactRecordRequests;
    void cancelAllContactRecordRequests() override
    {
        return answer(onCancelAllContactRecordRequests, "cancelAllContactRecordRequests");
    }
    // The listener comes as a reference to a shared pointer. A handler that answers later has to
    // copy the pointer, which also keeps the listener alive. Without a handler the returned
    // Disposer is null, so code that uses it needs a handler that returns one.
    std::function<std::shared_ptr<Disposer>(qint64, const std::shared_ptr<GetContactRecordListener>&)>
        onRequestContactRecordData;
    std::shared_ptr<Disposer> requestContactRecordData(
        qint64 contactId, const std::shared_ptr<GetContactRecordListener>& listener) override
    {
        return answer(onRequestContactRecordData, "requestContactRecordData", contactId, listener);
    }
    // A contact can be given with several credentials in one list; the single number returned
    // stands for the contact as a whole.
    std::function<qlonglong(QList<CoreApi::Credential>)> onAddNewContact;
    qlonglong addNewContact(QList<CoreApi::Credential> credentials) override
    {
        return answer(onAddNewContact, "addNewContact", credentials);
    }
    // Takes one credential as text, in contrast to the list of Credential objects above. Whether
    // it is registered is not checked.
    std::function<qlonglong(QString)> onAddNewRegisteredContact;
    qlonglong addNewRegisteredContact(QString credentialOriginal) override
    {
        return answer(onAddNewRegisteredContact, "addNewRegisteredContact", credentialOriginal);
    }
    // The id has to be one that the test has handed out before, for example as a search result,
    // because no search results are kept here.
    std::function<bool(qlonglong)> onAddFoundContact;
    bool addFoundContact(qlonglong contactId) override
    {
        return answer(onAddFoundContact, "addFoundContact", contactId);
    }
    // An empty optional means that no image was given, which differs from an optional that holds
    // an empty byte array. A handler can tell the two apart.
    std::function<qlonglong(const CoreApi::Credential&, QString, QString, utility::optional<QByteArray>)>
        onAddRegisteredContactFullData;
    qlonglong addRegisteredContactFullData(const CoreApi::Credential& credential, QString name, QString company,
                                           utility::optional<QByteArray> encodedImage) override
    {
        return answer(onAddRegisteredContactFullData, "addRegisteredContactFullData", credential, name, company,
                      encodedImage);
    }
    // Two optionals of the same type end the list, the big avatar first. Either can be empty on
    // its own, so a handler should check each before reading it.
    std::function<qlonglong(const CoreApi::Credential&, QString, QString, utility::optional<QByteArray>,
                            utility::optional<QByteArray>)>
        onAddRegisteredContactFullDataV2;
    qlonglong addRegisteredContactFullDataV2(const CoreApi::Credential& credential, QString name, QString company,
                                             utility::optional<QByteArray> encodedBigAvatar,
                                             utility::optional<QByteArray> encodedSmallAvatar) override
    {
        return answer(onAddRegisteredContactFullDataV2, "addRegisteredContactFullDataV2", credential, name, company,
                      encodedBigAvatar, encodedSmallAvatar);
    }
    // The hash is the kind of value that getContactHash returns, but no contact is looked up by
    // it. The test decides which contact the delegate reports.
    std::function<void(QByteArray, AddContactByHashResultDelegate)> onAddContactByHash;
    void addContactByHash(QByteArray hash, AddContactByHashResultDelegate delegate) override
    {
        return answer(onAddContactByHash, "addContactByHash", hash, delegate);
    }
    // The id stays in the lists and inContactsList keeps its answer until the test changes their
    // handlers.
    std::function<bool(qlonglong)> onRemoveContact;
    bool removeContact(qlonglong contactId) override { return answer(onRemoveContact, "removeContact", contactId); }
    // Name first, company second. Both are passed in each call, so a change of the name alone also
    // carries a company string, which the handler can check.
    std::function<bool(qlonglong, QString, QString)> onUpdateContactNameStrings;
    bool updateContactNameStrings(qlonglong contactId, QString name, QString company) override
    {
        return answer(onUpdateContactNameStrings, "updateContactNameStrings", contactId, name, company);
    }
    // Takes a single image and returns a bare bool. What an empty optional means, leaving the
    // photo or removing it, is for the handler to decide.
    std::function<bool(qlonglong, utility::optional<QByteArray>)> onUpdateContactPhoto;
    bool updateContactPhoto(qlonglong contactId, utility::optional<QByteArray> encodedImage) override
    {
        return answer(onUpdateContactPhoto, "updateContactPhoto", contactId, encodedImage);
    }
    // Unlike updateContactPhoto it takes two pictures and returns an UpdateAvatarResult, so a
    // handler can report more than success or failure.
    std::function<CoreApi::UpdateAvatarResult(qlonglong, utility::optional<QByteArray>, utility::optional<QByteArray>)>
        onUpdateContactAvatarV2;
    CoreApi::UpdateAvatarResult updateContactAvatarV2(qlonglong contactId,
                                                      utility::optional<QByteArray> encodedBigAvatar,
                                                      utility::optional<QByteArray> encodedSmallAvatar) override
    {
        return answer(onUpdateContactAvatarV2, "updateContactAvatarV2", contactId, encodedBigAvatar,
                      encodedSmallAvatar);
    }
    // The four flags from here on share one signature, contact id and new value. Each has a getter
    // that does not follow it: updateContactAuthorized(3, true) does not make
    // isContactAuthorized(3) true.
    std::function<bool(qlonglong, bool)> onUpdateContactAuthorized;
    bool updateContactAuthorized(qlonglong contactId, bool value) override
    {
        return answer(onUpdateContactAuthorized, "updateContactAuthorized", contactId, value);
    }
    // Blocking through this call does not add the contact to the list returned by
    // getBlockedContactsList; a test that checks both keeps one set of ids behind the two
    // handlers.
    std::function<bool(qlonglong, bool)> onUpdateContactBlocked;
    bool updateContactBlocked(qlonglong contactId, bool value) override
    {
        return answer(onUpdateContactBlocked, "updateContactBlocked", contactId, value);
    }
    // The bool returned tells how the update went and is not the new value of the flag. Unmarking
    // a favourite can thus succeed with true.
    std::function<bool(qlonglong, bool)> onUpdateContactFavorites;
    bool updateContactFavorites(qlonglong contactId, bool value) override
    {
        return answer(onUpdateContactFavorites, "updateContactFavorites", contactId, value);
    }
    // Marks the contact as invited and sends nothing; a test that expects an invitation has to
    // look for it elsewhere.
    std::function<bool(qlonglong, bool)> onUpdateContactInvited;
    bool updateContactInvited(qlonglong contactId, bool value) override
    {
        return answer(onUpdateContactInvited, "updateContactInvited", contactId, value);
    }
    // The contact list can be read plainly, filtered, sorted, or both. The four forms have
    // separate handlers and do not call each other.
    std::function<QList<qint64>()> onGetContactsList;
    QList<qint64> getContactsList() override { return answer(onGetContactsList, "getContactsList"); }
    // The handler gets the filter text and returns the matches; it also settles their order, as
    // none is requested.
    std::function<QList<qint64>(QString)> onGetContactsListFiltered;
    QList<qint64> getContactsListFiltered(QString filter) override
    {
        return answer(onGetContactsListFiltered, "getContactsListFiltered", filter);
    }
    // The order asked for reaches the handler, but its list is not sorted afterwards. Ids returned
    // as 3, 1, 2 arrive as 3, 1, 2.
    std::function<QList<qint64>(::CoreApi::SortingOrder)> onGetContactsListSorted;
    QList<qint64> getContactsListSorted(::CoreApi::SortingOrder order) override
    {
        return answer(onGetContactsListSorted, "getContactsListSorted", order);
    }
    // Filter first and order second. Setting the handlers for the filtered and the sorted form
    // does not cover this combination.
    std::function<QList<qint64>(QString, ::CoreApi::SortingOrder)> onGetContactsListFilteredSorted;
    QList<qint64> getContactsListFilteredSorted(QString filter, ::CoreApi::SortingOrder order) override
    {
        return answer(onGetContactsListFilteredSorted, "getContactsListFilteredSorted", filter, order);
    }
    // The one list operation here that both returns ids and takes a delegate. A handler can return
    // one list at once and later pass a newer one to the saved delegate; without a handler the
    // list is empty and the delegate is left alone.
    std::function<QList<qint64>(BlockedContactsListDelegate)> onGetBlockedContactsList;
    QList<qint64> getBlockedContactsList(BlockedContactsListDelegate blockedListDelegate) override
    {
        return answer(onGetBlockedContactsList, "getBlockedContactsList", blockedListDelegate);
    }
    // Neither returns nor reports anything, so its effect on the code under test has to come from
    // somewhere else in the test.
    std::function<void()> onRequestBlockedContactsList;
    void requestBlockedContactsList() override
    {
        return answer(onRequestBlockedContactsList, "requestBlockedContactsList");
    }
    // A bare number without a result wrapper. Set it in tests that tell the user's own contact
    // from others, so that it cannot coincide with an id in use.
    std::function<qlonglong()> onGetMyContactId;
    qlonglong getMyContactId() override { return answer(onGetMyContactId, "getMyContactId"); }
    // Name, company and display name are three separate questions, and the next two handlers have
    // the same type as this one.
    std::function<CoreApi::StringResult(qlonglong)> onGetContactName;
    CoreApi::StringResult getContactName(qlonglong contactId) override
    {
        return answer(onGetContactName, "getContactName", contactId);
    }
    // Does not follow updateContactNameStrings, although the company is one of the strings passed
    // there.
    std::function<CoreApi::StringResult(qlonglong)> onGetContactCompany;
    CoreApi::StringResult getContactCompany(qlonglong contactId) override
    {
        return answer(onGetContactCompany, "getContactCompany", contactId);
    }
    // Not composed from the name and the company. A test can return a text different from both to
    // see which of the three is shown.
    std::function<CoreApi::StringResult(qlonglong)> onGetContactDisplayName;
    CoreApi::StringResult getContactDisplayName(qlonglong contactId) override
    {
        return answer(onGetContactDisplayName, "getContactDisplayName", contactId);
    }
    // The single photo and the two avatars are independent answers. Different bytes in each make
    // clear which one the code under test has used.
    std::function<CoreApi::ByteArrayResult(qlonglong)> onGetContactPhoto;
    CoreApi::ByteArrayResult getContactPhoto(qlonglong contactId) override
    {
        return answer(onGetContactPhoto, "getContactPhoto", contactId);
    }
    // The picture given to updateContactAvatarV2 does not come back here by itself.
    std::function<CoreApi::ByteArrayResult(qlonglong)> onGetContactBigAvatarV2;
    CoreApi::ByteArrayResult getContactBigAvatarV2(qlonglong contactId) override
    {
        return answer(onGetContactBigAvatarV2, "getContactBigAvatarV2", contactId);
    }
    // Not cut down from the big avatar; the handler returns the small picture ready made.
    std::function<CoreApi::ByteArrayResult(qlonglong)> onGetContactSmallAvatarV2;
    CoreApi::ByteArrayResult getContactSmallAvatarV2(qlonglong contactId) override
    {
        return answer(onGetContactSmallAvatarV2, "getContactSmallAvatarV2", contactId);
    }
    // Returns a list inside a result, since one contact can have several credentials. Those passed
    // to addNewContact are not remembered for it.
    std::function<CoreApi::CredentialListResult(qlonglong)> onGetContactKnownCredentials;
    CoreApi::CredentialListResult getContactKnownCredentials(qlonglong contactId) override
    {
        return answer(onGetContactKnownCredentials, "getContactKnownCredentials", contactId);
    }
    // Raw bytes that are not computed from the contact. If the test feeds them to
    // addContactByHash, the two handlers have to agree on the value.
    std::function<CoreApi::ByteArrayResult(qlonglong)> onGetContactHash;
    CoreApi::ByteArrayResult getContactHash(qlonglong contactId) override
    {
        return answer(onGetContactHash, "getContactHash", contactId);
    }
    // There is no update operation for this flag here, so it changes only through the handler's
    // answer.
    std::function<CoreApi::BoolResult(qlonglong)> onIsContactRegistered;
    CoreApi::BoolResult isContactRegistered(qlonglong contactId) override
    {
        return answer(onIsContactRegistered, "isContactRegistered", contactId);
    }
    // Read as a BoolResult, while updateContactAuthorized returns a bare bool; handlers for the
    // two differ in their return type.
    std::function<CoreApi::BoolResult(qlonglong)> onIsContactAuthorized;
    CoreApi::BoolResult isContactAuthorized(qlonglong contactId) override
    {
        return answer(onIsContactAuthorized, "isContactAuthorized", contactId);
    }
    // Asked per contact. A contact on the list from getBlockedContactsList needs the matching
    // answer here.
    std::function<CoreApi::BoolResult(qlonglong)> onIsContactBlocked;
    CoreApi::BoolResult isContactBlocked(qlonglong contactId) override
    {
        return answer(onIsContactBlocked, "isContactBlocked", contactId);
    }
    // The name keeps the plural of updateContactFavorites, and so does the recorded text.
    std::function<CoreApi::BoolResult(qlonglong)> onIsContactFavorites;
    CoreApi::BoolResult isContactFavorites(qlonglong contactId) override
    {
        return answer(onIsContactFavorites, "isContactFavorites", contactId);
    }
    // Independent of isContactRegistered, so a handler can describe a contact who was invited and
    // has registered since.
    std::function<CoreApi::BoolResult(qlonglong)> onIsContactInvited;
    CoreApi::BoolResult isContactInvited(qlonglong contactId) override
    {
        return answer(onIsContactInvited, "isContactInvited", contactId);
    }
    // Not looked up in the answer of getContactsList: a test that returns the ids 1 and 2 there
    // also has to say here that 1 and 2 are in the list.
    std::function<CoreApi::BoolResult(qlonglong)> onInContactsList;
    CoreApi::BoolResult inContactsList(qlonglong contactId) override
    {
        return answer(onInContactsList, "inContactsList", contactId);
    }
    // The whole description in one structure, which is not filled from the single getters. Where
    // code mixes both ways of reading, a test has to keep them equal.
    std::function<CoreApi::ContactInfoResult(qlonglong)> onGetContactInfo;
    CoreApi::ContactInfoResult getContactInfo(qlonglong contactId) override
    {
        return answer(onGetContactInfo, "getContactInfo", contactId);
    }
    // The credential is the one argument and there is no delegate, so the found contact cannot be
    // reported through this call.
    std::function<void(QString)> onRequestContactSearch;
    void requestContactSearch(QString credential) override
    {
        return answer(onRequestContactSearch, "requestContactSearch", credential);
    }
    // The flag asks for the user's own contact to be left out. It is passed to the handler and not
    // acted on, so leaving it out is the handler's task.
    std::function<void(QString, bool)> onRequestContactSearchV2;
    void requestContactSearchV2(QString credential, bool needIgnoreMyContact) override
    {
        return answer(onRequestContactSearchV2, "requestContactSearchV2", credential, needIgnoreMyContact);
    }
    // Takes a contact and not a chat, and returns a result, which sets it apart from
    // sendChatActivityStatus in the chats fake.
    std::function<CoreApi::APIResult(qlonglong, ::CoreApi::ChatActivity)> onSendMyActivityToContact;
    CoreApi::APIResult sendMyActivityToContact(qlonglong contactId, ::CoreApi::ChatActivity activity) override
    {
        return answer(onSendMyActivityToContact, "sendMyActivityToContact", contactId, activity);
    }
    // The recorded name includes the V2 ending, though no other form of the operation exists here.
    std::function<void()> onRequestPublishMyContactV2;
    void requestPublishMyContactV2() override
    {
        return answer(onRequestPublishMyContactV2, "requestPublishMyContactV2");
    }
    // The update itself never comes by itself; a test changes what the contact getters return and
    // then announces it in its own way.
    std::function<void(qlonglong)> onRequestContactUpdate;
    void requestContactUpdate(qlonglong contactId) override
    {
        return answer(onRequestContactUpdate, "requestContactUpdate", contactId);
    }
    // The listener is a shared pointer passed by value. A handler that stores it keeps the
    // listener alive, so the test should release it when the listener's end of life matters.
    std::function<void(std::shared_ptr<CoreApi::GetRecordListDataViewModelListener>)>
        onRequestSortedByNameContactsRecordsDataVM;
    void requestSortedByNameContactsRecordsDataVM(
        std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> callback) override
    {
        return answer(onRequestSortedByNameContactsRecordsDataVM, "requestSortedByNameContactsRecordsDataVM", callback);
    }
    // The number of contacts is passed beside the data as a separate argument, and the two are not
    // compared. A handler can parse the string and check that the count is right.
    std::function<void(qlonglong, QString, ImportContactsFromAddressbookDelegate)> onSendImportContactsFromAddressbook;
    void sendImportContactsFromAddressbook(qlonglong contactsCount, QString contactsData,
                                           ImportContactsFromAddressbookDelegate delegate) override
    {
        return answer(onSendImportContactsFromAddressbook, "sendImportContactsFromAddressbook", contactsCount,
                      contactsData, delegate);
    }
    // The counterpart of getChatColorId. Contact and chat of the same person can be given
    // different ids to see which one is used.
    std::function<CoreApi::Int64Result(qlonglong)> onGetContactColorId;
    CoreApi::Int64Result getContactColorId(qlonglong chatId) override
    {
        return answer(onGetContactColorId, "getContactColorId", chatId);
    }
    // Wrapped in an Int64Result, unlike getMyContactId, so the handler has to build that type.
    std::function<CoreApi::Int64Result()> onGetSupportContactId;
    CoreApi::Int64Result getSupportContactId() override { return answer(onGetSupportContactId, "getSupportContactId"); }
};

// The container manager.
class FakeContainerManager : public CoreApi::ContainerGeneratedInterface, public FakeCallLog
{
public:
    // The two delegates of createContainer have an entry each, while the three operations that
    // open the container share one type and thus one entry.
    FakeContainerManager()
        : CoreApi::ContainerGeneratedInterface(false)
    {
        qRegisterMetaType<ContainerCreationResultDelegate>("ContainerCreationResultDelegate");
        qRegisterMetaType<ContainerCreationProgressDelegate>("ContainerCreationProgressDelegate");
        qRegisterMetaType<OpenContainerResultDelegate>("OpenContainerResultDelegate");
    }

    // The path is passed by reference; capture a copy in the handler. It is not stored for
    // containerPath.
    std::function<void(const QString&)> onSetContainerPath;
    void setContainerPath(const QString& path) override { return answer(onSetContainerPath, "setContainerPath", path); }
    // Returns a default, empty string until the test sets a handler, even after setContainerPath
    // was called.
    std::function<QString()> onContainerPath;
    QString containerPath() override { return answer(onContainerPath, "containerPath"); }
    // Stays as the handler says after createContainer has reported success, so a test of the whole
    // path switches it when it answers the creation.
    std::function<bool()> onIsContainerCreated;
    bool isContainerCreated() override { return answer(onIsContainerCreated, "isContainerCreated"); }
    // Separate from isContainerCreated. A handler should not call a container open while the other
    // one says that none exists, unless the test is about just that.
    std::function<bool()> onIsContainerOpened;
    bool isContainerOpened() override { return answer(onIsContainerOpened, "isContainerOpened"); }
    // Tells the caller whether to offer the pin code. openContainerByPinCode does not consult it
    // and is answered even if this says no.
    std::function<bool()> onCanOpenByPinCode;
    bool canOpenByPinCode() override { return answer(onCanOpenByPinCode, "canOpenByPinCode"); }
    // The same question for the biometric key, with its own answer, so the two ways can be offered
    // in any combination.
    std::function<bool()> onCanOpenByBiometricKey;
    bool canOpenByBiometricKey() override { return answer(onCanOpenByBiometricKey, "canOpenByBiometricKey"); }
    // A 64-bit number that is not read from the disk; it does not grow by the initial size passed
    // to createContainer.
    std::function<qint64()> onContainerFileSize;
    qint64 containerFileSize() override { return answer(onContainerFileSize, "containerFileSize"); }
    // The old password comes first. Both are references to strings and the outcome is the returned
    // bool, with no delegate. A password accepted here is not known to isContainerPasswordValid.
    std::function<bool(const QString&, const QString&)> onChangeContainerPassword;
    bool changeContainerPassword(const QString& oldPassword, const QString& newPassword) override
    {
        return answer(onChangeContainerPassword, "changeContainerPassword", oldPassword, newPassword);
    }
    // Checks without opening. No password is built in, so the handler compares with the one the
    // test has chosen, the same as in onOpenContainer.
    std::function<bool(const QString&)> onIsContainerPasswordValid;
    bool isContainerPasswordValid(const QString& password) override
    {
        return answer(onIsContainerPasswordValid, "isContainerPasswordValid", password);
    }
    // Asked without a path, so the answer cannot depend on setContainerPath unless the handler
    // remembers it.
    std::function<bool()> onHasLegacyContainer;
    bool hasLegacyContainer() override { return answer(onHasLegacyContainer, "hasLegacyContainer"); }
    // Takes two delegates, first for the result and then for the progress. A handler can save both
    // and report progress several times before the result. The password is a reference, so it has
    // to be copied if it is needed by then.
    std::function<void(const QString&, qlonglong, ContainerCreationResultDelegate, ContainerCreationProgressDelegate)>
        onCreateContainer;
    void createContainer(const QString& password, qlonglong initialSize, ContainerCreationResultDelegate resultDelegate,
                         ContainerCreationProgressDelegate progressDelegate) override
    {
        return answer(onCreateContainer, "createContainer", password, initialSize, resultDelegate, progressDelegate);
    }
    // The handler judges the password and passes the outcome to the delegate. isContainerOpened
    // does not change by itself, so code that asks it after a success needs a matching answer.
    std::function<void(const QString&, OpenContainerResultDelegate)> onOpenContainer;
    void openContainer(const QString& password, OpenContainerResultDelegate delegate) override
    {
        return answer(onOpenContainer, "openContainer", password, delegate);
    }
    // Has the same signature as the other two ways to open. One lambda can serve all three, but it
    // cannot tell from its arguments whether it was given a password or a pin code.
    std::function<void(const QString&, OpenContainerResultDelegate)> onOpenContainerByPinCode;
    void openContainerByPinCode(const QString& pincode, OpenContainerResultDelegate delegate) override
    {
        return answer(onOpenContainerByPinCode, "openContainerByPinCode", pincode, delegate);
    }
    // The string is the data that goes with the key. It is not compared with the one given to
    // setBiometricKey, which belongs to the service-information fake.
    std::function<void(const QString&, OpenContainerResultDelegate)> onOpenContainerByBiometricKey;
    void openContainerByBiometricKey(const QString& data, OpenContainerResultDelegate delegate) override
    {
        return answer(onOpenContainerByBiometricKey, "openContainerByBiometricKey", data, delegate);
    }
};

// The account's devices.
class FakeDevicesManager : public CoreApi::DevicesGeneratedInterface, public FakeCallLog
{
public:
    // In this class each operation takes a delegate as its last argument, and each of the four
    // types has its entry here.
    FakeDevicesManager()
        : CoreApi::DevicesGeneratedInterface(false)
    {
        qRegisterMetaType<DeviceListDelegate>("DeviceListDelegate");
        qRegisterMetaType<DeviceRemovedDelegate>("DeviceRemovedDelegate");
        qRegisterMetaType<DeviceNameDelegate>("DeviceNameDelegate");
        qRegisterMetaType<DeviceCurrentDelegate>("DeviceCurrentDelegate");
    }

    // The list is handed to the delegate and not returned. Holding the delegate back keeps the
    // caller in its loading state.
    std::function<void(DeviceListDelegate)> onRequestDeviceList;
    void requestDeviceList(DeviceListDelegate delegate) override
    {
        return answer(onRequestDeviceList, "requestDeviceList", delegate);
    }
    // The device is named by its hash, a 64-bit number, which the test has to choose equal to the
    // one in the list it delivered. That list is not shortened here.
    std::function<void(qlonglong, DeviceRemovedDelegate)> onRequestRemoveDevice;
    void requestRemoveDevice(qlonglong devHash, DeviceRemovedDelegate delegate) override
    {
        return answer(onRequestRemoveDevice, "requestRemoveDevice", devHash, delegate);
    }
    // No device is named, just the new name and the delegate.
    std::function<void(QString, DeviceNameDelegate)> onUpdateDeviceName;
    void updateDeviceName(QString name, DeviceNameDelegate delegate) override
    {
        return answer(onUpdateDeviceName, "updateDeviceName", name, delegate);
    }
    // Asks for the current device alone. It is not picked out of the list from requestDeviceList,
    // so a test has to describe the same device in both.
    std::function<void(DeviceCurrentDelegate)> onCurrentDevice;
    void currentDevice(DeviceCurrentDelegate delegate) override
    {
        return answer(onCurrentDevice, "currentDevice", delegate);
    }
};

// The container's file manager.
class FakeFilesManager : public CoreApi::FilesGeneratedInterface, public FakeCallLog
{
public:
    // No operation below takes a delegate, so there is nothing to register.
    FakeFilesManager()
        : CoreApi::FilesGeneratedInterface(false)
    {
    }

    // Without a handler the pointer is null, which the caller sees as no file. A test that reads
    // or writes a file returns its own implementation of FileGeneratedInterface.
    std::function<std::shared_ptr<FileGeneratedInterface>(const QString&)> onOpenFile;
    std::shared_ptr<FileGeneratedInterface> openFile(const QString& path) override
    {
        return answer(onOpenFile, "openFile", path);
    }
    // The directory is not remembered for currentDirectory, and later operations get the paths
    // just as the caller gives them, not completed by it.
    std::function<bool(const QString&)> onSetCurrentDirectory;
    bool setCurrentDirectory(const QString& path) override
    {
        return answer(onSetCurrentDirectory, "setCurrentDirectory", path);
    }
    // To imitate a changing directory, return here the path that the handler above has stored.
    std::function<QString()> onCurrentDirectory;
    QString currentDirectory() override { return answer(onCurrentDirectory, "currentDirectory"); }
    // The flag asks for hidden entries as well. The list is not filtered by it, so the handler has
    // to leave them out when it is false.
    std::function<QList<CoreApi::FileInfo>(bool)> onCurrentDirectoryFileInfos;
    QList<CoreApi::FileInfo> currentDirectoryFileInfos(bool showHidden) override
    {
        return answer(onCurrentDirectoryFileInfos, "currentDirectoryFileInfos", showHidden);
    }
    // The bool is the handler's answer; nothing is created on the disk, and pathExist does not
    // learn of the new directory.
    std::function<bool(const QString&)> onCreateDirectory;
    bool createDirectory(const QString& dirName) override
    {
        return answer(onCreateDirectory, "createDirectory", dirName);
    }
    // The force flag reaches the handler unchanged. A test can refuse a directory with contents
    // when it is false and accept the same directory when it is true.
    std::function<bool(const QString&, bool)> onRemoveDirectory;
    bool removeDirectory(const QString& dirName, bool force) override
    {
        return answer(onRemoveDirectory, "removeDirectory", dirName, force);
    }
    // Removes nothing, so fileExist goes on answering for the file as before.
    std::function<bool(const QString&)> onRemoveFile;
    bool removeFile(const QString& fileName) override { return answer(onRemoveFile, "removeFile", fileName); }
    // Asks for files, pathExist for directories. A handler that knows both kinds of names should
    // keep them apart.
    std::function<bool(const QString&)> onFileExist;
    bool fileExist(const QString& fileName) override { return answer(onFileExist, "fileExist", fileName); }
    // The argument is called dirPath, yet it is a plain string that the handler has to judge.
    std::function<bool(const QString&)> onPathExist;
    bool pathExist(const QString& dirPath) override { return answer(onPathExist, "pathExist", dirPath); }
    // Source first and target second, both references to strings. A handler that records moves for
    // later stores copies.
    std::function<bool(const QString&, const QString&)> onMoveFile;
    bool moveFile(const QString& sourceFile, const QString& targetFile) override
    {
        return answer(onMoveFile, "moveFile", sourceFile, targetFile);
    }
    // Moving a directory does not turn into calls of moveFile for what it contains; one call is
    // recorded.
    std::function<bool(const QString&, const QString&)> onMoveDirectory;
    bool moveDirectory(const QString& sourceDir, const QString& targetDir) override
    {
        return answer(onMoveDirectory, "moveDirectory", sourceDir, targetDir);
    }
    // The result is a FileInt64Result, a type of the files interface, and not the Int64Result that
    // the chat getters return.
    std::function<CoreApi::FileInt64Result(const QString&)> onGetFileSize;
    CoreApi::FileInt64Result getFileSize(const QString& fileName) override
    {
        return answer(onGetFileSize, "getFileSize", fileName);
    }
    // Returned as a string in a FileStringResult and not derived from the ending of the file name.
    std::function<CoreApi::FileStringResult(const QString&)> onGetFileType;
    CoreApi::FileStringResult getFileType(const QString& fileName) override
    {
        return answer(onGetFileType, "getFileType", fileName);
    }
    // Asks by path, getThumbnailById by number. A picture returned for one is not found through
    // the other unless the handlers share it.
    std::function<QByteArray(const QString&)> onGetThumbnail;
    QByteArray getThumbnail(const QString& filePath) override
    {
        return answer(onGetThumbnail, "getThumbnail", filePath);
    }
    // The bytes come by reference and are not kept for getThumbnail; a handler that stores the
    // QByteArray itself holds a valid copy.
    std::function<bool(const QString&, const QByteArray&)> onSetThumbnail;
    bool setThumbnail(const QString& filePath, const QByteArray& thumbnail) override
    {
        return answer(onSetThumbnail, "setThumbnail", filePath, thumbnail);
    }
    // Takes the existing name first and the new one second, the same order as moveFile. No link is
    // made in the file system.
    std::function<bool(const QString&, const QString&)> onMakeHardLink;
    bool makeHardLink(const QString& sourceFileName, const QString& targetFileName) override
    {
        return answer(onMakeHardLink, "makeHardLink", sourceFileName, targetFileName);
    }
    // The filter is the second string, after the path, and may be empty. Selecting and sorting are
    // left to the handler: its ids are returned as they stand, whatever the two enums ask for.
    std::function<CoreApi::Int64ListResult(const QString&, const QString&, CoreApi::FileListSelectType,
                                           CoreApi::FileListSortType)>
        onGetFilesIdsList;
    CoreApi::Int64ListResult getFilesIdsList(const QString& path, const QString& filter,
                                             CoreApi::FileListSelectType selectType,
                                             CoreApi::FileListSortType sortType) override
    {
        return answer(onGetFilesIdsList, "getFilesIdsList", path, filter, selectType, sortType);
    }
    // Returns the record by value, whereas the method of the same name in the listing repository
    // fake hands out shared entities. Without a handler the caller gets a default record.
    std::function<CoreApi::FileInfo(qlonglong)> onGetFileInfoById;
    CoreApi::FileInfo getFileInfoById(qlonglong id) override
    {
        return answer(onGetFileInfoById, "getFileInfoById", id);
    }
    // The id is the one used in getFileInfoById and in the id lists, so a test should use the same
    // numbers in all of them.
    std::function<QByteArray(qlonglong)> onGetThumbnailById;
    QByteArray getThumbnailById(qlonglong id) override { return answer(onGetThumbnailById, "getThumbnailById", id); }
    // File id first, chat id second. The result type is the one that forwarding messages uses, so
    // checks written for forwardMessage can serve here.
    std::function<CoreApi::MessageForwardResult(qlonglong, qlonglong)> onForwardFile;
    CoreApi::MessageForwardResult forwardFile(qlonglong fileId, qlonglong toChatId) override
    {
        return answer(onForwardFile, "forwardFile", fileId, toChatId);
    }
    // Takes both lists by reference, where forwardMessages in the chats fake takes them by value.
    // The length of the returned list is the handler's choice, as it is there.
    std::function<QList<CoreApi::MessageForwardResult>(const QList<qint64>&, const QList<qint64>&)> onForwardFiles;
    QList<CoreApi::MessageForwardResult> forwardFiles(const QList<qint64>& filesIds,
                                                      const QList<qint64>& toChatIds) override
    {
        return answer(onForwardFiles, "forwardFiles", filesIds, toChatIds);
    }
    // Has the path, filter and selection of getFilesIdsList but no sort type. It is not worked out
    // from those ids, so the test chooses a number that fits them.
    std::function<qlonglong(const QString&, const QString&, CoreApi::FileListSelectType)> onGetFileListSize;
    qlonglong getFileListSize(const QString& path, const QString& filter,
                              CoreApi::FileListSelectType selectType) override
    {
        return answer(onGetFileListSize, "getFileListSize", path, filter, selectType);
    }
};

// The account-data import.
class FakeImportAccountDataManager : public CoreApi::ImportAccountDataManagerGeneratedInterface, public FakeCallLog
{
public:
    // The import is observed by polling the getters below and steered by calls without arguments,
    // so there is no delegate type to register.
    FakeImportAccountDataManager()
        : CoreApi::ImportAccountDataManagerGeneratedInterface(false)
    {
    }

    // The state does not move when start, retry or abort is called. A test plays an import through
    // by changing the value returned here between steps.
    std::function<ImportAccountDataState()> onCurrentState;
    ImportAccountDataState currentState() override { return answer(onCurrentState, "currentState"); }
    // The total and the current count are separate answers. For a bar at one quarter a test can
    // return 200 here and 50 from onCurrentContactsCount.
    std::function<qint64()> onTotalContactsCount;
    qint64 totalContactsCount() override { return answer(onTotalContactsCount, "totalContactsCount"); }
    // Messages are counted apart from contacts, so the two parts of the import can stand at
    // different points.
    std::function<qint64()> onTotalMessagesCount;
    qint64 totalMessagesCount() override { return answer(onTotalMessagesCount, "totalMessagesCount"); }
    // Not kept below totalContactsCount. A test can return more than the total to see how the
    // caller copes with it.
    std::function<qint64()> onCurrentContactsCount;
    qint64 currentContactsCount() override { return answer(onCurrentContactsCount, "currentContactsCount"); }
    // The last of four counters with the same signature; a different number in each shows whether
    // the caller has mixed them up.
    std::function<qint64()> onCurrentMessagesCount;
    qint64 currentMessagesCount() override { return answer(onCurrentMessagesCount, "currentMessagesCount"); }
    // Recorded whatever currentState returns, even if there was no failure to retry after.
    std::function<void()> onRetry;
    void retry() override { return answer(onRetry, "retry"); }
    // Ends nothing by itself: the counters and the state keep their answers, and the handler has
    // to change them if the caller waits for the import to stop.
    std::function<void()> onAbort;
    void abort() override { return answer(onAbort, "abort"); }
    // Can be called more than once and each call is recorded, so a test can check that a double
    // click starts the import a single time.
    std::function<void()> onStart;
    void start() override { return answer(onStart, "start"); }
};

// The service-information manager. The online status is an atomic, as in the
// real one: setOnlineStatus stores it and then emits
// callbackOnlineStatusChanged, on the thread that calls it (the manager's).
class FakeServiceInfoManager : public CoreApi::ServiceInfoGeneratedInterface, public FakeCallLog
{
public:
    // The two delegates belong to didEnterBackground and didEnterForeground; the other operations
    // return their answers directly.
    FakeServiceInfoManager()
        : CoreApi::ServiceInfoGeneratedInterface(false)
    {
        qRegisterMetaType<DidEnterBackgroundResultDelegate>("DidEnterBackgroundResultDelegate");
        qRegisterMetaType<DidEnterForegroundResultDelegate>("DidEnterForegroundResultDelegate");
    }

    // Reads the stored status and does not go through answer, so it has no handler and leaves no
    // record in the log. It can be called from any thread because the value is atomic.
    int onlineStatus() override { return onlineStatus_.load(); }
    // On the manager's thread: stores the status, then announces it.
    void setOnlineStatus(::CoreApi::OnlineStatus status)
    {
        // The store has to come before the signal: a slot connected directly runs inside the emit
        // and may ask onlineStatus, which then gives the new value. In the reverse order it would
        // read the old one.
        onlineStatus_.store(int(status));
        // Sent on each call, even if the status is the same as before, so a test can also check
        // how a repeated announcement is handled.
        emit callbackOnlineStatusChanged(status);
    }

    // The kind of token is a bare int, which is passed through as the caller gives it.
    std::function<void(const QString&, int)> onSetPushToken;
    void setPushToken(const QString& token, int type) override
    {
        return answer(onSetPushToken, "setPushToken", token, type);
    }
    // The pin is not stored, so a working pin code needs three handlers that agree: this one,
    // onCheckPincode and onIsPincodeSet.
    std::function<bool(const QString&)> onSetPincode;
    bool setPincode(const QString& pin) override { return answer(onSetPincode, "setPincode", pin); }
    // The bool is the verdict of the handler on the text, and failed attempts are not counted
    // here.
    std::function<bool(const QString&)> onCheckPincode;
    bool checkPincode(const QString& pin) override { return answer(onCheckPincode, "checkPincode", pin); }
    // Does not turn true after setPincode; the test decides it, and can thus start with a pin
    // already set.
    std::function<bool()> onIsPincodeSet;
    bool isPincodeSet() override { return answer(onIsPincodeSet, "isPincodeSet"); }
    // Keeps no key. The opening by a biometric key belongs to the container fake, so a test of the
    // whole path has to use the same string in both objects.
    std::function<bool(const QString&)> onSetBiometricKey;
    bool setBiometricKey(const QString& key) override { return answer(onSetBiometricKey, "setBiometricKey", key); }
    // Tells whether a key is stored, whereas canOpenByBiometricKey in the container fake tells
    // whether it can be used. The two are answered independently.
    std::function<bool()> onIsBiometricKeySet;
    bool isBiometricKeySet() override { return answer(onIsBiometricKeySet, "isBiometricKeySet"); }
    // Not linked with the online status: setOnlineStatus does not change this answer.
    std::function<bool()> onIsFrontendConnected;
    bool isFrontendConnected() override { return answer(onIsFrontendConnected, "isFrontendConnected"); }
    // A plain string with no result wrapper; without a handler it is empty.
    std::function<QString()> onServerTextMark;
    QString serverTextMark() override { return answer(onServerTextMark, "serverTextMark"); }
    // No connection is made to the address, so any text will do that the code under test can
    // display or parse.
    std::function<QString()> onServerAddress;
    QString serverAddress() override { return answer(onServerAddress, "serverAddress"); }
    // The delegate lets the handler say when the change is done. If the caller waits for that
    // before it goes on, the handler has to call it.
    std::function<void(DidEnterBackgroundResultDelegate)> onDidEnterBackground;
    void didEnterBackground(DidEnterBackgroundResultDelegate delegate) override
    {
        return answer(onDidEnterBackground, "didEnterBackground", delegate);
    }
    // Has its own delegate type and handler, and it is recorded even if no didEnterBackground came
    // before it.
    std::function<void(DidEnterForegroundResultDelegate)> onDidEnterForeground;
    void didEnterForeground(DidEnterForegroundResultDelegate delegate) override
    {
        return answer(onDidEnterForeground, "didEnterForeground", delegate);
    }
    // The properties are a string that is neither parsed nor sent anywhere. A test reads them in
    // the handler to check an event.
    std::function<void(::CoreApi::AnalyticsEventType, const QString&)> onAddAnalyticsEvent;
    void addAnalyticsEvent(::CoreApi::AnalyticsEventType type, const QString& properties) override
    {
        return answer(onAddAnalyticsEvent, "addAnalyticsEvent", type, properties);
    }

private:
    // Atomic because the manager's thread writes it while others may read it through onlineStatus.
    // It starts at 0 and holds the enum as an int, so setOnlineStatus casts it and onlineStatus
    // can return it directly.
    std::atomic<int> onlineStatus_{ 0 };
};

// The encrypted settings.
class FakeSettingsEncryptedManager : public CoreApi::SettingsEncryptedGeneratedInterface, public FakeCallLog
{
public:
    // Reading and writing have separate delegate types, and the string of each has to match the
    // one in the slot that takes it.
    FakeSettingsEncryptedManager()
        : CoreApi::SettingsEncryptedGeneratedInterface(false)
    {
        qRegisterMetaType<SettingsEncryptedGetValueDelegate>("SettingsEncryptedGetValueDelegate");
        qRegisterMetaType<SettingsEncryptedSetValueDelegate>("SettingsEncryptedSetValueDelegate");
    }

    // Section first and key second. Both are needed to find a value, so a handler with a map has
    // to use the pair, or equal keys in two sections collide.
    std::function<void(const QString&, const QString&, SettingsEncryptedGetValueDelegate)> onGet;
    void get(const QString& section, const QString& key, SettingsEncryptedGetValueDelegate delegate) override
    {
        return answer(onGet, "get", section, key, delegate);
    }
    // Three strings, section, key and value, come before the delegate. The value is not stored: to
    // let get return it, the two handlers share a container, which is then used on the thread that
    // makes the calls.
    std::function<void(const QString&, const QString&, const QString&, SettingsEncryptedSetValueDelegate)> onSet;
    void set(const QString& section, const QString& key, const QString& value,
             SettingsEncryptedSetValueDelegate delegate) override
    {
        return answer(onSet, "set", section, key, value, delegate);
    }
};

// The contact question answered before the container is open.
class FakeUnencryptedContactsManager : public CoreApi::UnencryptedContactsStorageGeneratedInterface, public FakeCallLog
{
public:
    // The single delegate type is named like the operation but with a capital letter, and the
    // string has to keep that.
    FakeUnencryptedContactsManager()
        : CoreApi::UnencryptedContactsStorageGeneratedInterface(false)
    {
        qRegisterMetaType<ContactExists>("ContactExists");
    }

    // The contact comes as bytes and the answer goes to the delegate, even though the question is
    // a simple yes or no. Without a handler the caller gets no reply, which is not the same as a
    // no.
    std::function<void(QByteArray, ContactExists)> onContactExists;
    void contactExists(QByteArray contact, ContactExists delegate) override
    {
        return answer(onContactExists, "contactExists", contact, delegate);
    }
};

// The plain settings.
class FakeSettingsUnencryptedManager : public CoreApi::SettingsUnencryptedGeneratedInterface, public FakeCallLog
{
public:
    // The names differ from those of the encrypted settings, so both fakes can register their
    // types in the same process without a clash.
    FakeSettingsUnencryptedManager()
        : CoreApi::SettingsUnencryptedGeneratedInterface(false)
    {
        qRegisterMetaType<SettingsUnencryptedSetValueDelegate>("SettingsUnencryptedSetValueDelegate");
        qRegisterMetaType<SettingsUnencryptedGetValueDelegate>("SettingsUnencryptedGetValueDelegate");
    }

    // Has no section, unlike the encrypted settings: the key comes first and the value second. A
    // lambda written for the encrypted fake therefore does not fit here.
    std::function<void(const QString&, const QString&, SettingsUnencryptedSetValueDelegate)> onSet;
    void set(const QString& key, const QString& value, SettingsUnencryptedSetValueDelegate delegate) override
    {
        return answer(onSet, "set", key, value, delegate);
    }
    // A key that was not set before reaches the handler like any other, and the handler decides
    // what the delegate reports for it.
    std::function<void(const QString&, SettingsUnencryptedGetValueDelegate)> onGet;
    void get(const QString& key, SettingsUnencryptedGetValueDelegate delegate) override
    {
        return answer(onGet, "get", key, delegate);
    }
};

}  // namespace FakeCoreManagers

using FakeCoreManagers::FakeAccountsManager;
using FakeCoreManagers::FakeChatsManager;
using FakeCoreManagers::FakeContactsManager;
using FakeCoreManagers::FakeContainerManager;
using FakeCoreManagers::FakeDevicesManager;
using FakeCoreManagers::FakeFilesManager;
using FakeCoreManagers::FakeImportAccountDataManager;
using FakeCoreManagers::FakeServiceInfoManager;
using FakeCoreManagers::FakeSettingsEncryptedManager;
using FakeCoreManagers::FakeSettingsUnencryptedManager;
using FakeCoreManagers::FakeUnencryptedContactsManager;
