#pragma once
#include <QString>
#include <QStringList>

// Test programs that probe run inside a user, network and mount namespace of their own
// (`unshare -rnm`), where only a loopback device exists and nothing can leave the machine, and where
// a test may mount over files (a hosts file, a removable drive) without touching the machine's.
// Call EnterPrivateNetwork first thing in main(): it runs the program again inside a fresh
// namespace and does not return, unless the program already runs in one or no namespace can be made.
void EnterPrivateNetwork(int argc, char** argv);

// True when this process runs in a namespace that EnterPrivateNetwork made for it.
bool InPrivateNetwork();
// Why there is no private namespace; empty inside one.
QString PrivateNetworkUnavailableReason();

// Runs a tool (ip, nft, iptables) to its end; false with its output in *error when it fails.
bool RunTool(const QString& program, const QStringList& arguments, QString* error = nullptr);

// Writes into `folder` a program that starts the echo helper `helper` without CAP_NET_RAW, as an
// ordinary user's copy without the capability starts, even for the namespace's root. Its path, or
// an empty string when it cannot be written.
QString EchoHelperWithoutCapability(const QString& folder, const QString& helper);

// The main() of a test whose cases start probe sweeps: the whole test program runs inside a private
// network, where nothing it sends can leave the machine. Widget tests need QApplication, core tests
// QCoreApplication; both need QTest.
#define LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK_WITH(Application, TestClass)                                              \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        EnterPrivateNetwork(argc, argv);                                                                               \
        Application app(argc, argv);                                                                                   \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
#define LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK(TestClass)                                                                \
    LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK_WITH(QApplication, TestClass)
#define LANZHOU_CORE_TEST_MAIN_IN_PRIVATE_NETWORK(TestClass)                                                           \
    LANZHOU_TEST_MAIN_IN_PRIVATE_NETWORK_WITH(QCoreApplication, TestClass)
