#pragma once

#include "core/network/frontcommandhandler.h"

// The answers to registration, sign-up check, new captcha and code, code
// confirmation and password change.
class FrontRegistrationResultsHandler : public FrontCommandHandler
{
public:
    static constexpr quint16 NewUserResult = 0x8806;
    static constexpr quint16 NewCaptchaResult = 0x8818;
    static constexpr quint16 CodeResentResult = 0x8819;
    static constexpr quint16 CheckLoginResult = 0x88B3;
    static constexpr quint16 NewUserVerifyResult = 0x88B9;
    static constexpr quint16 NewUserWithoutCaptchaResult = 0x88C5;
    static constexpr quint16 ChangeLoginPasswordResult = 0x8B31;

    QVector<quint16> commands() const override;
    bool handle(FrontendConnection& connection, quint16 command, FrontBodyReader& body) override;
};
