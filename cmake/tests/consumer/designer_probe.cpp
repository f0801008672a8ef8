// Loads the installed Designer plugin the way Designer does (it links nothing of ours, so the
// plugin must find libscanlist itself) and checks the header it names for generated code.
#include <QApplication>
#include <QFileInfo>
#include <QPluginLoader>
#include <QWidget>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: designer_probe PLUGIN INCLUDE-DIR\n");
    return 2;
  }
  QApplication app(argc, argv);
  QPluginLoader loader(QString::fromLocal8Bit(argv[1]));
  auto* plugin = qobject_cast<QDesignerCustomWidgetInterface*>(loader.instance());
  if (plugin == nullptr) {
    std::printf("not loaded: %s\n", qPrintable(loader.errorString()));
    return 1;
  }
  const QString header = QString::fromLocal8Bit(argv[2]) + "/" + plugin->includeFile();
  std::printf("%s includes %s\n", qPrintable(plugin->name()), qPrintable(plugin->includeFile()));
  QWidget* widget = plugin->createWidget(nullptr);
  const bool ok = widget != nullptr && QFileInfo(header).isFile();
  delete widget;
  if (!QFileInfo(header).isFile()) std::printf("not installed: %s\n", qPrintable(header));
  return ok ? 0 : 1;
}
