#include "core/api/calls/call_end_point.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

QString printed(const CallEndPoint& endPoint)
{
    QString text;
    QDebug(&text).nospace() << endPoint;
    return text;
}

template <typename Enum>
QString printedEnum(Enum value)
{
    QString text;
    QDebug(&text).nospace() << value;
    return text;
}

}  // namespace

TEST(CallEndPointTest, TextFormsOfTheThreeKinds)
{
    struct Case
    {
        CallEndPoint endPoint;
        CallEndPoint::Kind kind;
        QString text;
    };
    const Case cases[] = {
        {CallEndPoint(QByteArray::fromHex("00ABcd7f")), CallEndPoint::SingleUserCall, "single_user_call:00abcd7f"},
        {CallEndPoint(QByteArray()), CallEndPoint::SingleUserCall, "single_user_call:"},
        {CallEndPoint(qint64(-5)), CallEndPoint::GroupCall, "group_call:-5"},
        {CallEndPoint(qint64(0)), CallEndPoint::GroupCall, "group_call:0"},
        {CallEndPoint(), CallEndPoint::Empty, QString::fromUcs4(U"\U0001F937\u200D")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.endPoint.kind(), c.kind) << c.text.toStdString();
        EXPECT_EQ(c.endPoint.toString(), c.text);
        EXPECT_EQ(printed(c.endPoint), c.text);
    }
    EXPECT_EQ(CallEndPoint().toString().toUtf8(), QByteArray("\xF0\x9F\xA4\xB7\xE2\x80\x8D"));
}

TEST(CallEndPointTest, KindsNeverEqualEachOther)
{
    const CallEndPoint endPoints[] = {CallEndPoint(QByteArray()), CallEndPoint(QByteArray("0")),
                                      CallEndPoint(qint64(0)), CallEndPoint(qint64(48)), CallEndPoint()};
    for (size_t i = 0; i < std::size(endPoints); ++i) {
        for (size_t j = 0; j < std::size(endPoints); ++j)
            EXPECT_EQ(endPoints[i] == endPoints[j], i == j) << i << " " << j;
    }
    EXPECT_EQ(CallEndPoint(), CallEndPoint());
    EXPECT_EQ(CallEndPoint(qint64(7)), CallEndPoint(qint64(7)));
    EXPECT_EQ(CallEndPoint(QByteArray("ab")), CallEndPoint(QByteArray("ab")));
}

TEST(CallEndPointTest, HashesAreQtsOwnWithSeedZero)
{
    const qint64 group = -3;
    const quint64 v = static_cast<quint64>(group);
    EXPECT_EQ(qHash(CallEndPoint(group), 99), uint((v >> 31) ^ v));
    EXPECT_EQ(qHash(CallEndPoint(QByteArray("hash")), 99), qHash(QByteArray("hash"), 0));
    EXPECT_EQ(qHash(CallEndPoint(), 1), qHash(CallEndPoint(), 2));

    QHash<CallEndPoint, int> byEndPoint;
    byEndPoint.insert(CallEndPoint(qint64(0)), 1);
    byEndPoint.insert(CallEndPoint(), 2);
    byEndPoint.insert(CallEndPoint(QByteArray()), 3);
    EXPECT_EQ(byEndPoint.size(), 3);
    EXPECT_EQ(byEndPoint.value(CallEndPoint()), 2);
}

TEST(CallEndPointTest, LoginHashOfAnotherKindIsASoftAssertion)
{
    testing::internal::CaptureStderr();
    const QByteArray hash = CallEndPoint(qint64(42)).loginHash();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hash, QByteArray("42"));
    EXPECT_NE(err.find("[DCHECK "), std::string::npos) << err;
    EXPECT_NE(err.find("call_end_point.cpp:15]"), std::string::npos) << err;

    testing::internal::CaptureStderr();
    EXPECT_EQ(CallEndPoint().loginHash(), QByteArray());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[DCHECK "), std::string::npos);

    testing::internal::CaptureStderr();
    EXPECT_EQ(CallEndPoint(QByteArray("\x01\x02")).loginHash(), QByteArray("\x01\x02"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CallEnumsTest, PrintNamesAndInvalidValues)
{
    using namespace CoreApi;
    EXPECT_EQ(printedEnum(CallState::Establishing), "Establishing");
    EXPECT_EQ(printedEnum(CallState(9)), "::CoreApi::CallState(<Invalid>)");
    EXPECT_EQ(printedEnum(CallState(-1)), "::CoreApi::CallState(<Invalid>)");
    EXPECT_EQ(printedEnum(CallState2::EstablishingAudioFailed), "EstablishingAudioFailed");
    EXPECT_EQ(printedEnum(CallState2(21)), "::CoreApi::CallState2(<Invalid>)");
    EXPECT_EQ(printedEnum(CalledPartyReturnCode::AudioFailed), "AudioFailed");
    EXPECT_EQ(printedEnum(CalledPartyReturnCode(9)), "::CoreApi::CalledPartyReturnCode(<Invalid>)");
    EXPECT_EQ(printedEnum(CallError::UnknownError), "UnknownError");
    EXPECT_EQ(printedEnum(CallError(3)), "::CoreApi::CallError(<Invalid>)");
    EXPECT_EQ(printedEnum(CallDirection::Outgoing), "Outgoing");
    EXPECT_EQ(printedEnum(CallDirection(2)), "::CoreApi::CallDirection(<Invalid>)");
    EXPECT_EQ(printedEnum(StartNewCallResult::Undefined), "Undefined");
    EXPECT_EQ(printedEnum(StartNewCallResult(5)), "::CoreApi::StartNewCallResult(<Invalid>)");
}

TEST(CallEnumsTest, NumbersAreFixed)
{
    using namespace CoreApi;
    EXPECT_EQ(int(CallState::Establishing), 8);
    EXPECT_EQ(int(CallState2::Reconnecting), 10);
    EXPECT_EQ(int(CallState2::ConnectingToCallFailed), 18);
    EXPECT_EQ(int(CalledPartyReturnCode::EncryptionFailed), 7);
    EXPECT_EQ(int(StartNewCallResult::PushSent), 3);
    EXPECT_EQ(toString(CallState2(13)), "Busy");
    EXPECT_EQ(toString(CalledPartyReturnCode(1)), "Busy");
}

TEST(CallMetaTypesTest, RegisteredUnderTheirNames)
{
    registerCallMetaTypes();
    EXPECT_EQ(QMetaType::type("CallId"), QMetaType::ULongLong);
    EXPECT_EQ(QMetaType::type("ChatId"), QMetaType::LongLong);
    const struct
    {
        const char* name;
        int id;
    } names[] = {
        {"CallEndPoint", qMetaTypeId<CallEndPoint>()},
        {"utility::optional<QDateTime>", qMetaTypeId<utility::optional<QDateTime>>()},
        {"CallContextPtr", qMetaTypeId<CallContextPtr>()},
        {"CoreApi::CallState", qMetaTypeId<CoreApi::CallState>()},
        {"CoreApi::CallState2", qMetaTypeId<CoreApi::CallState2>()},
        {"CoreApi::CalledPartyReturnCode", qMetaTypeId<CoreApi::CalledPartyReturnCode>()},
        {"CoreApi::CallError", qMetaTypeId<CoreApi::CallError>()},
        {"CoreApi::StartNewCallResult", qMetaTypeId<CoreApi::StartNewCallResult>()},
    };
    for (const auto& entry : names) {
        EXPECT_EQ(QMetaType::type(entry.name), entry.id) << entry.name;
        EXPECT_STREQ(QMetaType::typeName(entry.id), entry.name);
    }
}
