/*
 * Pins the number behind each destination through Qt's meta-object data, then drives a Navigation
 * object through its setter, its property and showRegistration(), with a QSignalSpy counting the
 * change signals.
 */
#include "ui/navigation.h"

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QSignalSpy>

namespace {

TEST(NavigationTest, DestinationsHaveTheirFixedValues)
{
    const std::pair<const char*, int> rows[] = {
        {"Splash", 0},       {"Onboarding", 1},           {"RegistrationWizard", 2},
        {"OpenContainer", 3}, {"ThisSessionDestroyed", 4}, {"NeedRecreateContainer", 5},
        {"ImportData", 6},   {"MainWindow", 7},           {"Update", 8},
        {"DestinationCount", 9},
    };
    const QMetaEnum destinations = QMetaEnum::fromType<Navigation::Destination>();
    // Asserted before the loop because rows is indexed by the same i: an eleventh key would read
    // past the ten rows.
    ASSERT_EQ(destinations.keyCount(), 10);
    for (int i = 0; i < destinations.keyCount(); ++i) {
        EXPECT_STREQ(destinations.key(i), rows[i].first);
        EXPECT_EQ(destinations.value(i), rows[i].second);
    }
}

TEST(NavigationTest, StartsAtTheSplashAndSignalsOnlyAChange)
{
    Navigation navigation;
    QSignalSpy changes(&navigation, &Navigation::destinationChanged);
    EXPECT_EQ(navigation.destination(), 0);

    navigation.setDestination(Navigation::Splash);
    EXPECT_EQ(changes.count(), 0);
    navigation.setDestination(Navigation::MainWindow);
    navigation.setDestination(Navigation::MainWindow);
    // One signal for two calls: the first moves 0 to 7, the second repeats 7 and stays silent.
    EXPECT_EQ(changes.count(), 1);
    // No range test: a value without a view is kept as it is.
    navigation.setDestination(42);
    EXPECT_EQ(navigation.destination(), 42);
    EXPECT_EQ(changes.count(), 2);
    // setProperty() returns true only for a declared, writable property; for an undeclared name it
    // would add a dynamic property and return false.
    EXPECT_TRUE(navigation.setProperty("destination", -3));
    EXPECT_EQ(navigation.destination(), -3);
    EXPECT_EQ(changes.count(), 3);
}

TEST(NavigationTest, ShowRegistrationSignalsOnlyWhenNotThereAlready)
{
    Navigation navigation;
    QSignalSpy changes(&navigation, &Navigation::destinationChanged);

    navigation.showRegistration();
    EXPECT_EQ(navigation.destination(), int(Navigation::RegistrationWizard));
    navigation.showRegistration();
    EXPECT_EQ(changes.count(), 1);
}

}  // namespace
