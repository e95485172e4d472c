#include <gmock/gmock.h>

#ifdef ZORVEK_GUI_TEST_MAIN
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

// The main thread of every test executable plays the GUI thread.
int main(int argc, char** argv)
{
    TestApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
