#include "ui/Application.h"
#include "ui/mainwindow/MainWindow.h"
#include "core/cipher/PasswordCipher.h"

int main(int argc, char** argv)
{
    TApplication application(argc, argv);
    TForm1 Form1;
    // The key has been read: no program started from here (client, browser) inherits it.
    qunsetenv(PasswordCipher::KeySetting);
    return Form1.Run();
}
