// The entry: the application, the main window, the hidden About box, the loop.
#include <QApplication>
#include <QIcon>

#include "correction/builtin_providers.h"
#include "ui/about.h"
#include "ui/sdimain.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  correction::RegisterBuiltinProviders();

  TSDIAppForm main_form;
  SDIAppForm = &main_form;
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/telvo-rettelser.xpm")));
  TAboutBox about_box;
  AboutBox = &about_box;

  main_form.show();
  const int code = application.exec();
  AboutBox = nullptr;
  SDIAppForm = nullptr;
  return code;
}
