/*
 * Runs a table of typed phone strings through ContactsModel::normalizePhoneNumber() and compares
 * the answers with the expected form, where an empty string stands for input that is not accepted
 * as a phone.
 */
#include "contactsmodelfixture.h"

struct ContactsModelPhoneCase
{
    const char* input;
    bool withCountryCode;
    const char* expected;
};

class ContactsModelPhoneTest : public ContactsModelFixture, public ::testing::WithParamInterface<ContactsModelPhoneCase>
{
};

TEST_P(ContactsModelPhoneTest, normalisesToTheDigitsWithOrWithoutTheCountryCode)
{
    const ContactsModelPhoneCase c = GetParam();
    ContactsModel& model = start();
    EXPECT_EQ(model.normalizePhoneNumber(QString::fromUtf8(c.input), c.withCountryCode),
              QString::fromUtf8(c.expected))
        << c.input;
}

// Ten digits after an 8 and ten bare digits both become +7 and those ten, while a number typed
// with +44 keeps its own code. Without the country code, "8 916 123 45 67" loses its 8 and gives
// 9161234567.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContactsModelPhoneTest,
    ::testing::Values(ContactsModelPhoneCase{"8 (916) 123-45-67", true, "+79161234567"},
                      ContactsModelPhoneCase{"916 123 45 67", true, "+79161234567"},
                      ContactsModelPhoneCase{"+44 20 7946 0958", true, "+442079460958"},
                      ContactsModelPhoneCase{"12345", true, ""},
                      ContactsModelPhoneCase{"8 916 123 45 67", false, "9161234567"},
                      ContactsModelPhoneCase{"916|123|45|67", true, "+79161234567"},
                      ContactsModelPhoneCase{"bob", true, ""},
                      ContactsModelPhoneCase{"", false, ""},
                      // Anything after the digits that follow the prefix is dropped.
                      ContactsModelPhoneCase{"+7 916 123x45", true, "+7916123"}));
