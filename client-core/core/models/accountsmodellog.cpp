/*
 * Turns the account enumerations into readable text for log lines and defines the logging category
 * those lines go to. Each overload of name() holds a static table of strings ordered by the
 * enumeration's numeric values and passes it to one shared template. The template does the range
 * check and the lookup, so a value with no table entry still yields a printable text. Nothing here
 * keeps changing state: the tables are constant and every call builds its own QString.
 */
#include "core/models/accountsmodellog.h"

Q_LOGGING_CATEGORY(lcAccountsModel, "c.accnt.md")

namespace {

// Taking the table as a reference to an array lets the compiler deduce Count from it, so adding a
// name needs no separate length. typeName is used only in the text for an unknown value.
template <typename Enum, size_t Count>
QString accountsModelEnumName(Enum value, const char* const (&names)[Count], const char* typeName)
{
    const int index = int(value);
    // The sign is tested before the cast to size_t, which would turn a negative index into a huge
    // one. With the four OpResult names, 3 gives "Expired" and 4 gives
    // "::CoreApi::OpResult(<Invalid>)".
    if (index >= 0 && size_t(index) < Count)
        return QString::fromLatin1(names[index]);
    return QStringLiteral("::CoreApi::%1(<Invalid>)").arg(QLatin1String(typeName));
}

}  // namespace

namespace AccountsModelNames {

QString name(CoreApi::AccountStateResult value)
{
    // Position is meaning here: the value 3 is logged as "Ready". A name added or moved out of
    // step with the enumeration still compiles but mislabels the entries after it.
    static const char* const names[] = {"NoAccountPresent",
                                        "AccountRegistrationInProcess",
                                        "AccountRegistrationIncomplete",
                                        "Ready",
                                        "AccountRepeatAuthorizationInProcess",
                                        "NeedSetUserName",
                                        "NeedRepeatAuthorization"};
    return accountsModelEnumName(value, names, "AccountStateResult");
}

QString name(CoreApi::SignInResult value)
{
    static const char* const names[] = {"Ok",           "WrongLogin",   "WrongPassword",           "CertNotFound",
                                        "UnknownError", "NetworkError", "TwoFAValidationCodeNeed", "TwoFAValidationCodeWrong"};
    return accountsModelEnumName(value, names, "SignInResult");
}

QString name(CoreApi::RenewKeyPairsResult value)
{
    static const char* const names[] = {"Ok",           "WrongAccountState", "WrongOnlineState", "TooOftenError",
                                        "UnknownError", "NetworkError"};
    return accountsModelEnumName(value, names, "RenewKeyPairsResult");
}

QString name(CoreApi::NewAccountResult value)
{
    static const char* const names[] = {"Ok", "InvalidFormatError", "UnknownError", "NetworkError"};
    return accountsModelEnumName(value, names, "NewAccountResult");
}

QString name(CoreApi::CodeVerificationResult value)
{
    static const char* const names[] = {"Ok",           "WrongCode",    "TimeoutExpired", "TimeoutSessionExpired",
                                        "UnknownError", "NetworkError", "CodeOkTwoFAValidationCodeNeed"};
    return accountsModelEnumName(value, names, "CodeVerificationResult");
}

QString name(CoreApi::OpResult value)
{
    static const char* const names[] = {"Ok", "Fail", "TooOften", "Expired"};
    return accountsModelEnumName(value, names, "OpResult");
}

QString name(CoreApi::Set2FAKeyResult value)
{
    static const char* const names[] = {"Ok", "InvalidParams", "NewKeyVerificationCodeNotMatch",
                                        "OldKeyVerificationCodeNotMatch", "InternalServerError"};
    return accountsModelEnumName(value, names, "Set2FAKeyResult");
}

QString name(CoreApi::ReauthorizeReason value)
{
    static const char* const names[] = {"CertificatesExpired", "DeviceSessionRemovedByMe", "UnknownError"};
    return accountsModelEnumName(value, names, "ReauthorizeReason");
}

QString name(CoreApi::AccountSignInType value)
{
    static const char* const names[] = {"FirstSignIn", "SecondSignIn", "Unknown"};
    return accountsModelEnumName(value, names, "AccountSignInType");
}

}  // namespace AccountsModelNames
