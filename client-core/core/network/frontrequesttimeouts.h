#pragma once

namespace zorvek::settings {
class Settings;
}

// The time-outs of the front requests, in milliseconds. The first six can be
// set in the settings store under their keys; the last four are fixed.
struct FrontRequestTimeouts
{
    int command = 30000;
    int contactCard = 40000;
    int chatInfo = 40000;
    int newUser = 60000;
    int repeatCode = 60000;
    int passwordChange = 60000;
    int cardUpload = 20000;
    int memberUpdate = 30000;
    int chatByLink = 10000;
    int linkCheck = 5000;

    static constexpr const char* CommandKey = "command_timeout";
    static constexpr const char* ContactCardKey = "command_get_vcard_timeout";
    static constexpr const char* ChatInfoKey = "command_get_chat_info_timeout";
    static constexpr const char* NewUserKey = "command_new_user_timeout";
    static constexpr const char* RepeatCodeKey = "command_repeat_code_timeout";
    static constexpr const char* PasswordChangeKey = "command_change_login_password_timeout";

    // The keyed values from the store, each falling back to its default. A
    // stored value that is no integer reads as 0, as the store gives it.
    static FrontRequestTimeouts fromSettings(zorvek::settings::Settings& settings);
};
