// zintar-dudode: the desktop program. Starts the main window and, when a photo
// is named on the command line, opens it as the Open button would.
#include <QApplication>
#include <QStringList>

#include "app/unit1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Zintar Dudode");
  // The desktop entry's name, so that the desktop matches the window to it.
  QGuiApplication::setDesktopFileName("zintar-dudode");
  zd::TForm1 form;
  form.show();
  const QStringList args = QApplication::arguments();
  if (args.size() > 1) {
    const std::string photo = args.at(1).toStdString();
    QMetaObject::invokeMethod(&form, [&form, photo] { form.Run([&form, photo] { form.OpenFile(photo); }); },
                              Qt::QueuedConnection);
  }
  return app.exec();
}
