#include <gmock/gmock.h>

#include <QCoreApplication>

// The main thread of every test executable plays the GUI thread.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
