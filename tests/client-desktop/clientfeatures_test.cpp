/*
 * Checks, without starting the client program, which feature numbers are offered and what the
 * client's properties start with, store and signal.
 */
#include "appinfo.h"
#include "clientfeatures.h"
#include "clientproperties.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

TEST(ClientFeaturesTest, ContainsTable)
{
    // Plain ints, cast to the enum below, let the table also ask for numbers such as 100 and -1,
    // which must come back as not offered.
    const struct
    {
        int value;
        bool offered;
    } cases[] = {
        {0, true},   {1, true},  {2, false},  {3, true},  {4, false},  {5, true},  {6, false}, {7, false},
        {8, false},  {9, false}, {10, true},  {11, false}, {12, false}, {13, true}, {14, true}, {15, true},
        {16, false}, {100, false}, {-1, false},
    };
    ClientFeatures features;
    for (const auto& c : cases)
        EXPECT_EQ(features.contains(static_cast<ClientFeatures::Feature>(c.value)), c.offered) << c.value;
    EXPECT_TRUE(features.contains(ClientFeatures::ThemePicker));
    EXPECT_FALSE(features.contains(ClientFeatures::Channels));
}

TEST(ClientPropertiesTest, Defaults)
{
    ClientProperties properties;
    EXPECT_FALSE(properties.userIdle());
    EXPECT_EQ(properties.authorizationStatus(), ClientProperties::AuthorizationOk);
    EXPECT_EQ(properties.defaultCountryCode(), "+");
    EXPECT_EQ(properties.targetName(), AppInfo::applicationName());
    // Pins the number itself: an enumerator slipped in before this one would shift it and fail
    // here.
    EXPECT_EQ(int(ClientProperties::ReAuthorizationRequired), 3);
}

TEST(ClientPropertiesTest, SlotsStoreAndAlwaysSignal)
{
    ClientProperties properties;
    QSignalSpy statusSpy(&properties, &ClientProperties::authorizationStatusChanged);
    properties.onAuthorizationStatusChanged(ClientProperties::CertificateExpired);
    properties.onAuthorizationStatusChanged(ClientProperties::CertificateExpired);
    // The second call repeats the stored status and still counts: the slot signals without
    // comparing.
    EXPECT_EQ(statusSpy.count(), 2);
    EXPECT_EQ(properties.authorizationStatus(), ClientProperties::CertificateExpired);

    QSignalSpy idleSpy(&properties, &ClientProperties::userIdleChanged);
    // False is already the starting value, so this call changes nothing yet must signal.
    properties.onAccountUserIdleChanged(false);
    properties.onAccountUserIdleChanged(true);
    // Fatal, as at(1) below needs a second recorded signal.
    ASSERT_EQ(idleSpy.count(), 2);
    EXPECT_EQ(idleSpy.at(1).at(0).toBool(), true);
    EXPECT_TRUE(properties.userIdle());
}
